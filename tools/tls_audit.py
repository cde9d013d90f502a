#!/usr/bin/env python3
"""The server side of the firmware's TLS audit: one port per certificate fault.

    tls_audit.py make  --host HOST --first-port P --out DIR [--ca ca.pem --ca-key ca.key] [--listen ADDR]
    tls_audit.py serve (the same)        make, then run nginx in the foreground until Ctrl-C

An audit image (make efi ... TLS_AUDIT=P) asks https://HOST:P/ and the nine
ports after it once each.  Behind port P the server presents a good
certificate (the control), behind each later port a certificate with
exactly one fault, in this order: expired; not yet valid; issued for another
name; from a CA the firmware was not given (a self-signed chain whose CA
has the same name as the real one); a leaf signed by a certificate that is
no CA (basicConstraints CA:FALSE, served in the chain); a 1024-bit RSA key;
a SHA-1 signature; a signature that does not verify; a certificate for
clients only (extendedKeyUsage clientAuth).  All are RSA, signed by the
lab's CA (--ca with its key --ca-key) or by a CA made here (DIR/ca.pem,
which the firmware must then be given as well).

DIR gets ca.pem, one <fault>.pem (the chain served) and <fault>.key per
port, ports.json (port, fault, name) and nginx.conf: one server block per
port on ADDR (default 127.0.0.1), TLS 1.2 and 1.3 with the same ciphers
everywhere (security level 0, so nginx loads the weak key and the SHA-1
certificate), each answering "200 TLS audit: <name>".  Check the ports from
outside before the lab day: make check-server HOST=... CA=... AUDIT=P.

Exit status 0, 1 when a step fails (openssl, nginx), 2 for bad arguments.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_names  # noqa: E402
from check_server import split_host  # noqa: E402
from servercheck.audit_ports import AUDIT_PORTS, check_first_port  # noqa: E402

NGINX = "/usr/sbin/nginx"
CA_SUBJECT = "/O=HTTPS Test/CN=HTTPS Test audit CA"
# Validity of the certificates that are not time-bound: from a day ago, two years.
DAYS = 730
OTHER_NAMES = "DNS:another-host.invalid, IP:192.0.2.1"


class AuditError(Exception):
    """A step of making or serving the audit failed; the text says which."""


_OPENSSL_CONFIG = """\
[ ca ]
default_ca = audit_ca
[ audit_ca ]
dir = {work}
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
policy = anything
unique_subject = no
copy_extensions = none
email_in_dn = no
[ anything ]
organizationName = optional
commonName = supplied
[ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused
[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ server ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {names}
[ other_name ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {other_names}
[ client_only ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = {names}
[ non_ca_issuer ]
basicConstraints = critical, CA:FALSE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def openssl(*args, cwd, stdin=None):
    """Run the openssl CLI; AuditError with its message when it fails."""
    try:
        result = subprocess.run(["openssl", *args], cwd=cwd, input=stdin, capture_output=True, timeout=120)
    except OSError as error:
        raise AuditError(f"cannot run openssl: {error.strerror}") from None
    if result.returncode != 0:
        raise AuditError(f"openssl {args[0]} failed: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def san_of(host):
    """The subjectAltName value that names HOST (an IP literal as IP, a name as DNS)."""
    import ipaddress
    try:
        ipaddress.ip_address(host)
        return f"IP:{host}"
    except ValueError:
        return f"DNS:{host}"


class Maker:
    """Makes the CA (or takes the lab's), the certificates and keys in a private work directory."""

    def __init__(self, work, host, ca_pem=None, ca_key=None):
        self.work = Path(work)
        (self.work / "issued").mkdir()
        (self.work / "index.txt").write_text("")
        (self.work / "serial").write_text("1000\n")
        (self.work / "openssl.cnf").write_text(_OPENSSL_CONFIG.format(
            work=self.work, names=san_of(host), other_names=OTHER_NAMES))
        if ca_pem:
            shutil.copyfile(ca_pem, self.work / "ca.pem")
            shutil.copyfile(ca_key, self.work / "ca.key")
            self.check_lab_ca()
        else:
            self.self_signed_ca("ca")

    def run(self, *args):
        return openssl(*args, cwd=self.work)

    def self_signed_ca(self, name, subject=CA_SUBJECT):
        """A self-signed RSA-2048/SHA-256 CA `name`.pem with its key."""
        self.run("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", str(DAYS * 5),
                 "-config", "openssl.cnf", "-extensions", "ca_ext", "-subj", subject,
                 "-keyout", f"{name}.key", "-out", f"{name}.pem")

    def check_lab_ca(self):
        """The lab's CA must be a CA and its key must be the key of that certificate."""
        text = self.run("x509", "-in", "ca.pem", "-noout", "-text").decode(errors="replace")
        if "CA:TRUE" not in text:
            raise AuditError("--ca is not a CA certificate (no basicConstraints CA:TRUE)")
        certificate_key = self.run("x509", "-in", "ca.pem", "-noout", "-pubkey")
        private_key = self.run("pkey", "-in", "ca.key", "-pubout")
        if certificate_key != private_key:
            raise AuditError("--ca-key is not the key of --ca")

    def subject(self, ca_name="ca"):
        """The subject of `ca_name`.pem in the form -subj takes."""
        line = self.run("x509", "-in", f"{ca_name}.pem", "-noout", "-subject", "-nameopt", "compat")
        return line.decode().strip().removeprefix("subject=").strip()

    def leaf(self, name, *, bits=2048, md="sha256", extensions="server", dates=None, ca="ca"):
        """`name`.pem, a leaf with its own key signed by `ca`.pem."""
        self.run("req", "-new", "-newkey", f"rsa:{bits}", "-nodes", "-config", "openssl.cnf",
                 "-subj", f"/O=HTTPS Test/CN=TLS audit {name}", "-keyout", f"{name}.key", "-out", f"{name}.csr")
        start, end = dates or self.default_dates()
        self.run("ca", "-batch", "-notext", "-config", "openssl.cnf", "-cert", f"{ca}.pem", "-keyfile", f"{ca}.key",
                 "-md", md, "-extensions", extensions, "-startdate", start, "-enddate", end,
                 "-in", f"{name}.csr", "-out", f"{name}.pem")

    def default_dates(self):
        """From a day ago for DAYS days, as openssl ca takes them."""
        import datetime
        now = datetime.datetime.now(datetime.timezone.utc)
        start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=DAYS)
        return start.strftime("%Y%m%d%H%M%SZ"), end.strftime("%Y%m%d%H%M%SZ")

    def forge(self, name):
        """Flip one bit of the signature of `name`.pem: the last byte of its DER is the signature's."""
        der = bytearray(self.run("x509", "-in", f"{name}.pem", "-outform", "DER"))
        der[-1] ^= 0x01
        body = base64.encodebytes(bytes(der)).decode().replace("\n", "")
        lines = [body[at:at + 64] for at in range(0, len(body), 64)]
        (self.work / f"{name}.pem").write_text("-----BEGIN CERTIFICATE-----\n" + "\n".join(lines)
                                               + "\n-----END CERTIFICATE-----\n")

    def chain(self, name, *parts):
        """Append the certificates `parts` to `name`.pem: the chain the server sends."""
        with open(self.work / f"{name}.pem", "a") as chain:
            for part in parts:
                chain.write((self.work / f"{part}.pem").read_text())


def make_certificates(maker):
    """Every port's chain and key, in AUDIT_PORTS order; the recipe of each fault."""
    dates = {port.key: port.dates for port in AUDIT_PORTS}
    maker.leaf("control")
    maker.leaf("expired", dates=dates["expired"])
    maker.leaf("not-yet-valid", dates=dates["not-yet-valid"])
    maker.leaf("other-name", extensions="other_name")
    # The unknown CA carries the real CA's name: only its key tells them apart.
    maker.self_signed_ca("unknown-ca-root", subject=maker.subject())
    maker.leaf("unknown-ca", ca="unknown-ca-root")
    maker.chain("unknown-ca", "unknown-ca-root")
    maker.leaf("non-ca-issuer-parent", extensions="non_ca_issuer")
    maker.leaf("non-ca-issuer", ca="non-ca-issuer-parent")
    maker.chain("non-ca-issuer", "non-ca-issuer-parent")
    maker.leaf("rsa-1024", bits=1024)
    maker.leaf("sha1", md="sha1")
    maker.leaf("forged-signature")
    maker.forge("forged-signature")
    maker.leaf("client-only", extensions="client_only")


def nginx_config(out, listen, first_port):
    """nginx.conf of the audit: one default server block per port, all alike but their certificate."""
    user = "user root;\n" if os.geteuid() == 0 else ""
    blocks = []
    for index, port in enumerate(AUDIT_PORTS):
        blocks.append(f"""\
    server {{
        listen {listen}:{first_port + index} ssl default_server;
        server_name _;
        ssl_certificate {out}/{port.key}.pem;
        ssl_certificate_key {out}/{port.key}.key;
        location / {{
            add_header X-TLS-Audit "{port.key}" always;
            return 200 "TLS audit: {port.name}\\n";
        }}
    }}
""")
    return f"""\
# Generated by tools/tls_audit.py: the firmware's TLS audit, ports {first_port}-{first_port + len(AUDIT_PORTS) - 1}.
{user}daemon off;
worker_processes 1;
pid {out}/nginx.pid;
error_log {out}/logs/error.log info;
events {{ worker_connections 64; }}
http {{
    log_format audit '$remote_addr [$time_local] port $server_port "$request" $status $ssl_protocol $ssl_cipher';
    access_log {out}/logs/access.log audit;
    client_body_temp_path {out}/temp/body;
    proxy_temp_path {out}/temp/proxy;
    fastcgi_temp_path {out}/temp/fastcgi;
    uwsgi_temp_path {out}/temp/uwsgi;
    scgi_temp_path {out}/temp/scgi;
    default_type text/plain;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers DEFAULT:@SECLEVEL=0;
{"".join(blocks)}}}
"""


def make_audit(out, host, first_port, ca_pem=None, ca_key=None, listen="127.0.0.1"):
    """Write everything of the audit server into `out`; return the ports as (port, key, name)."""
    out = Path(out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    for sub in ("logs", "temp"):
        (out / sub).mkdir(exist_ok=True)
    work = tempfile.mkdtemp(prefix=".tls-audit-", dir=out)
    try:
        maker = Maker(work, host, ca_pem, ca_key)
        make_certificates(maker)
        files = ["ca.pem"] + [f"{port.key}.{kind}" for port in AUDIT_PORTS for kind in ("pem", "key")]
        for name in files:
            os.replace(os.path.join(work, name), out / name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ports = [{"port": first_port + index, "fault": port.key, "name": port.name}
             for index, port in enumerate(AUDIT_PORTS)]
    (out / "ports.json").write_text(json.dumps({"host": host, "listen": listen, "ports": ports}, indent=2) + "\n")
    (out / "nginx.conf").write_text(nginx_config(out, listen, first_port))
    return ports


def test_config(out):
    """nginx -t on the written configuration; AuditError with nginx's words when it fails."""
    result = subprocess.run([NGINX, "-t", "-p", f"{out}/", "-c", f"{out}/nginx.conf", "-e", f"{out}/logs/error.log"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AuditError(f"nginx refuses the configuration:\n{result.stderr.strip()}")


def start(out, **popen):
    """Start nginx on the configuration in `out` (in the foreground of its own process); its Popen."""
    test_config(out)
    return subprocess.Popen([NGINX, "-p", f"{out}/", "-c", f"{out}/nginx.conf", "-e", f"{out}/logs/error.log"],
                            stdin=subprocess.DEVNULL, **popen)


def stop(process):
    """Stop an nginx that `start` started, and reap it."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _interrupt(*_):
    """SIGTERM ends the server as Ctrl-C does."""
    raise KeyboardInterrupt


def serve(out):
    """Run nginx on the configuration until Ctrl-C (or SIGTERM)."""
    process = start(out)
    signal.signal(signal.SIGTERM, _interrupt)
    try:
        return process.wait()
    except KeyboardInterrupt:
        stop(process)
        return 0


# The make variables of the flags, for errors through `make audit-server`.
MAKE_VARIABLES = {"--host": "HOST", "--first-port": "AUDIT", "--ca-key": "CA_KEY", "--ca": "CA", "--listen": "LISTEN"}


def parse_arguments(argv):
    parser = make_names.Parser(description=__doc__.splitlines()[0], epilog=__doc__.split("\n\n", 1)[1],
                               formatter_class=argparse.RawDescriptionHelpFormatter,
                               make_variables=MAKE_VARIABLES, argv=sys.argv[1:] if argv is None else argv)
    parser.add_argument("command", choices=("make", "serve"))
    parser.add_argument("--host", required=True, help="the image's HOST (name or IP literal; a :port is ignored)")
    parser.add_argument("--first-port", required=True, help="the image's TLS_AUDIT: the first audit port")
    parser.add_argument("--out", required=True, type=Path, help="directory for certificates, keys and nginx.conf")
    parser.add_argument("--ca", help="the lab's CA certificate (PEM) that signs the certificates")
    parser.add_argument("--ca-key", help="the key of --ca (PEM, without passphrase)")
    parser.add_argument("--listen", default="127.0.0.1", help="the address nginx listens on (default 127.0.0.1)")
    args = parser.parse_args(argv)
    try:
        args.host = split_host(args.host)[0]
        args.first_port = check_first_port(args.first_port)
        if bool(args.ca) != bool(args.ca_key):
            raise ValueError("--ca and --ca-key go together: the CA certificate and its key")
        for option, path in (("--ca", args.ca), ("--ca-key", args.ca_key)):
            if path and not os.path.isfile(path):
                raise ValueError(f"{option} {path}: no such file")
        split_host(args.listen)
    except ValueError as error:
        parser.error(str(error))
    return args


def main(argv=None) -> int:
    args = parse_arguments(argv)
    try:
        ports = make_audit(args.out, args.host, args.first_port, args.ca, args.ca_key, args.listen)
        for port in ports:
            print(f"port {port['port']}: {port['name']}")
        print(f"certificates and nginx.conf in {args.out.resolve()}"
              + ("" if args.ca else f"; give the firmware {args.out.resolve()}/ca.pem as well"))
        if args.command == "serve":
            print(f"serving on {args.listen}, ports {ports[0]['port']}-{ports[-1]['port']} (Ctrl-C ends)", flush=True)
            return serve(args.out.resolve())
        test_config(args.out.resolve())
    except AuditError as error:
        print(f"tls_audit.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
