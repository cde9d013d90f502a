#!/usr/bin/env python3
"""Check a download server before the lab day: what this firmware's HTTPS client needs.

    check_server.py HOST [--port N] [--connect ADDR:PORT] [--ca FILE] [--sha256 HEX]
                    [--firmware 2022.11|2025.02|both]
    check_server.py HOST --audit FIRST_PORT --ca FILE [--connect ADDR:PORT]

checks https://HOST/dlzone/netprov/efi_staging/testfile1g.dat, one line per
check, and exits 0 only when all hold (1 when one fails, 2 for bad arguments):

  1. HOST resolves to an IPv4 address (not with --connect, which, like curl's
     --connect-to, reaches ADDR:PORT while checking HOST's name); TCP connects.
  2. The firmware's own ClientHello (a capture of each OVMF generation of
     --firmware, with a fresh random; 2025.02 sends HOST as SNI, 2022.11 no
     SNI) gets a TLS 1.2 ServerHello and a certificate: read as bytes, so
     this machine's OpenSSL and its policy (no DHE, say) play no part; the
     suite picked and the firmware's suites the server takes are named.
  3. The certificate is RSA, its chain verifies against --ca (the CA the
     firmware gets: PEM, DER or the firmware's signature list), its subject
     alternative names hold HOST; its dates are shown (a warning, not a
     failure: the firmware does not check them).
  4. Without SNI the server presents the certificate it has for HOST (an
     SNI-only site works for 2025.02, not for 2022.11).
  5. GET gives 200 with a Content-Length, not chunked, the first byte within
     5 s (the application's time-out).
  6. Range: bytes=N- gives 206, Content-Range bytes N-(L-1)/L and length L-N.
  7. The file's SHA-256 is --sha256 (the digest the image is built with); the
     download's speed is shown.

With --audit the server checked is the TLS audit's (tools/tls_audit.py): one
line per audit port from FIRST_PORT on, each holding when the port presents
exactly its certificate fault (the first, the control, none), as a strict
client verifies it against --ca with the chain the firmware's own ClientHello
gets there; --connect's address (its port is not used) reaches the ports.

Checks 5-7 go in through this machine's OpenSSL with any suite its policy
allows; a server it cannot reach though the firmware can is a warning that
says how to check elsewhere, as is a check without --ca or --sha256.
Every network step has a time-out (--timeout); the download for the digest
shows its progress on stderr and stops after --download-seconds. Header
blocks longer than 64 KiB are refused.
"""

import argparse
import ipaddress
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import firmware_ca  # noqa: E402
import make_names  # noqa: E402
from servercheck import audit_checks, checks, firmware_captures, results  # noqa: E402
from servercheck.audit_ports import check_first_port  # noqa: E402

DEFAULT_PORT = 443
DEFAULT_TIMEOUT = 10.0
DEFAULT_DOWNLOAD_SECONDS = 600.0
_HOST_NAME = re.compile(r"^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)*"
                        r"[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.?$")


def _port(text: str) -> int:
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise ValueError(f"port {text!r} is not a number from 1 to 65535")
    return int(text)


def split_host(text: str):
    """(host, port or None) of HOST as the build takes it: name, IPv4, [IPv6], each with :port."""
    host, port = text, None
    scheme, separator, _ = text.partition("://")
    if separator:
        raise ValueError(f"HOST {text!r}: drop the {scheme}://; HOST is the server's name or IP literal "
                         "alone (optionally :port), the path is fixed")
    if "/" in text:
        raise ValueError(f"HOST {text!r}: drop the path; HOST is the server's name or IP literal alone "
                         "(optionally :port)")
    if text.startswith("["):
        host, bracket, rest = text[1:].partition("]")
        if not bracket or (rest and not rest.startswith(":")):
            raise ValueError(f"HOST {text!r}: an IPv6 literal is written [address] or [address]:port")
        port = _port(rest[1:]) if rest else None
    elif text.count(":") == 1:
        host, port_text = text.split(":")
        port = _port(port_text)
    elif ":" in text:
        raise ValueError(f"HOST {text!r}: write an IPv6 literal in brackets, e.g. [{text}]:443")
    if not host:
        raise ValueError("HOST is empty")
    try:
        ipaddress.ip_address(host)
    except ValueError:
        if text.startswith("[") or not _HOST_NAME.match(host) or host.replace(".", "").isdigit():
            raise ValueError(f"HOST {text!r} is neither a host name nor an IP literal") from None
    return host, port


def split_address(text: str):
    """(address, port) of --connect ADDR:PORT (ADDR may be [IPv6])."""
    host, port = split_host(text)
    if port is None:
        raise ValueError(f"--connect {text!r} needs a port: ADDR:PORT")
    return host, port


def read_ca(path: str, flag: str = "--ca"):
    """DER certificates of a CA file: PEM, DER, or the firmware's signature list (`flag` names it)."""
    try:
        data = Path(path).read_bytes()
    except OSError as error:
        raise ValueError(f"{flag.strip('=')} {path}: cannot read: {error.strerror}") from None
    try:
        firmware_ca.check_certificate_der(data)
        return [data]
    except ValueError:
        pass
    try:
        return firmware_ca.parse_signature_list(data)
    except ValueError:
        pass
    try:
        return firmware_ca.read_certificates([Path(path)])
    except firmware_ca.CertificateError as error:
        raise ValueError(f"{flag.strip('=')} {error}") from None


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds") from None
    if not 0 < value < 1e6:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0 seconds")
    return value


# The make variables of the tool's flags, for errors through `make check-server`.
MAKE_VARIABLES = {"--ca": "CA", "--sha256": "SHA256", "--firmware": "FIRMWARE", "--port": "PORT",
                  "--connect": "CONNECT", "--download-seconds": "DOWNLOAD_SECONDS", "--audit": "AUDIT"}


def parse_arguments(argv):
    parser = make_names.Parser(description=__doc__.splitlines()[0], epilog=__doc__.split("\n\n", 1)[1],
                               formatter_class=argparse.RawDescriptionHelpFormatter,
                               make_variables=MAKE_VARIABLES, argv=sys.argv[1:] if argv is None else argv)
    parser.add_argument("host", metavar="HOST", help="the build's HOST: name or IP literal, may carry :port")
    parser.add_argument("--port", help=f"the server's port (default: HOST's :port, else {DEFAULT_PORT})")
    parser.add_argument("--connect", metavar="ADDR:PORT", help="connect here instead of resolving HOST")
    parser.add_argument("--ca", metavar="FILE", help="the CA certificate the firmware gets (PEM, DER or "
                        "the firmware's signature list)")
    parser.add_argument("--sha256", metavar="HEX", help="the file's SHA-256 the image is built with")
    parser.add_argument("--timeout", type=_positive, default=DEFAULT_TIMEOUT,
                        help=f"seconds for each connection, handshake and read (default {DEFAULT_TIMEOUT:g})")
    parser.add_argument("--download-seconds", type=_positive, default=DEFAULT_DOWNLOAD_SECONDS,
                        help="most seconds the download for the digest may take "
                             f"(default {DEFAULT_DOWNLOAD_SECONDS:g})")
    parser.add_argument("--firmware", choices=firmware_captures.FIRMWARE_CHOICES, default="both",
                        help="the OVMF generation whose ClientHello is sent (default: both)")
    parser.add_argument("--audit", metavar="FIRST_PORT",
                        help="check the TLS audit server's ports from FIRST_PORT on (the image's TLS_AUDIT)")
    args = parser.parse_args(argv)
    names = results.MAKE_NAMES if args.advice_for == "make" else results.TOOL_NAMES
    try:
        host, host_port = split_host(args.host)
        port = _port(args.port) if args.port is not None else None
        if port and host_port and port != host_port:
            raise ValueError(f"HOST {args.host!r} says port {host_port}, --port says {port}")
        port = port or host_port or DEFAULT_PORT
        connect = split_address(args.connect) if args.connect else None
        ca_der = read_ca(args.ca, names.ca) if args.ca else None
        if args.sha256 is not None and not re.fullmatch(r"[0-9A-Fa-f]{64}", args.sha256):
            raise ValueError(f"{names.sha256.strip('=')} must be 64 hex digits; got {args.sha256!r} "
                             f"({len(args.sha256)} characters)")
        firmwares, missing = firmware_captures.load(args.firmware)
        audit = check_first_port(args.audit) if args.audit is not None else None
        if audit is not None and ca_der is None:
            raise ValueError(f"--audit needs {names.ca.strip('=')}: the CA certificate the firmware gets, "
                             "to verify each port's certificate against")
    except ValueError as error:
        parser.error(str(error))
    host_header = f"[{host}]" if ":" in host else host
    host_header += f":{port}" if port != DEFAULT_PORT else ""
    target = results.Target(host=host, port=port, host_header=host_header, connect=connect, ca_name=args.ca,
                            ca_der=ca_der, sha256=args.sha256.lower() if args.sha256 else None,
                            timeout=args.timeout, download_seconds=args.download_seconds,
                            firmwares=firmwares, names=names, progress=sys.stderr)
    return target, missing, audit


def summary(found) -> str:
    """The last line: what fails, what could not be checked here, or that all holds."""
    failed = [str(result.number) for result in found if not result.holds]
    unchecked = [str(result.number) for result in found if result.unchecked]
    later = f"; not checked here: {', '.join(unchecked)} (see their lines)" if unchecked else ""
    if failed:
        return (f"{len(failed)} of {len(found)} checks fail ({', '.join(failed)}): the firmware's download "
                f"would fail on this server{later}")
    if unchecked:
        return (f"no check fails, but {len(unchecked)} of {len(found)} could not be checked here "
                f"({', '.join(unchecked)}): see their lines for how to check them")
    return f"all {len(found)} checks hold"


def main(argv=None) -> int:
    target, missing, audit = parse_arguments(argv)
    if audit is not None:
        return audit_main(target, audit)
    judged = " and ".join(firmware.name for firmware in target.firmwares)
    print(f"Checking https://{target.host_header}{results.URL_PATH}"
          + (f" at {target.connect[0]}:{target.connect[1]}" if target.connect else "")
          + f" for OVMF {judged}", flush=True)
    if missing:
        print(f"[warn] no ClientHello capture of OVMF {', '.join(missing)} in this clone: not judged for it",
              flush=True)
    found = []
    try:
        for result in checks.run_checks(target):
            print(f"[{result.status:^4}] {result.number}. {result.title}: {result.text}", flush=True)
            found.append(result)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    print(summary(found))
    return 0 if all(result.holds for result in found) else 1


def audit_main(target, first_port) -> int:
    """--audit: one line per audit port; 0 when every port presents exactly its fault."""
    where = target.connect[0] if target.connect else target.host
    print(f"Checking the TLS audit of {target.host} on ports {first_port}-"
          f"{first_port + len(audit_checks.AUDIT_PORTS) - 1} at {where}", flush=True)
    found = []
    try:
        for result in audit_checks.run_audit_checks(target, first_port):
            print(f"[{result.status:^4}] {result.number}. {result.title}: {result.text}", flush=True)
            found.append(result)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    failed = [str(result.number) for result in found if not result.holds]
    if failed:
        print(f"{len(failed)} of {len(found)} audit ports are wrong ({', '.join(failed)}): "
              "the audit would not say what it claims there")
        return 1
    print(f"all {len(found)} audit ports present exactly their fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
