"""What the firmware's TLS client offers, and a parser of TLS ClientHello records.

The table comes from the ClientHellos that OVMF sent to a recording listener
(2022.11: tests/e2e/fixtures/ovmf-client-hello.bin, 2025.02:
ovmf-2025.02-client-hello.bin beside it; tests/e2e/test_client_hello.py
captures a fresh one on each generation and compares it with this table):
TLS 1.2 only, no supported_groups (so no ECDHE), these suites in this order,
RSA signatures only. The generations differ in their extensions: 2025.02
sends renegotiation_info in place of the 0x00FF suite, and SNI (the URL's
host, an IP literal too).
"""

import struct
from typing import Dict, List, NamedTuple, Tuple

TLS_1_2 = 0x0303


class Suite(NamedTuple):
    iana_id: int
    iana_name: str
    openssl_name: str


# In the firmware's order of preference.
FIRMWARE_SUITES = (
    Suite(0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", "DHE-RSA-AES256-GCM-SHA384"),
    Suite(0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "DHE-RSA-AES128-GCM-SHA256"),
    Suite(0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", "DHE-RSA-AES256-SHA256"),
    Suite(0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", "DHE-RSA-AES128-SHA256"),
    Suite(0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", "DHE-RSA-AES256-SHA"),
    Suite(0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "DHE-RSA-AES128-SHA"),
    Suite(0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", "AES256-GCM-SHA384"),
    Suite(0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256"),
    Suite(0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", "AES256-SHA256"),
    Suite(0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", "AES128-SHA256"),
    Suite(0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", "AES256-SHA"),
    Suite(0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA"),
)
# Sent after the suites: a signal, not a suite a server can pick.
RENEGOTIATION_SCSV = 0x00FF

# signature_algorithms, in the firmware's order: RSA only.
FIRMWARE_SIGNATURE_ALGORITHMS = (
    (0x0809, "rsa_pss_pss_sha256"), (0x080A, "rsa_pss_pss_sha384"), (0x080B, "rsa_pss_pss_sha512"),
    (0x0804, "rsa_pss_rsae_sha256"), (0x0805, "rsa_pss_rsae_sha384"), (0x0806, "rsa_pss_rsae_sha512"),
    (0x0401, "rsa_pkcs1_sha256"), (0x0501, "rsa_pkcs1_sha384"), (0x0601, "rsa_pkcs1_sha512"),
    (0x0301, "rsa_sha224"), (0x0201, "rsa_pkcs1_sha1"),
)

EXTENSION_SERVER_NAME = 0
EXTENSION_SUPPORTED_GROUPS = 10
EXTENSION_SIGNATURE_ALGORITHMS = 13
EXTENSION_SUPPORTED_VERSIONS = 43
EXTENSION_RENEGOTIATION_INFO = 0xFF01

FIRMWARE_2022 = "2022.11"
FIRMWARE_2025 = "2025.02"
FIRMWARES = (FIRMWARE_2022, FIRMWARE_2025)

# Extensions in each generation's hello, in order: 2022.11 sends
# session_ticket, encrypt_then_mac, extended_master_secret and
# signature_algorithms; 2025.02 puts renegotiation_info and server_name first.
EXTENSIONS_BY_FIRMWARE = {
    FIRMWARE_2022: (35, 22, 23, 13),
    FIRMWARE_2025: (EXTENSION_RENEGOTIATION_INFO, EXTENSION_SERVER_NAME, 35, 22, 23, 13),
}
FIRMWARE_EXTENSIONS = EXTENSIONS_BY_FIRMWARE[FIRMWARE_2022]
# Whether the generation ends its suites with RENEGOTIATION_SCSV.
SENDS_RENEGOTIATION_SCSV = {FIRMWARE_2022: True, FIRMWARE_2025: False}


def sends_sni(firmware: str) -> bool:
    """Whether the generation's hello names the URL's host (server_name)."""
    return EXTENSION_SERVER_NAME in EXTENSIONS_BY_FIRMWARE[firmware]


def openssl_cipher_list(suites=FIRMWARE_SUITES) -> str:
    """An OpenSSL cipher string of exactly these suites.

    Security level 0 lets OpenSSL offer all of them, as the firmware does.
    """
    return ":".join(suite.openssl_name for suite in suites) + ":@SECLEVEL=0"


def suite_by_openssl_name(name: str):
    """The firmware's suite of that OpenSSL name, or None."""
    return next((suite for suite in FIRMWARE_SUITES if suite.openssl_name == name), None)


class ClientHello(NamedTuple):
    record_version: int
    client_version: int
    cipher_suites: List[int]
    extensions: Dict[int, bytes]
    extension_order: List[int]

    @property
    def signature_algorithms(self) -> List[int]:
        data = self.extensions.get(EXTENSION_SIGNATURE_ALGORITHMS, b"")
        return [value for (value,) in struct.iter_unpack(">H", data[2:])]

    @property
    def supported_versions(self) -> List[int]:
        data = self.extensions.get(EXTENSION_SUPPORTED_VERSIONS, b"")
        return [value for (value,) in struct.iter_unpack(">H", data[1:])]

    @property
    def server_names(self) -> List[bytes]:
        """The host names of the server_name extension (RFC 6066), as sent."""
        data = self.extensions.get(EXTENSION_SERVER_NAME)
        if data is None:
            return []
        names, block = [], _Reader(_Reader(data).vector(2))
        while block.offset < len(block.data):
            kind, name = block.number(1), block.vector(2)
            if kind == 0:
                names.append(name)
        return names


class _Reader:
    """Bounds-checked reads from a byte string; ValueError when it runs out."""

    def __init__(self, data: bytes):
        self.data, self.offset = data, 0

    def take(self, count: int) -> bytes:
        if self.offset + count > len(self.data):
            raise ValueError("truncated ClientHello")
        part = self.data[self.offset:self.offset + count]
        self.offset += count
        return part

    def number(self, size: int) -> int:
        return int.from_bytes(self.take(size), "big")

    def vector(self, length_size: int) -> bytes:
        return self.take(self.number(length_size))


def handshake_message(records: bytes) -> Tuple[int, bytes]:
    """(record version, first handshake message) from TLS records; ValueError if incomplete."""
    reader, payload, record_version = _Reader(records), b"", None
    while True:
        content_type, version = reader.number(1), reader.number(2)
        if content_type != 22:
            raise ValueError(f"TLS record type {content_type}, not a handshake")
        record_version = version if record_version is None else record_version
        payload += reader.vector(2)
        if len(payload) >= 4 and len(payload) >= 4 + int.from_bytes(payload[1:4], "big"):
            return record_version, payload[:4 + int.from_bytes(payload[1:4], "big")]


def client_hello_parts(records: bytes):
    """(record version, client version, session id, suites, compression methods, [(extension type, data)])
    of the ClientHello in the TLS records `records`, in the order sent; ValueError when malformed."""
    record_version, message = handshake_message(records)
    reader = _Reader(message)
    if reader.number(1) != 1:
        raise ValueError("the first handshake message is not a ClientHello")
    body = _Reader(reader.vector(3))
    client_version = body.number(2)
    body.take(32)  # random
    session_id, suites_data, compression = body.vector(1), body.vector(2), body.vector(1)
    suites = [value for (value,) in struct.iter_unpack(">H", suites_data[:len(suites_data) & ~1])]
    extensions = []
    if body.offset < len(body.data):
        block = _Reader(body.vector(2))
        while block.offset < len(block.data):
            kind = block.number(2)
            extensions.append((kind, block.vector(2)))
    return record_version, client_version, session_id, suites, compression, extensions


def parse_client_hello(records: bytes) -> ClientHello:
    """The ClientHello in the TLS records `records`; ValueError when malformed."""
    record_version, client_version, _, suites, _, extensions = client_hello_parts(records)
    return ClientHello(record_version, client_version, suites, dict(extensions), [kind for kind, _ in extensions])


def differences_from_table(hello: ClientHello, firmware: str = FIRMWARE_2022) -> List[str]:
    """How a ClientHello differs from the table above for that firmware
    generation; [] when it matches."""
    found = []
    expected = [suite.iana_id for suite in FIRMWARE_SUITES]
    expected += [RENEGOTIATION_SCSV] if SENDS_RENEGOTIATION_SCSV[firmware] else []
    if hello.cipher_suites != expected:
        found.append("cipher suites " + " ".join(f"0x{value:04X}" for value in hello.cipher_suites))
    if hello.signature_algorithms != [value for value, _ in FIRMWARE_SIGNATURE_ALGORITHMS]:
        found.append("signature algorithms " + " ".join(f"0x{value:04X}" for value in hello.signature_algorithms))
    if hello.client_version != TLS_1_2 or hello.supported_versions:
        found.append(f"version 0x{hello.client_version:04X}, supported_versions {hello.supported_versions}")
    if hello.extension_order != list(EXTENSIONS_BY_FIRMWARE[firmware]):
        found.append(f"extensions {hello.extension_order} (server_name is 0, supported_groups 10, "
                     "renegotiation_info 65281)")
    return found
