"""The seven checks of a download server, in order; each gives one Result.

A check that fails does not stop the later ones: where the firmware's way
into the server fails, the later checks go in another way (said in their
lines), so that one run names every problem.
"""

import ipaddress
import socket
import ssl
import threading
import time
from typing import List, NamedTuple, Optional, Tuple

from . import firmware_tls, http_probe, tls_probe

# The application's HTTP time-out (TimeOutMillisec): a later first byte ends the request.
FIRST_BYTE_SECONDS = 5.0
URL_PATH = "/dlzone/netprov/efi_staging/testfile1g.dat"
HELD, WARNING, FAILED = "ok", "warn", "FAIL"


class Target(NamedTuple):
    host: str                    # name or IP literal, without port or brackets
    port: int
    host_header: str             # HOST as given (with its :port)
    connect: Optional[Tuple[str, int]]
    ca_name: Optional[str]
    ca_der: Optional[List[bytes]]
    sha256: Optional[str]
    timeout: float
    download_seconds: float

    @property
    def is_ip_literal(self) -> bool:
        try:
            ipaddress.ip_address(self.host)
            return True
        except ValueError:
            return False


class Outcome(NamedTuple):
    status: str                  # HELD, WARNING or FAILED
    text: str


class Result(NamedTuple):
    number: int
    title: str
    status: str
    text: str

    @property
    def holds(self) -> bool:
        return self.status != FAILED


class State:
    """What the checks learn for the later ones."""

    def __init__(self, target: Target):
        self.target = target
        self.address: Optional[Tuple[str, int]] = None
        self.way: Optional[tls_probe.TlsWay] = None     # how later checks reach the server
        self.firmware_way_works = False
        self.leaf_der: Optional[bytes] = None
        self.length: Optional[int] = None               # the file's Content-Length
        self.length_asked = False


def _resolve(host: str, port: int, timeout: float):
    """IPv4 addresses of `host` (the firmware asks DNS for A records), bounded in time."""
    found = {}

    def lookup():
        try:
            found["addresses"] = socket.getaddrinfo(host, port, socket.AF_INET, socket.SOCK_STREAM)
        except OSError as error:
            found["error"] = error

    worker = threading.Thread(target=lookup, daemon=True)
    worker.start()
    worker.join(timeout)
    if worker.is_alive():
        raise TimeoutError(f"no answer from DNS within {timeout:g} s")
    if "error" in found:
        raise found["error"]
    return [entry[4] for entry in found["addresses"]]


def check_connection(state: State) -> Outcome:
    """1. HOST resolves (unless --connect says where to go); TCP connects."""
    target = state.target
    if target.connect:
        where, how = target.connect, f"{target.host} not resolved (--connect)"
    elif target.is_ip_literal:
        where, how = (target.host, target.port), f"{target.host} is an IP literal"
    else:
        try:
            addresses = _resolve(target.host, target.port, target.timeout)
        except (OSError, TimeoutError) as error:
            text = getattr(error, "strerror", None) or str(error)
            return Outcome(FAILED,
                          f"{target.host} does not resolve to an IPv4 address ({text}): "
                          "add it to the DNS the PC's DHCP hands out, or build with the IP literal")
        where, how = addresses[0], f"{target.host} resolves to {addresses[0][0]}"
    started = time.monotonic()
    try:
        socket.create_connection(where, timeout=target.timeout).close()
    except OSError as error:
        reason = tls_probe.describe_error(error, target.timeout)
        return Outcome(FAILED,
                      f"{how}; TCP to {where[0]}:{where[1]} fails ({reason}): "
                      "start the server, open the port in its firewall")
    state.address = where
    return Outcome(HELD,
                  f"{how}; TCP to {where[0]}:{where[1]} connects ({(time.monotonic() - started) * 1000:.0f} ms)")


def _try(state: State, way: tls_probe.TlsWay):
    """(version, cipher, leaf DER) of one handshake made `way`, or the error text."""
    try:
        return tls_probe.handshake(state.address, way, state.target.timeout), None
    except (OSError, ssl.SSLError, ValueError) as error:
        return None, tls_probe.describe_error(error, state.target.timeout)


def _accepted_suites(state: State) -> List[firmware_tls.Suite]:
    """The firmware's suites the server takes, one handshake each (stops at a time-out)."""
    accepted = []
    for suite in firmware_tls.FIRMWARE_SUITES:
        done, error = _try(state, tls_probe.firmware_way(suites=[suite]))
        if done:
            accepted.append(suite)
        elif error and "no answer" in error:
            break
    return accepted


def check_tls(state: State) -> Outcome:
    """2. TLS 1.2 with one of the firmware's suites, without SNI; the suites the server takes."""
    done, error = _try(state, tls_probe.firmware_way())
    if done:
        state.way, state.firmware_way_works, state.leaf_der = tls_probe.firmware_way(), True, done[2]
        picked = firmware_tls.suite_by_openssl_name(done[1])
        accepted = _accepted_suites(state)
        names = ", ".join(suite.openssl_name for suite in accepted) or "(none alone)"
        return Outcome(HELD,
                      f"accepted without SNI; from the firmware's list the server picks {done[1]} "
                      f"(0x{picked.iana_id:04X}); it takes {len(accepted)} of the firmware's "
                      f"{len(firmware_tls.FIRMWARE_SUITES)} suites: {names}")
    host_sni = None if state.target.is_ip_literal else state.target.host
    advice = (f"TLS 1.2 with the firmware's suites fails ({error}); the firmware offers TLS 1.2 only, "
              "RSA or DHE-RSA key exchange with AES-GCM/CBC, RSA signatures, no SNI")
    tls12_any, _ = _try(state, tls_probe.any_way(maximum=ssl.TLSVersion.TLSv1_2))
    any_version, _ = _try(state, tls_probe.any_way())
    with_sni, _ = _try(state, tls_probe.firmware_way(server_name=host_sni)) if host_sni else (None, None)
    if with_sni:
        state.way = tls_probe.firmware_way(server_name=host_sni)
        text = (f"{advice}; with SNI {host_sni} it works: the firmware sends no SNI, "
                "so make this site the server's default (see check 4)")
    elif tls12_any:
        state.way = tls_probe.any_way(maximum=ssl.TLSVersion.TLSv1_2)
        text = (f"{advice}; TLS 1.2 works only with {tls12_any[1]}, which the firmware does not offer: "
                "give the server an RSA certificate and allow e.g. AES128-GCM-SHA256 or DHE-RSA-AES128-GCM-SHA256")
    elif any_version:
        state.way = tls_probe.any_way()
        text = f"{advice}; the server speaks only {any_version[0]}: enable TLS 1.2 (nginx: ssl_protocols TLSv1.2 TLSv1.3)"
    else:
        text = f"{advice}; no TLS handshake works at all: is this an HTTPS port?"
    if state.way:
        state.leaf_der = (with_sni or tls12_any or any_version)[2]
    return Outcome(FAILED, text)


def _way_note(state: State) -> str:
    """How a later check got in when the firmware's way failed."""
    return "" if state.firmware_way_works else f" (checked over {state.way.label}, as the firmware cannot)"


def check_certificate(state: State) -> Outcome:
    """3. RSA certificate, chain verifies against --ca, SAN holds HOST; dates shown."""
    target = state.target
    if state.leaf_der is None:
        return Outcome(FAILED, "not checked: no TLS handshake (check 2)")
    try:
        certificate = tls_probe.read_certificate(state.leaf_der)
    except ValueError as error:
        return Outcome(FAILED, str(error))
    problems = []
    if not certificate.is_rsa:
        problems.append(f"the key is {certificate.key_algorithm}, not RSA: the firmware accepts RSA "
                        "certificates only; give the default site an RSA one")
    if target.ca_der is None:
        problems.append("the chain is not checked: give --ca, the CA certificate the firmware gets")
    else:
        try:
            tls_probe.handshake(state.address, state.way, target.timeout, target.ca_der)
        except (OSError, ssl.SSLError) as error:
            problems.append(f"the chain does not verify against {target.ca_name} "
                            f"({tls_probe.describe_error(error, target.timeout)}): enrol the CA that "
                            "signed the server's certificate, and let the server send its intermediates")
    if not tls_probe.names_host(certificate, target.host):
        kind = "IP" if target.is_ip_literal else "DNS"
        problems.append(f"its subject alternative names ({certificate.names_text()}) do not hold "
                        f"{kind}:{target.host}: the firmware refuses it; reissue it with that name")
    dates = f"valid {certificate.not_before} to {certificate.not_after}"
    late = "expired" if certificate.expired else "not yet valid" if certificate.not_yet_valid else ""
    if problems:
        return Outcome(FAILED, "; ".join(problems) + f"; {dates}{_way_note(state)}")
    bits = f" {certificate.key_bits}-bit" if certificate.key_bits else ""
    text = (f"RSA{bits}, chain verifies against {target.ca_name}, names {target.host} "
            f"({certificate.names_text()}); {dates}")
    if late:
        return Outcome(WARNING,
                      f"{text}; warning: the certificate is {late}: the firmware measured here does not "
                      "check dates, other clients (and other firmware) will")
    return Outcome(HELD, f"{text} (the firmware measured here does not check dates)")


def check_default_site(state: State) -> Outcome:
    """4. Without SNI the server presents the certificate it presents for HOST."""
    target = state.target
    if state.way is None:
        return Outcome(FAILED, "not checked: no TLS handshake (check 2)")
    if state.way.server_name:
        return Outcome(FAILED,
                      f"without SNI the server refuses the handshake, with SNI {target.host} it answers: "
                      "the firmware sends no SNI; make this site the default (nginx: listen ... default_server)")
    if target.is_ip_literal:
        return Outcome(HELD,
                      f"{target.host} is an IP literal: no client sends SNI for it, so every one gets "
                      "the certificate of check 3")
    named, error = _try(state, state.way._replace(server_name=target.host))
    if named is None:
        return Outcome(FAILED, f"with SNI {target.host} the handshake fails ({error})")
    if named[2] == state.leaf_der:
        return Outcome(HELD,
                      f"without SNI the server presents the certificate it presents for {target.host}")
    try:
        subjects = [tls_probe.read_certificate(der) for der in (state.leaf_der, named[2])]
        detail = (f" (without SNI: {subjects[0].names_text()}; for {target.host}: "
                  f"{subjects[1].names_text()})")
    except ValueError:
        detail = ""
    return Outcome(FAILED,
                  f"without SNI the server presents another certificate than for {target.host}{detail}: "
                  "the firmware sends no SNI; make this site the default (nginx: listen ... default_server)")


def _ask(state: State, extra_headers):
    """(open TLS socket, Answer) of a GET of the file; raises OSError, ssl.SSLError, HttpError."""
    target = state.target
    tls = tls_probe.connect(state.address, state.way, target.timeout)
    try:
        request = http_probe.request_bytes(target.host_header, URL_PATH, extra_headers)
        return tls, http_probe.send(tls, request, FIRST_BYTE_SECONDS, target.timeout)
    except BaseException:
        tls.close()
        raise


def _ask_text(state: State, extra_headers):
    """(socket, Answer, None) or (None, None, what went wrong)."""
    try:
        tls, answer = _ask(state, extra_headers)
        return tls, answer, None
    except http_probe.HttpError as error:
        return None, None, str(error)
    except (OSError, ssl.SSLError) as error:
        return None, None, tls_probe.describe_error(error, state.target.timeout)


def _status_advice(answer: http_probe.Answer) -> str:
    if 300 <= answer.status < 400:
        where = answer.header("location") or "elsewhere"
        return f"a redirect to {where}: the firmware follows none; serve the file at this URL"
    if answer.status == 404:
        return f"no file there: put it at {URL_PATH}"
    return "the firmware needs 200"


def check_get(state: State) -> Outcome:
    """5. GET: 200 with a Content-Length, not chunked, first byte within 5 s."""
    if state.way is None:
        return Outcome(FAILED, "not checked: no TLS handshake (check 2)")
    tls, answer, error = _ask_text(state, {})
    if error:
        return Outcome(FAILED, f"GET {URL_PATH}: {error} (the firmware waits "
                      f"{FIRST_BYTE_SECONDS:g} s for the answer){_way_note(state)}")
    tls.close()
    problems = []
    try:
        length = answer.content_length()
    except http_probe.HttpError as bad:
        length, problems = None, [str(bad)]
    if answer.status != 200:
        problems.append(f"status {answer.status} {answer.reason}: {_status_advice(answer)}")
    if answer.is_chunked():
        problems.append("the answer is chunked (Transfer-Encoding: chunked): the firmware needs a "
                        "Content-Length; serve the file as a static file, without compression or filters")
    elif length is None and not problems:
        problems.append("no Content-Length: the firmware needs it")
    if length == 0 and answer.status == 200:
        problems.append("Content-Length is 0: the file is empty")
    timing = f"first byte after {answer.first_byte_seconds:.2f} s"
    if problems:
        return Outcome(FAILED, "; ".join(problems) + f"; {timing}{_way_note(state)}")
    state.length = length
    return Outcome(HELD, f"200, Content-Length {length}, not chunked; {timing} "
                  f"(the firmware waits {FIRST_BYTE_SECONDS:g} s){_way_note(state)}")


def _file_length(state: State) -> Optional[int]:
    """The file's length from check 5, or from one more GET when check 5 got none
    (a server may fail only its first answer: the later checks still run)."""
    if state.length is None and not state.length_asked and state.way is not None:
        state.length_asked = True
        tls, answer, _ = _ask_text(state, {})
        if tls:
            tls.close()
            try:
                if answer.status == 200 and not answer.is_chunked() and answer.content_length():
                    state.length = answer.content_length()
            except http_probe.HttpError:
                pass
    return state.length


def check_range(state: State) -> Outcome:
    """6. Range: bytes=N- gives 206 with Content-Range bytes N-(L-1)/L and length L-N."""
    length = _file_length(state)
    if length is None:
        return Outcome(FAILED, "not checked: the file's length is not known (check 5)")
    offset = length // 2
    tls, answer, error = _ask_text(state, {"Range": f"bytes={offset}-"})
    if error:
        return Outcome(FAILED, f"bytes={offset}-: {error}{_way_note(state)}")
    tls.close()
    want_range = f"bytes {offset}-{length - 1}/{length}"
    problems = []
    if answer.status != 206:
        problems.append(f"status {answer.status}, not 206: the server ignores Range (nginx: max_ranges "
                        "must not be 0; a CDN or proxy may strip it); the firmware resumes a broken "
                        "download with it")
    else:
        got_range = answer.header("content-range")
        if got_range != want_range:
            problems.append(f"Content-Range {got_range!r}, not {want_range!r}")
        try:
            got_length = answer.content_length()
        except http_probe.HttpError as bad:
            got_length = str(bad)
        if got_length != length - offset:
            problems.append(f"Content-Length {got_length}, not {length - offset}")
    if problems:
        return Outcome(FAILED, f"bytes={offset}-: " + "; ".join(problems) + _way_note(state))
    return Outcome(HELD, f"bytes={offset}- gives 206, Content-Range {want_range}, "
                  f"Content-Length {length - offset}")


def check_digest(state: State) -> Outcome:
    """7. The file's SHA-256 is --sha256; the download's speed is shown."""
    target = state.target
    if _file_length(state) is None:
        return Outcome(FAILED, "not checked: no usable GET answer (check 5)")
    tls, answer, error = _ask_text(state, {})
    if error:
        return Outcome(FAILED, f"GET {URL_PATH}: {error}")
    with tls:
        try:
            same = answer.status == 200 and not answer.is_chunked() and answer.content_length() == state.length
        except http_probe.HttpError:
            same = False
        if not same:
            return Outcome(FAILED, f"GET {URL_PATH} answered differently this time: status {answer.status}, "
                           f"Content-Length {answer.header('content-length')}, not 200 and {state.length}")
        got = http_probe.download(tls, answer, state.length, target.download_seconds, target.timeout)
    speed = got.received / max(got.seconds, 1e-6) / 1e6
    amount = f"{got.received} of {state.length} bytes in {got.seconds:.1f} s, {speed:.1f} MB/s"
    if not got.complete:
        return Outcome(FAILED, f"download {got.stopped_by}: {amount}"
                      + ("; raise --download-seconds" if "within" in got.stopped_by else ""))
    if target.sha256 is None:
        return Outcome(FAILED, f"no --sha256 given; the file served has SHA-256 {got.sha256} "
                      f"({amount}): build with SHA256={got.sha256} if it is the right file")
    if got.sha256 != target.sha256:
        return Outcome(FAILED, f"the file served has SHA-256 {got.sha256}, not {target.sha256} "
                      f"({amount}): serve the file the image was built for, or build with its digest")
    return Outcome(HELD, f"SHA-256 {got.sha256} as expected; {amount}")


CHECKS = (("name and connection", check_connection), ("TLS 1.2", check_tls),
          ("certificate", check_certificate), ("default site", check_default_site),
          ("GET", check_get), ("Range", check_range), ("SHA-256", check_digest))


def run_checks(target: Target):
    """Yield the Result of every check in turn (after a failed connection, the rest fail unchecked)."""
    state = State(target)
    for number, (title, check) in enumerate(CHECKS, start=1):
        if number > 1 and state.address is None:
            outcome = Outcome(FAILED, "not checked: no TCP connection (check 1)")
        else:
            outcome = check(state)
        yield Result(number, title, *outcome)
