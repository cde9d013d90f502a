"""HTTP/1.1 requests over a TLS connection, with every read bounded in bytes and time."""

import hashlib
import re
import socket
import time
from typing import Callable, Dict, List, NamedTuple, Optional

MAX_HEADER_BYTES = 64 * 1024
_STATUS_LINE = re.compile(rb"^HTTP/(\d)\.(\d) (\d{3})(?: (.*))?$")


class HttpError(Exception):
    """The server's answer cannot be used; the message says why."""


class Answer(NamedTuple):
    status: int
    reason: str
    headers: Dict[str, List[str]]   # lower-case names; every value in order
    first_byte_seconds: float
    body_start: bytes               # body bytes that came with the headers

    def header(self, name: str) -> Optional[str]:
        """The header's value ("a, b" when sent more than once), or None."""
        values = self.headers.get(name.lower())
        return ", ".join(values) if values else None

    def content_length(self) -> Optional[int]:
        """Content-Length as a number; None when missing, HttpError when not one number."""
        values = self.headers.get("content-length")
        if not values:
            return None
        if len(set(values)) != 1 or not values[0].isdigit():
            raise HttpError(f"Content-Length is not one number: {', '.join(values)!r}")
        return int(values[0])

    def is_chunked(self) -> bool:
        return "chunked" in (self.header("transfer-encoding") or "").lower()


def request_bytes(host_header: str, path: str, extra: Dict[str, str]) -> bytes:
    """A GET request as the application sends it, plus `extra` headers."""
    lines = [f"GET {path} HTTP/1.1", f"Host: {host_header}", "User-Agent: HttpsTest-check-server",
             "Accept: */*"] + [f"{name}: {value}" for name, value in extra.items()] + ["Connection: close"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("ascii")


def _parse_head(head: bytes, first_byte_seconds: float, rest: bytes) -> Answer:
    lines = head.split(b"\r\n")
    match = _STATUS_LINE.match(lines[0])
    if not match:
        raise HttpError(f"not an HTTP status line: {lines[0][:80]!r}")
    headers: Dict[str, List[str]] = {}
    for line in lines[1:]:
        name, colon, value = line.partition(b":")
        if not colon or not name.strip():
            raise HttpError(f"malformed header line: {line[:80]!r}")
        headers.setdefault(name.strip().lower().decode("latin-1"), []).append(
            value.strip().decode("latin-1"))
    return Answer(int(match.group(3)), (match.group(4) or b"").decode("latin-1"), headers,
                  first_byte_seconds, rest)


def send(tls: socket.socket, request: bytes, first_byte_timeout: float, timeout: float) -> Answer:
    """Send `request`; read the answer's headers.

    The first byte must come within `first_byte_timeout`, the whole head
    within `timeout` more, and the head may hold at most MAX_HEADER_BYTES.
    """
    tls.settimeout(first_byte_timeout)
    tls.sendall(request)
    started = time.monotonic()
    try:
        data = tls.recv(16384)
    except (socket.timeout, TimeoutError):
        raise HttpError(f"no answer within {first_byte_timeout:g} s") from None
    first_byte_seconds = time.monotonic() - started
    deadline = time.monotonic() + timeout
    while b"\r\n\r\n" not in data:
        if not data:
            raise HttpError("the server closed the connection without an answer")
        if len(data) > MAX_HEADER_BYTES:
            raise HttpError(f"the headers are longer than {MAX_HEADER_BYTES // 1024} KiB")
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise HttpError(f"the headers did not end within {timeout:g} s")
        tls.settimeout(remaining)
        try:
            chunk = tls.recv(16384)
        except (socket.timeout, TimeoutError):
            raise HttpError(f"the headers did not end within {timeout:g} s") from None
        if not chunk:
            raise HttpError("the server closed the connection within the headers")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    if len(head) > MAX_HEADER_BYTES:
        raise HttpError(f"the headers are longer than {MAX_HEADER_BYTES // 1024} KiB")
    return _parse_head(head, first_byte_seconds, rest)


class Download(NamedTuple):
    received: int
    seconds: float
    sha256: str
    complete: bool
    stopped_by: str          # "" when complete: why the download stopped


def download(tls: socket.socket, answer: Answer, length: int, limit_seconds: float,
             timeout: float, clock: Callable[[], float] = time.monotonic,
             on_progress: Optional[Callable[[int], None]] = None) -> Download:
    """Read `length` body bytes and hash them, for at most `limit_seconds`;
    `on_progress` hears the bytes received so far after each read."""
    hasher = hashlib.sha256()
    started = clock()
    body = answer.body_start[:length]
    hasher.update(body)
    received, stopped_by = len(body), ""
    while received < length:
        remaining = started + limit_seconds - clock()
        if remaining <= 0:
            stopped_by = f"not done within {limit_seconds:g} s"
            break
        tls.settimeout(min(timeout, remaining))
        try:
            chunk = tls.recv(min(1 << 20, length - received))
        except (socket.timeout, TimeoutError):
            stopped_by = (f"no byte for {timeout:g} s" if remaining > timeout
                          else f"not done within {limit_seconds:g} s")
            break
        if not chunk:
            stopped_by = "the server closed the connection"
            break
        hasher.update(chunk)
        received += len(chunk)
        if on_progress:
            on_progress(received)
    return Download(received, clock() - started, hasher.hexdigest(), received >= length, stopped_by)
