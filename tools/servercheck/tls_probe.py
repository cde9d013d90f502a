"""TLS handshakes with the server through this machine's OpenSSL, the chain
checked against the firmware's CA, and what the server's certificate holds
(openssl shows what Python's ssl cannot)."""

import calendar
import ipaddress
import os
import re
import socket
import ssl
import subprocess
import tempfile
import time
from typing import List, NamedTuple, Optional

# OpenSSL's X509_V_FLAG_NO_CHECK_TIME: the firmware does not check dates,
# so neither does the chain check; the dates are judged on their own.
_NO_CHECK_TIME = 0x200000


class TlsWay(NamedTuple):
    """How to reach the server over TLS: versions, suites and the SNI sent."""
    label: str
    minimum: ssl.TLSVersion
    maximum: ssl.TLSVersion
    ciphers: str
    server_name: Optional[str]   # None: no SNI, as the firmware


def local_ciphers() -> str:
    """The TLS 1.2 suites this machine's OpenSSL allows by its policy, as a cipher string.

    `openssl ciphers` lists the suites the system configuration (OPENSSL_CONF
    included) leaves; Python's ssl would override that policy with a list of
    its own. Security level 0 keeps small keys in: check 3 judges those.
    """
    try:
        listed = subprocess.run(["openssl", "ciphers"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return "ALL:@SECLEVEL=0"
    names = listed.stdout.strip() if listed.returncode == 0 else ""
    return (names or "ALL") + ":@SECLEVEL=0"


def allows_dhe(ciphers: str) -> bool:
    """True when the cipher string holds a DHE suite that this OpenSSL has."""
    try:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.set_ciphers(ciphers)
    except ssl.SSLError:
        return False
    return any(cipher.get("kea") == "kx-dhe" for cipher in ctx.get_ciphers())


def local_way(ciphers: str, server_name=None, maximum=ssl.TLSVersion.TLSv1_2) -> TlsWay:
    """How this machine's OpenSSL comes in: its allowed suites, TLS 1.2 or any version."""
    label = "TLS 1.2 with this machine's suites" if maximum == ssl.TLSVersion.TLSv1_2 else "any TLS version"
    return TlsWay(label, ssl.TLSVersion.MINIMUM_SUPPORTED, maximum, ciphers, server_name)


def context(way: TlsWay, ca_der: Optional[List[bytes]] = None) -> ssl.SSLContext:
    """A client context for `way`; it verifies the chain against `ca_der` when given."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False  # the name is checked on its own, SNI or not
    ctx.minimum_version, ctx.maximum_version = way.minimum, way.maximum
    ctx.set_ciphers(way.ciphers)
    if ca_der is None:
        ctx.verify_mode = ssl.CERT_NONE
    else:
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.verify_flags |= _NO_CHECK_TIME
        ctx.load_verify_locations(cadata=b"".join(ca_der))
    return ctx


def connect(address, way: TlsWay, timeout: float, ca_der=None) -> ssl.SSLSocket:
    """A TLS connection to `address` made `way`; raises OSError/ssl.SSLError."""
    raw = socket.create_connection(address, timeout=timeout)
    try:
        return context(way, ca_der).wrap_socket(raw, server_hostname=way.server_name)
    except BaseException:
        raw.close()
        raise


def handshake(address, way: TlsWay, timeout: float, ca_der=None):
    """(version, cipher name, leaf certificate DER) of one handshake; raises on failure."""
    with connect(address, way, timeout, ca_der) as tls:
        return tls.version(), tls.cipher()[0], tls.getpeercert(binary_form=True)


def describe_error(error: BaseException, timeout: float) -> str:
    """A short text for a failed connection or handshake."""
    if isinstance(error, ssl.SSLCertVerificationError):
        return error.verify_message or str(error)
    if isinstance(error, (socket.timeout, TimeoutError)):
        return f"no answer within {timeout:g} s"
    if isinstance(error, ssl.SSLEOFError):
        return "the server closed the connection in the handshake"
    if isinstance(error, ssl.SSLError):
        # Not every SSLError has a reason (set_ciphers' "No cipher can be selected." has none).
        reason = getattr(error, "reason", None) or (error.args[1] if len(error.args) > 1 else str(error))
        return str(reason).replace("_", " ").lower().rstrip(".")
    if isinstance(error, ConnectionResetError):
        return "the server reset the connection"
    return getattr(error, "strerror", None) or str(error) or type(error).__name__


def verify_chain(chain: List[bytes], ca_der: List[bytes], timeout: float = 10.0) -> Optional[str]:
    """None when `chain` (leaf first, as the server sent it) verifies against `ca_der`, else why not.

    As a TLS client checks it, dates aside: the firmware does not check them.
    """
    with tempfile.TemporaryDirectory(prefix="check-server-") as work:
        files = {}
        for name, ders in (("ca", ca_der), ("leaf", chain[:1]), ("untrusted", chain[1:] or chain[:1])):
            files[name] = os.path.join(work, f"{name}.pem")
            with open(files[name], "w") as out:
                out.write("".join(ssl.DER_cert_to_PEM_cert(der) for der in ders))
        try:
            done = subprocess.run(["openssl", "verify", "-no_check_time", "-purpose", "sslserver",
                                   "-CAfile", files["ca"], "-untrusted", files["untrusted"], files["leaf"]],
                                  capture_output=True, text=True, timeout=timeout)
        except (OSError, subprocess.TimeoutExpired) as error:
            return f"openssl verify failed: {error}"
    if done.returncode == 0:
        return None
    found = re.search(r"error \d+ at \d+ depth lookup: (.*)", done.stdout + done.stderr)
    return found.group(1).strip() if found else (done.stderr.strip().splitlines() or ["does not verify"])[-1]


class Certificate(NamedTuple):
    key_algorithm: str           # e.g. "rsaEncryption", "id-ecPublicKey"
    key_bits: Optional[int]
    subject: str
    not_before: str
    not_after: str
    expired: bool
    not_yet_valid: bool
    dns_names: List[str]
    ip_addresses: List[str]

    @property
    def is_rsa(self) -> bool:
        return self.key_algorithm == "rsaEncryption"

    def names_text(self) -> str:
        names = [f"DNS:{name}" for name in self.dns_names] + [f"IP:{ip}" for ip in self.ip_addresses]
        return ", ".join(names) or "none"


def _openssl_x509(der: bytes, *args: str, timeout: float = 10.0) -> subprocess.CompletedProcess:
    return subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", *args], input=der,
                          capture_output=True, timeout=timeout)


def read_certificate(der: bytes) -> Certificate:
    """What a DER certificate holds (openssl x509); ValueError when openssl cannot read it."""
    try:
        shown = _openssl_x509(der, "-text", "-nameopt", "oneline")
        expired = _openssl_x509(der, "-checkend", "0").returncode != 0
    except (OSError, subprocess.TimeoutExpired) as error:
        raise ValueError(f"openssl failed: {error}") from None
    if shown.returncode != 0:
        raise ValueError("openssl cannot read the server's certificate")
    text = shown.stdout.decode("latin-1")

    def field(pattern):
        match = re.search(pattern, text, re.M)
        return match.group(1).strip() if match else ""

    bits = field(r"Public-Key: \((\d+) bit\)")
    san = field(r"X509v3 Subject Alternative Name:.*\n\s*(.*)$")
    entries = [entry.strip() for entry in san.split(",") if entry.strip()]
    not_before = field(r"Not Before\s*: (.*)$")
    return Certificate(
        key_algorithm=field(r"Public Key Algorithm: (.*)$"), key_bits=int(bits) if bits else None,
        subject=field(r"Subject: (.*)$"), not_before=not_before, not_after=field(r"Not After\s*: (.*)$"),
        expired=expired, not_yet_valid=_after_now(not_before),
        dns_names=[entry[4:] for entry in entries if entry.startswith("DNS:")],
        ip_addresses=[entry[11:] for entry in entries if entry.startswith("IP Address:")])


def _after_now(openssl_date: str) -> bool:
    """True when an openssl date ("Jan  2 03:04:05 2026 GMT") lies in the future."""
    try:
        parsed = time.strptime(openssl_date.replace(" GMT", ""), "%b %d %H:%M:%S %Y")
        return calendar.timegm(parsed) > time.time()
    except ValueError:
        return False


def _dns_name_matches(pattern: str, host: str) -> bool:
    """RFC 6125 matching: exact, or a "*" as the whole leftmost label."""
    pattern, host = pattern.lower().rstrip("."), host.lower().rstrip(".")
    if pattern.startswith("*."):
        return "." in host and host.split(".", 1)[1] == pattern[2:] and pattern.count(".") >= 2
    return pattern == host


def names_host(certificate: Certificate, host: str) -> bool:
    """True when the certificate's SAN holds `host` (an IP literal as IP, a name as DNS)."""
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        return any(_dns_name_matches(name, host) for name in certificate.dns_names)
    for text in certificate.ip_addresses:
        try:
            if ipaddress.ip_address(text) == address:
                return True
        except ValueError:
            pass
    return False
