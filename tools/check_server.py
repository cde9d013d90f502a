#!/usr/bin/env python3
"""Check a download server before the lab day: what this firmware's HTTPS client needs.

    check_server.py HOST [--port N] [--connect ADDR:PORT] [--ca FILE] [--sha256 HEX]

checks https://HOST/dlzone/netprov/efi_staging/testfile1g.dat, one line per
check, and exits 0 only when all hold (1 when one fails, 2 for bad arguments):

  1. HOST resolves to an IPv4 address (not with --connect, which, like curl's
     --connect-to, reaches ADDR:PORT while checking HOST's name); TCP connects.
  2. TLS 1.2 works with a suite the firmware offers, without SNI (the table of
     the firmware's suites comes from a ClientHello OVMF sent); the suites the
     server takes are named.
  3. The certificate is RSA, its chain verifies against --ca (the CA the
     firmware gets: PEM, DER or the firmware's signature list), its subject
     alternative names hold HOST; its dates are shown (a warning, not a
     failure: the firmware does not check them).
  4. Without SNI the server presents the certificate it has for HOST.
  5. GET gives 200 with a Content-Length, not chunked, the first byte within
     5 s (the application's time-out).
  6. Range: bytes=N- gives 206, Content-Range bytes N-(L-1)/L and length L-N.
  7. The file's SHA-256 is --sha256 (the digest the image is built with); the
     download's speed is shown.

Every network step has a time-out (--timeout); the download for the digest
stops after --download-seconds. Header blocks longer than 64 KiB are refused.
"""

import argparse
import ipaddress
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import firmware_ca  # noqa: E402
from servercheck import checks  # noqa: E402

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


def read_ca(path: str):
    """DER certificates of a CA file: PEM, DER, or the firmware's signature list."""
    try:
        data = Path(path).read_bytes()
    except OSError as error:
        raise ValueError(f"--ca {path}: cannot read: {error.strerror}") from None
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
        raise ValueError(f"--ca {error}") from None


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of seconds") from None
    if not 0 < value < 1e6:
        raise argparse.ArgumentTypeError(f"{text!r} must be more than 0 seconds")
    return value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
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
    args = parser.parse_args(argv)
    try:
        host, host_port = split_host(args.host)
        port = _port(args.port) if args.port is not None else None
        if port and host_port and port != host_port:
            raise ValueError(f"HOST {args.host!r} says port {host_port}, --port says {port}")
        port = port or host_port or DEFAULT_PORT
        connect = split_address(args.connect) if args.connect else None
        ca_der = read_ca(args.ca) if args.ca else None
        if args.sha256 is not None and not re.fullmatch(r"[0-9A-Fa-f]{64}", args.sha256):
            raise ValueError(f"--sha256 must be 64 hex digits; got {args.sha256!r} ({len(args.sha256)} characters)")
    except ValueError as error:
        parser.error(str(error))
    host_header = f"[{host}]" if ":" in host else host
    host_header += f":{port}" if port != DEFAULT_PORT else ""
    return checks.Target(host=host, port=port, host_header=host_header, connect=connect, ca_name=args.ca,
                         ca_der=ca_der, sha256=args.sha256.lower() if args.sha256 else None,
                         timeout=args.timeout, download_seconds=args.download_seconds)


def main(argv=None) -> int:
    target = parse_arguments(argv)
    print(f"Checking https://{target.host_header}{checks.URL_PATH}"
          + (f" at {target.connect[0]}:{target.connect[1]}" if target.connect else ""), flush=True)
    failed = []
    try:
        for result in checks.run_checks(target):
            print(f"[{result.status:^4}] {result.number}. {result.title}: {result.text}", flush=True)
            if not result.holds:
                failed.append(str(result.number))
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    if failed:
        print(f"{len(failed)} of {len(checks.CHECKS)} checks fail ({', '.join(failed)}): "
              "the firmware's download would fail on this server")
        return 1
    print(f"all {len(checks.CHECKS)} checks hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
