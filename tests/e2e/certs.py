#!/usr/bin/env python3
"""Test certificates for the HTTPS server and the firmware's CA list.

Made with the openssl CLI at test time into a build directory (private keys
are never committed). The firmware's TLS client accepts an RSA-2048/SHA-256
chain; it checks the SAN against the URL's host but not the dates.

Files written into the certificate directory:
    ca.pem, ca.key                the CA (CA:TRUE critical, keyCertSign)
    server.pem, server.key        server certificate: EKU serverAuth,
                                  SAN IP:10.0.2.100, DNS:download.test
    badsan.pem, badsan.key        same CA, SAN that does not name 10.0.2.100
    wrong-ca.pem                  a second CA with the SAME subject name as
                                  ca.pem but its own key: a client that
                                  trusts it must refuse server.pem, which
                                  proves the check is by signature, not name
    cacerts.bin                   ca.pem as the firmware's CA list
    wrong-cacerts.bin             wrong-ca.pem as the firmware's CA list

The CA list (QEMU `-fw_cfg name=etc/edk2/https/cacerts,file=cacerts.bin`) is
one EFI_SIGNATURE_LIST per certificate, back to back:
    SignatureType:EFI_GUID (EFI_CERT_X509_GUID) · SignatureListSize:UINT32 ·
    SignatureHeaderSize:UINT32 (0) · SignatureSize:UINT32 (16 + DER length) ·
    SignatureOwner:EFI_GUID · DER certificate

CLI:
    certs.py make DIR        make the files (kept if already there)
    certs.py check FILE      parse a CA list file and print its certificates
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The CA list is made by the same code as the operator's tool.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import firmware_ca  # noqa: E402

GUEST_SERVER_IP = "10.0.2.100"
# The lab network's IPv6 server address (tests/e2e/lab_network.py).
LAB_SERVER_IP6 = "fd77:9::1"
SERVER_DNS_NAME = "download.test"
_CA_SUBJECT = "/O=HTTPS Test/CN=HTTPS Test CA"
_DAYS = "7300"

_OPENSSL_CONFIG = f"""\
[ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused
[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ server_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = IP:{GUEST_SERVER_IP}, IP:{LAB_SERVER_IP6}, DNS:{SERVER_DNS_NAME}
[ badsan_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = IP:10.0.2.99, DNS:elsewhere.test
"""

CERT_FILES = ("ca.pem", "server.pem", "server.key", "badsan.pem", "badsan.key",
              "wrong-ca.pem", "cacerts.bin", "wrong-cacerts.bin")


def _openssl(*args, cwd):
    """Run the openssl CLI quietly; raise with its output on failure."""
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(args)} failed:\n{result.stderr}")


def _make_ca(work, name):
    """Self-signed RSA-2048/SHA-256 CA `name`.pem with key `name`.key."""
    _openssl("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256",
             "-days", _DAYS, "-config", "openssl.cnf", "-extensions", "ca_ext",
             "-subj", _CA_SUBJECT, "-keyout", f"{name}.key", "-out", f"{name}.pem", cwd=work)


def _make_server(work, name, extensions, serial, key_args=("-newkey", "rsa:2048"), days=_DAYS, ca_dir="."):
    """Server certificate `name`.pem (an RSA-2048 key unless `key_args` says
    otherwise) signed by the ca.pem of `ca_dir`."""
    _openssl("req", "-new", *key_args, "-nodes", "-config", "openssl.cnf",
             "-subj", f"/O=HTTPS Test/CN={SERVER_DNS_NAME}",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=work)
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", os.path.join(ca_dir, "ca.pem"),
             "-CAkey", os.path.join(ca_dir, "ca.key"), "-set_serial", str(serial), "-sha256", "-days", days,
             "-extfile", "openssl.cnf", "-extensions", extensions, "-out", f"{name}.pem", cwd=work)


def make_variant_server(directory, name, key_args, days, serial):
    """`name`.pem/.key in `directory`, beside the set make_certs made there: a
    server certificate from its ca.pem with server.pem's names, another key
    or validity.  Made aside and moved in, the certificate last, so its
    presence means both."""
    work = tempfile.mkdtemp(prefix=f".{name}-", dir=directory)
    try:
        with open(os.path.join(work, "openssl.cnf"), "w") as config:
            config.write(_OPENSSL_CONFIG)
        _make_server(work, name, "server_ext", serial, key_args, days, ca_dir=os.path.abspath(directory))
        for part in (f"{name}.key", f"{name}.pem"):
            os.replace(os.path.join(work, part), os.path.join(directory, part))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def pem_to_der(pem_path):
    """DER bytes of the first certificate in a PEM file."""
    return firmware_ca.read_certificates([pem_path])[0]


signature_list = firmware_ca.signature_list
parse_ca_list = firmware_ca.parse_signature_list


def write_ca_list(pem_paths, out_path):
    """Write the firmware CA list for the certificates in `pem_paths`."""
    data = firmware_ca.signature_list_file(firmware_ca.read_certificates(pem_paths))
    with open(out_path, "wb") as out:
        out.write(data)


def make_certs(directory):
    """Make the certificate files in `directory` unless all are there already.

    The files are made in a private temporary directory and moved in one by
    one, so tests running side by side never see a half-written set.
    """
    if all(os.path.exists(os.path.join(directory, name)) for name in CERT_FILES):
        return directory
    os.makedirs(directory, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".certs-", dir=directory)
    try:
        with open(os.path.join(work, "openssl.cnf"), "w") as config:
            config.write(_OPENSSL_CONFIG)
        _make_ca(work, "wrong-ca")
        _make_ca(work, "ca")
        _make_server(work, "server", "server_ext", 1001)
        _make_server(work, "badsan", "badsan_ext", 1002)
        write_ca_list([os.path.join(work, "ca.pem")], os.path.join(work, "cacerts.bin"))
        write_ca_list([os.path.join(work, "wrong-ca.pem")], os.path.join(work, "wrong-cacerts.bin"))
        for name in ("ca.key",) + CERT_FILES:
            os.replace(os.path.join(work, name), os.path.join(directory, name))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return directory


def describe_der(der):
    """One-line subject/issuer text of a DER certificate (openssl)."""
    result = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-subject", "-issuer"],
                            input=der, capture_output=True, check=True)
    return " ".join(result.stdout.decode().split())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("make", help="make the certificate files").add_argument("dir")
    sub.add_parser("check", help="parse a CA list file").add_argument("file")
    args = parser.parse_args(argv)
    if args.command == "make":
        print(make_certs(args.dir))
        return 0
    with open(args.file, "rb") as ca_list:
        data = ca_list.read()
    try:
        certificates = parse_ca_list(data)
    except ValueError as error:
        print(f"{args.file}: {error}", file=sys.stderr)
        return 1
    print(f"{args.file}: {len(data)} bytes, {len(certificates)} certificate(s)")
    for der in certificates:
        print(f"  {len(der)} bytes DER: {describe_der(der)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
