"""The firmware's own ClientHello sent over a plain socket, and the server's
answer read without any TLS library.

TLS 1.2 sends ServerHello and Certificate in the clear, so what the firmware
would negotiate (version, suite, certificate chain) is seen without asking
this machine's OpenSSL to offer the firmware's suites, which its policy may
forbid (no DHE, for one).
"""

import os
import socket
from typing import List, NamedTuple, Optional

from . import firmware_tls
from .firmware_tls import RENEGOTIATION_SCSV, TLS_1_2, _Reader

EXTENSION_SERVER_NAME = 0
_HANDSHAKE, _ALERT = 22, 21
_WARNING_LEVEL = 1
_SERVER_HELLO, _CERTIFICATE, _SERVER_HELLO_DONE = 2, 11, 14
# Far more than any server's first flight; a peer sending more is not a TLS server.
MAX_FLIGHT_BYTES = 256 * 1024

ALERT_NAMES = {0: "close_notify", 10: "unexpected_message", 20: "bad_record_mac", 40: "handshake_failure",
               42: "bad_certificate", 47: "illegal_parameter", 50: "decode_error", 70: "protocol_version",
               71: "insufficient_security", 80: "internal_error", 86: "inappropriate_fallback",
               109: "missing_extension", 112: "unrecognized_name"}


class Hello(NamedTuple):
    """The parts of a captured ClientHello that a new one is built from."""
    record_version: int
    client_version: int
    session_id: bytes
    cipher_suites: List[int]
    compression: bytes
    extensions: List[tuple]          # (type, data) in the capture's order

    @property
    def sends_sni(self) -> bool:
        return any(kind == EXTENSION_SERVER_NAME for kind, _ in self.extensions)


def read_hello(records: bytes) -> Hello:
    """The captured ClientHello record(s) split into parts; ValueError when malformed."""
    return Hello(*firmware_tls.client_hello_parts(records))


def _vector(data: bytes, length_size: int) -> bytes:
    return len(data).to_bytes(length_size, "big") + data


def server_name_extension(host: str) -> bytes:
    """The server_name extension's data naming `host` (sent as the firmware sends it, IP literals too)."""
    return _vector(b"\x00" + _vector(host.encode("idna" if not host.isascii() else "ascii"), 2), 2)


def hello_bytes(hello: Hello, host: str, suites: Optional[List[int]] = None, add_sni: bool = False,
                random: Optional[bytes] = None) -> bytes:
    """One record holding `hello` with a fresh random and HOST as its server name.

    The server name replaces the capture's where the capture has one (the
    firmware sends the URL's host); `add_sni` adds one to a hello without.
    `suites` narrows the suites offered (the renegotiation signal stays).
    """
    offered = hello.cipher_suites if suites is None else \
        list(suites) + [RENEGOTIATION_SCSV] * (RENEGOTIATION_SCSV in hello.cipher_suites)
    extensions = [(kind, server_name_extension(host) if kind == EXTENSION_SERVER_NAME else data)
                  for kind, data in hello.extensions]
    if add_sni and not hello.sends_sni:
        extensions.insert(0, (EXTENSION_SERVER_NAME, server_name_extension(host)))
    body = (hello.client_version.to_bytes(2, "big") + (random or os.urandom(32)) + _vector(hello.session_id, 1)
            + _vector(b"".join(value.to_bytes(2, "big") for value in offered), 2)
            + _vector(hello.compression, 1)
            + _vector(b"".join(kind.to_bytes(2, "big") + _vector(data, 2) for kind, data in extensions), 2))
    message = b"\x01" + _vector(body, 3)
    return bytes([_HANDSHAKE]) + hello.record_version.to_bytes(2, "big") + _vector(message, 2)


class Flight(NamedTuple):
    """What the server answered one ClientHello with."""
    version: Optional[int] = None        # ServerHello's server_version
    suite: Optional[int] = None
    chain: List[bytes] = []              # DER certificates, leaf first
    alert: Optional[int] = None          # a fatal alert's description instead
    error: str = ""                      # or why nothing usable came

    @property
    def accepted(self) -> bool:
        """True when the server went on in TLS 1.2 and sent its certificate."""
        return self.version == TLS_1_2 and self.suite is not None and bool(self.chain)

    @property
    def leaf(self) -> Optional[bytes]:
        return self.chain[0] if self.chain else None

    def refusal(self) -> str:
        """Why the server did not take the hello, in words."""
        if self.alert is not None:
            return f"the server answers with the alert {ALERT_NAMES.get(self.alert, self.alert)}"
        if self.version is not None and self.version != TLS_1_2:
            return f"the server answers in version 0x{self.version:04X}, not TLS 1.2 (0x0303)"
        return self.error or "no ServerHello"


def _messages(payload: bytes):
    """(type, body) of each whole handshake message in `payload`, and the bytes left over."""
    found, offset = [], 0
    while len(payload) - offset >= 4:
        length = int.from_bytes(payload[offset + 1:offset + 4], "big")
        if len(payload) - offset - 4 < length:
            break
        found.append((payload[offset], payload[offset + 4:offset + 4 + length]))
        offset += 4 + length
    return found, payload[offset:]


def parse_server_hello(body: bytes):
    """(server_version, cipher suite) of a ServerHello body; ValueError when malformed."""
    reader = _Reader(body)
    version = reader.number(2)
    reader.take(32)
    reader.vector(1)
    return version, reader.number(2)


def parse_certificates(body: bytes) -> List[bytes]:
    """The DER certificates of a Certificate message body, leaf first."""
    block = _Reader(_Reader(body).vector(3))
    chain = []
    while block.offset < len(block.data):
        chain.append(block.vector(3))
    return chain


class _RecordStream:
    """TLS records from a socket, bounded in bytes."""

    def __init__(self, sock: socket.socket):
        self.sock, self.buffer, self.total = sock, b"", 0

    def _fill(self, count: int) -> bool:
        while len(self.buffer) < count:
            chunk = self.sock.recv(16384)
            if not chunk:
                return False
            self.total += len(chunk)
            if self.total > MAX_FLIGHT_BYTES:
                raise ValueError(f"more than {MAX_FLIGHT_BYTES // 1024} KiB without the end of a handshake")
            self.buffer += chunk
        return True

    def record(self):
        """(content type, payload) of the next record, or None when the connection ended."""
        if not self._fill(5):
            return None
        content_type, length = self.buffer[0], int.from_bytes(self.buffer[3:5], "big")
        if content_type not in (20, 21, 22, 23) or length > (1 << 14) + 2048:
            raise ValueError("the answer is not TLS")
        if not self._fill(5 + length):
            return None
        payload, self.buffer = self.buffer[5:5 + length], self.buffer[5 + length:]
        return content_type, payload


def read_flight(sock: socket.socket) -> Flight:
    """Read the server's answer up to its Certificate (or ServerHelloDone, or an alert)."""
    stream, pending, version, suite = _RecordStream(sock), b"", None, None
    while True:
        record = stream.record()
        if record is None:
            return Flight(version, suite, error="the server closed the connection"
                          + (" after the ServerHello" if suite is not None else " without a ServerHello"))
        content_type, payload = record
        if content_type == _ALERT:
            if len(payload) < 2:
                return Flight(version, suite, error="a malformed alert")
            if payload[0] == _WARNING_LEVEL and payload[1] != 0:
                continue  # e.g. unrecognized_name as a warning: the handshake goes on
            return Flight(version, suite, alert=payload[1])
        if content_type != _HANDSHAKE:
            return Flight(version, suite, error=f"a TLS record of type {content_type} before the certificate")
        messages, pending = _messages(pending + payload)
        for kind, body in messages:
            if kind == _SERVER_HELLO:
                version, suite = parse_server_hello(body)
            elif kind == _CERTIFICATE:
                return Flight(version, suite, parse_certificates(body))
            elif kind == _SERVER_HELLO_DONE:
                return Flight(version, suite, error="no Certificate message")


def exchange(address, hello_record: bytes, timeout: float) -> Flight:
    """Send one ClientHello record to `address`; the server's answer (never raises for the network)."""
    try:
        with socket.create_connection(address, timeout=timeout) as sock:
            sock.sendall(hello_record)
            return read_flight(sock)
    except (socket.timeout, TimeoutError):
        return Flight(error=f"no answer within {timeout:g} s")
    except ConnectionResetError:
        return Flight(error="the server reset the connection")
    except OSError as error:
        return Flight(error=error.strerror or str(error))
    except ValueError as error:
        return Flight(error=str(error))
