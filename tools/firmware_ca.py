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

Every input and output is checked before anything is written: a file that
is empty, holds a private key, holds no certificate or a damaged one, and
an output that is a folder, lies in a missing folder, is given twice or is
one of the inputs stop the tool with a message naming it, and no output
file is made. A PEM file may hold several certificates (a chain); each
becomes one entry. A certificate given twice is written once with a
warning on stderr; an expired one and one that is no CA (a server's own
certificate) get one too and are written all the same. The files get the
usual mode (0644 under umask 022).

The functions are also the test harness's: `read_certificates`,
`signature_list`, `signature_list_file`, `parse_signature_list`.
"""

import argparse
import base64
import binascii
import dataclasses
import datetime
import re
import struct
import sys
import uuid
from pathlib import Path
from typing import List, Sequence, Tuple

import output_files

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


def _der_children(data: bytes, start: int, end: int) -> List[Tuple[int, int, int]]:
    """(tag, start, end) of each DER element between `start` and `end`."""
    children = []
    while start < end:
        child = _der_element(data, start)
        if child[2] > end:
            raise ValueError("element runs past its parent")
        children.append(child)
        start = child[2]
    return children


def check_certificate_der(der: bytes) -> None:
    """Raise ValueError unless `der` has the shape of an X.509 certificate:
    SEQUENCE { SEQUENCE tbsCertificate, SEQUENCE signatureAlgorithm,
    BIT STRING signature } and nothing after it."""
    tag, start, end = _der_element(der, 0)
    if tag != 0x30 or end != len(der):
        raise ValueError("not one DER SEQUENCE")
    if [child[0] for child in _der_children(der, start, end)] != [0x30, 0x30, 0x03]:
        raise ValueError("not the three parts of a certificate")


@dataclasses.dataclass
class Certificate:
    """One certificate of the input: where it came from and what the
    warnings look at."""
    where: str                    # "ca.pem", or "chain.pem certificate 2"
    der: bytes
    not_after: datetime.datetime
    is_ca: bool


_BASIC_CONSTRAINTS_OID = bytes.fromhex("551d13")     # 2.5.29.19


def _der_time(data: bytes, tag: int) -> datetime.datetime:
    """A UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSSZ), in UTC."""
    text = data.decode("ascii")
    if tag == 0x17:
        year = int(text[:2])
        text = str(year + (2000 if year < 50 else 1900)) + text[2:]
    elif tag != 0x18:
        raise ValueError("validity is no time")
    return datetime.datetime.strptime(text, "%Y%m%d%H%M%SZ").replace(tzinfo=datetime.timezone.utc)


def _is_ca(der: bytes, extensions: Tuple[int, int, int]) -> bool:
    """Whether the [3] extensions hold basicConstraints with cA TRUE."""
    _, start, end = _der_element(der, extensions[1])
    for _, ext_start, ext_end in _der_children(der, start, end):
        parts = _der_children(der, ext_start, ext_end)
        if parts[0][0] != 0x06 or der[parts[0][1]:parts[0][2]] != _BASIC_CONSTRAINTS_OID:
            continue
        value = parts[-1]                       # OCTET STRING holding SEQUENCE { cA, pathLen }
        _, seq_start, seq_end = _der_element(der, value[1])
        fields = _der_children(der, seq_start, seq_end)
        return bool(fields) and fields[0][0] == 0x01 and der[fields[0][1]:fields[0][2]] != b"\0"
    return False


def certificate_facts(where: str, der: bytes) -> Certificate:
    """The `Certificate` of a checked DER certificate; ValueError when its
    validity or extensions cannot be read."""
    _, start, end = _der_element(der, 0)
    tbs = _der_children(der, start, end)[0]
    fields = _der_children(der, tbs[1], tbs[2])
    if fields and fields[0][0] == 0xA0:          # explicit version
        fields = fields[1:]
    if len(fields) < 6:
        raise ValueError("too few fields")
    validity = _der_children(der, fields[3][1], fields[3][2])
    if len(validity) != 2:
        raise ValueError("validity is not two times")
    tag, time_start, time_end = validity[1]
    not_after = _der_time(der[time_start:time_end], tag)
    extensions = next((field for field in fields[6:] if field[0] == 0xA3), None)
    return Certificate(where, der, not_after, extensions is not None and _is_ca(der, extensions))


def certificate_warnings(certificates: Sequence[Certificate], now: datetime.datetime) -> List[str]:
    """What is likely a mistake but not certainly one: a certificate given
    twice, an expired one, one that is no CA."""
    warnings = []
    first = {}
    for certificate in certificates:
        if certificate.der in first:
            earlier = first[certificate.der]
            same = "given twice" if earlier == certificate.where else f"the same certificate as {earlier}"
            warnings.append(f"{certificate.where}: {same}; written once")
            continue
        first[certificate.der] = certificate.where
        if certificate.not_after < now:
            warnings.append(f"{certificate.where}: expired on {certificate.not_after:%Y-%m-%d}; firmware "
                            "refuses every server it vouches for")
        if not certificate.is_ca:
            warnings.append(f"{certificate.where}: is no CA certificate (no basicConstraints CA:TRUE); "
                            "give the CA that signed the server's certificate, not the server's own")
    return warnings


def distinct(certificates: Sequence[Certificate]) -> List[Certificate]:
    """The certificates without repeats, in the order first given."""
    kept = {}
    for certificate in certificates:
        kept.setdefault(certificate.der, certificate)
    return list(kept.values())


def _is_certificate_der(data: bytes) -> bool:
    try:
        check_certificate_der(data)
    except ValueError:
        return False
    return True


def _certificates_in_text(name: str, text: str) -> List[Certificate]:
    """The certificates of the PEM text of file `name`."""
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
            where = f"{name} certificate {number}" if len(blocks) > 1 else name
            certificates.append(certificate_facts(where, der))
        except (binascii.Error, ValueError, IndexError) as error:
            raise CertificateError(f"{name}: certificate {number} is damaged ({error})") from None
    return certificates


def read_certificates(paths: Sequence[Path]) -> List[bytes]:
    """DER bytes of every certificate in the PEM files, in order."""
    return [certificate.der for certificate in read_certificate_files(paths)]


def read_certificate_files(paths: Sequence[Path]) -> List[Certificate]:
    """Every certificate in the PEM files, in order."""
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


def write_all(outputs: Sequence[Tuple[Path, bytes]]) -> None:
    """Write every (path, data); when one fails, remove those written
    before it, so that either all outputs are new or none is."""
    written = []
    try:
        for path, data in outputs:
            output_files.write_file(path, data)
            written.append(path)
    except output_files.OutputError:
        for path in written:
            path.unlink(missing_ok=True)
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
        certificates = read_certificate_files(args.certificates)
        for warning in certificate_warnings(certificates, datetime.datetime.now(datetime.timezone.utc)):
            print(f"firmware_ca: warning: {warning}", file=sys.stderr)
        ders = [certificate.der for certificate in distinct(certificates)]
        outputs = []
        if args.der is not None:
            outputs += zip(der_paths(args.der, len(ders)), ders)
        if args.siglist is not None:
            outputs.append((args.siglist, signature_list_file(ders)))
        output_files.check_outputs([path for path, _ in outputs], args.certificates)
        write_all(outputs)
    except (CertificateError, output_files.OutputError) as error:
        print(f"firmware_ca: error: {error}; nothing written", file=sys.stderr)
        return 1
    for path, data in outputs:
        print(f"{path}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
