"""TLS handshakes with the server the way the firmware makes them, and what
the server's certificate holds (openssl shows what Python's ssl cannot)."""

import calendar
import ipaddress
import re
import socket
import ssl
import subprocess
import time
from typing import List, NamedTuple, Optional

from . import firmware_tls

# OpenSSL's X509_V_FLAG_NO_CHECK_TIME: the firmware does not check dates,
# so neither does the chain check; the dates are judged on their own.
_NO_CHECK_TIME = 0x200000


class TlsWay(NamedTuple):
    """How to reach the server over TLS: versions, suites and the SNI sent."""
    label: str
    minimum: ssl.TLSVersion
    maximum: ssl.TLSVersion
    ciphers: Optional[str]       # None: OpenSSL's full list
    server_name: Optional[str]   # None: no SNI, as the firmware


def firmware_way(server_name=None, suites=firmware_tls.FIRMWARE_SUITES) -> TlsWay:
    """TLS 1.2 with the firmware's suites (`suites`), without SNI unless given."""
    return TlsWay("TLS 1.2 with the firmware's suites", ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_2,
                  firmware_tls.openssl_cipher_list(suites), server_name)


def any_way(server_name=None, maximum=ssl.TLSVersion.MAXIMUM_SUPPORTED) -> TlsWay:
    """Any version and suite OpenSSL has (how another client would come in)."""
    label = "TLS 1.2 with any suite" if maximum == ssl.TLSVersion.TLSv1_2 else "any TLS version"
    return TlsWay(label, ssl.TLSVersion.MINIMUM_SUPPORTED, maximum, "ALL:@SECLEVEL=0", server_name)


def context(way: TlsWay, ca_der: Optional[List[bytes]] = None) -> ssl.SSLContext:
    """A client context for `way`; it verifies the chain against `ca_der` when given."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False  # the name is checked on its own, SNI or not
    ctx.minimum_version, ctx.maximum_version = way.minimum, way.maximum
    if way.ciphers:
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
        return (error.reason or str(error)).replace("_", " ").lower()
    if isinstance(error, ConnectionResetError):
        return "the server reset the connection"
    return getattr(error, "strerror", None) or str(error) or type(error).__name__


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
