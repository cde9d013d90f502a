#!/usr/bin/env python3
"""Turn the download server's CA certificate(s) into what firmware takes.

    firmware_ca.py CERT.pem [CERT.pem ...] [--der OUT.der] [--siglist OUT.esl]

--der      the certificate in DER form, the file a firmware setup menu
           enrols ("Enroll certificate from file"). Setup menus take one
           certificate per file: with several certificates the files are
           OUT-1.der, OUT-2.der, ... in the order given.
--siglist  all certificates as one signature list file: one
           EFI_SIGNATURE_LIST per certificate, back to back, the format
           OVMF reads from its fw_cfg file etc/edk2/https/cacerts
           (QEMU: -fw_cfg name=etc/edk2/https/cacerts,file=OUT.esl).

Every input is checked before anything is written: a file that is empty,
holds a private key, holds no certificate or a damaged one stops the tool
with a message naming it, and no output file is made. A PEM file may hold
several certificates (a chain); each becomes one entry.

The functions are also the test harness's: `read_certificates`,
`signature_list`, `signature_list_file`, `parse_signature_list`.
"""

import argparse
import base64
import binascii
import os
import re
import struct
import sys
import tempfile
import uuid
from pathlib import Path
from typing import List, Sequence, Tuple

EFI_CERT_X509_GUID = uuid.UUID("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")
# Firmware does not look at the owner of a CA entry; a fixed one keeps the
# output reproducible.
SIGNATURE_OWNER_GUID = uuid.UUID("4e3c2a10-7a1b-4c5d-9e8f-0a1b2c3d4e5f")
# SignatureType, SignatureListSize, SignatureHeaderSize, SignatureSize.
LIST_HEADER = struct.Struct("<16sIII")
OWNER_SIZE = 16

_PEM_BLOCK = re.compile(r"-----BEGIN ([A-Z0-9 ]+)-----(.*?)-----END \1-----", re.DOTALL)


class CertificateError(Exception):
    """Input that is not a usable certificate; the message names the file."""


def _der_element(data: bytes, offset: int) -> Tuple[int, int, int]:
    """(tag, start of contents, end of contents) of the DER element at `offset`."""
    if offset + 2 > len(data):
        raise ValueError("truncated element")
    tag, length = data[offset], data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or start + count > len(data):
            raise ValueError("bad length")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    end = start + length
    if end > len(data):
        raise ValueError("element runs past the end")
    return tag, start, end


def check_certificate_der(der: bytes) -> None:
    """Raise ValueError unless `der` has the shape of an X.509 certificate:
    SEQUENCE { SEQUENCE tbsCertificate, SEQUENCE signatureAlgorithm,
    BIT STRING signature } and nothing after it."""
    tag, start, end = _der_element(der, 0)
    if tag != 0x30 or end != len(der):
        raise ValueError("not one DER SEQUENCE")
    offset = start
    for expected in (0x30, 0x30, 0x03):
        tag, _, offset = _der_element(der, offset)
        if tag != expected:
            raise ValueError("not the three parts of a certificate")
    if offset != end:
        raise ValueError("data after the signature")


def _is_certificate_der(data: bytes) -> bool:
    try:
        check_certificate_der(data)
    except ValueError:
        return False
    return True


def _certificates_in_text(name: str, text: str) -> List[bytes]:
    """The DER certificates of the PEM text of file `name`."""
    blocks = _PEM_BLOCK.findall(text)
    keys = [label for label, _ in blocks if "PRIVATE KEY" in label]
    if keys:
        raise CertificateError(f"{name}: holds a private key ({keys[0]}); give the CA certificate, "
                               "never a key")
    if not blocks:
        raise CertificateError(f"{name}: holds no PEM certificate "
                               "(no '-----BEGIN CERTIFICATE-----' block)")
    certificates = []
    for number, (label, body) in enumerate(blocks, start=1):
        if label != "CERTIFICATE":
            raise CertificateError(f"{name}: block {number} is a {label}, not a CERTIFICATE")
        try:
            der = base64.b64decode("".join(body.split()), validate=True)
            check_certificate_der(der)
        except (binascii.Error, ValueError) as error:
            raise CertificateError(f"{name}: certificate {number} is damaged ({error})") from None
        certificates.append(der)
    return certificates


def read_certificates(paths: Sequence[Path]) -> List[bytes]:
    """DER bytes of every certificate in the PEM files, in order."""
    certificates = []
    for path in paths:
        try:
            data = Path(path).read_bytes()
        except OSError as error:
            raise CertificateError(f"{path}: cannot read: {error.strerror}") from None
        if not data.strip():
            raise CertificateError(f"{path}: is empty")
        if _is_certificate_der(data):
            raise CertificateError(f"{path}: holds a DER certificate; give it in PEM form "
                                   f"(openssl x509 -inform DER -in {path} -out ca.pem)")
        certificates += _certificates_in_text(str(path), data.decode("latin-1"))
    return certificates


def signature_list(der: bytes) -> bytes:
    """One EFI_SIGNATURE_LIST holding the X.509 certificate `der`."""
    signature_size = OWNER_SIZE + len(der)
    header = LIST_HEADER.pack(EFI_CERT_X509_GUID.bytes_le, LIST_HEADER.size + signature_size, 0,
                              signature_size)
    return header + SIGNATURE_OWNER_GUID.bytes_le + der


def signature_list_file(certificates: Sequence[bytes]) -> bytes:
    """The signature list file for the DER certificates, one list each."""
    return b"".join(signature_list(der) for der in certificates)


def parse_signature_list(data: bytes) -> List[bytes]:
    """Split a signature list file into its DER certificates; ValueError when malformed."""
    certificates = []
    offset = 0
    while offset < len(data):
        if len(data) - offset < LIST_HEADER.size:
            raise ValueError(f"truncated list header at offset {offset}")
        sig_type, list_size, header_size, sig_size = LIST_HEADER.unpack_from(data, offset)
        if uuid.UUID(bytes_le=sig_type) != EFI_CERT_X509_GUID:
            raise ValueError(f"list at {offset}: type {uuid.UUID(bytes_le=sig_type)} is not X.509")
        body = list_size - LIST_HEADER.size - header_size
        if sig_size <= OWNER_SIZE or body <= 0 or body % sig_size or offset + list_size > len(data):
            raise ValueError(f"list at {offset}: inconsistent sizes {list_size}/{header_size}/{sig_size}")
        entry = offset + LIST_HEADER.size + header_size
        while entry < offset + list_size:
            certificates.append(data[entry + OWNER_SIZE:entry + sig_size])
            entry += sig_size
        offset += list_size
    return certificates


def der_paths(der_path: Path, count: int) -> List[Path]:
    """Where the DER files go: `der_path` itself for one certificate,
    numbered siblings (OUT-1.der, ...) for several."""
    if count == 1:
        return [der_path]
    return [der_path.with_name(f"{der_path.stem}-{n}{der_path.suffix}") for n in range(1, count + 1)]


def write_atomically(path: Path, data: bytes) -> None:
    """Write `path` through a temporary file beside it, so a failed write
    never leaves a half-written file under the final name."""
    handle, temporary = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent or ".")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        description="Write the server's CA certificate(s) as firmware takes them: the DER file "
                    "setup menus enrol and the signature list OVMF reads from etc/edk2/https/cacerts.")
    parser.add_argument("certificates", nargs="+", type=Path, metavar="CERT.pem")
    parser.add_argument("--der", type=Path, metavar="OUT.der",
                        help="DER certificate file(s) for a setup menu (OUT-1.der, ... for several)")
    parser.add_argument("--siglist", type=Path, metavar="OUT.esl",
                        help="signature list file holding every certificate")
    args = parser.parse_args(argv)
    if args.der is None and args.siglist is None:
        parser.error("nothing to write: give --der OUT.der and/or --siglist OUT.esl")

    try:
        certificates = read_certificates(args.certificates)
        outputs = []
        if args.der is not None:
            outputs += zip(der_paths(args.der, len(certificates)), certificates)
        if args.siglist is not None:
            outputs.append((args.siglist, signature_list_file(certificates)))
        for path, data in outputs:
            write_atomically(path, data)
            print(f"{path}: {len(data)} bytes")
    except CertificateError as error:
        print(f"firmware_ca: error: {error}; nothing written", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"firmware_ca: error: cannot write {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
