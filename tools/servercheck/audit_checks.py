"""check_server.py --audit: every port of a TLS audit server presents exactly its fault.

Nothing of how tools/tls_audit.py made the certificates is trusted: each port
is asked with the firmware's own ClientHello (so the firmware would reach it
and get to the certificate at all), and the chain it sends is verified the
way a strict client verifies it, with `openssl verify` against the CA the
firmware gets, HOST's name, the TLS server purpose and security level 2.
A port passes when that verification reports its fault and nothing else,
and when a second verification that forgives only that fault succeeds (for
the faults after which OpenSSL stops looking).
"""

import re
import socket
import subprocess
import tempfile
from pathlib import Path
from typing import List, NamedTuple, Optional, Tuple

from . import raw_tls
from .audit_ports import AUDIT_PORTS
from .results import FAILED, HELD, Result

_ERROR_LINE = re.compile(r"^error (\d+) at (\d+) depth lookup: ?(.*)$", re.M)
_NAME_MISMATCH = ("IP address mismatch", "hostname mismatch")


class Fault(NamedTuple):
    """What strict verification reports for a port's certificate, and how to forgive only that."""
    errors: Tuple[Tuple[str, int], ...]   # (message, depth) that must be reported, and nothing else
    forgive: Optional[str] = None         # the second verification: "time", "name", "level1", "level0",
                                          # "purpose", "own-root", "leaf-as-anchor"; None: the first says all


# By port key; "control" must verify.  A name mismatch reads "IP address
# mismatch" for an IP literal, "hostname mismatch" for a name.
EXPECTED = {
    "control": Fault(()),
    "expired": Fault((("certificate has expired", 0),), "time"),
    "not-yet-valid": Fault((("certificate is not yet valid", 0),), "time"),
    "other-name": Fault((("name mismatch", 0),), "name"),
    "unknown-ca": Fault((("issuer", 1),), "own-root"),
    "non-ca-issuer": Fault((("invalid CA certificate", 1), ("unsuitable certificate purpose", 1))),
    "rsa-1024": Fault((("EE certificate key too weak", 0),), "level1"),
    "sha1": Fault((("CA signature digest algorithm too weak", 0),), "level0"),
    "forged-signature": Fault((("certificate signature failure", 0),), "leaf-as-anchor"),
    "client-only": Fault((("unsuitable certificate purpose", 0),), "purpose"),
}
# Messages of an unknown issuer: the self-signed root sent along, or none sent.
_UNKNOWN_ISSUER = ("self-signed certificate in certificate chain", "self signed certificate in certificate chain",
                   "unable to get local issuer certificate", "unable to get issuer certificate")


class Verification(NamedTuple):
    ok: bool
    errors: List[Tuple[str, int]]        # (message, depth) in the order reported
    text: str                            # openssl's own words when it could not run


def _pem(der: bytes) -> str:
    result = subprocess.run(["openssl", "x509", "-inform", "DER"], input=der, capture_output=True, timeout=30)
    return result.stdout.decode()


def verify(chain: List[bytes], ca_der: List[bytes], host: str, options=(), anchors=None) -> Verification:
    """`openssl verify` of the served chain (leaf first): trusted `anchors` (default the firmware's
    CA), HOST's name, server purpose, level 2, unless `options` says otherwise."""
    with tempfile.TemporaryDirectory(prefix="audit-verify-") as work:
        work = Path(work)
        (work / "leaf.pem").write_text(_pem(chain[0]))
        (work / "untrusted.pem").write_text("".join(_pem(der) for der in chain[1:]))
        (work / "trusted.pem").write_text("".join(_pem(der) for der in (anchors or ca_der)))
        name = ["-verify_ip" if re.fullmatch(r"[0-9.]+|.*:.*", host) else "-verify_hostname", host]
        args = {"purpose": ["-purpose", "sslserver"], "name": name, "level": ["-auth_level", "2"]}
        for option in options:
            if option == "no-name":
                args.pop("name")
            elif option == "no-purpose":
                args.pop("purpose")
            elif option.startswith("level"):
                args["level"] = ["-auth_level", option[5:]]
        command = ["openssl", "verify", "-CAfile", str(work / "trusted.pem")]
        if chain[1:]:
            command += ["-untrusted", str(work / "untrusted.pem")]
        command += [part for value in args.values() for part in value] + list(
            option for option in options if option.startswith("-")) + [str(work / "leaf.pem")]
        result = subprocess.run(command, capture_output=True, text=True, timeout=30)
    output = (result.stdout + result.stderr).strip()
    errors = [(message.strip(), int(depth)) for _, depth, message in _ERROR_LINE.findall(output)]
    last = output.splitlines()[-1] if output else ""
    return Verification(result.returncode == 0 and not errors, errors, last)


def _matches(expected: Tuple[str, int], found: Tuple[str, int]) -> bool:
    message, depth = expected
    if depth != found[1]:
        return False
    if message == "name mismatch":
        return found[0] in _NAME_MISMATCH
    if message == "issuer":
        return found[0] in _UNKNOWN_ISSUER
    return found[0] == message


def _errors_text(errors) -> str:
    return "; ".join(f"{message} (depth {depth})" for message, depth in errors) or "none"


def _forgiving(fault: Fault, chain, ca_der, host) -> Tuple[Optional[Verification], str]:
    """The second verification, forgiving only the port's fault; (None, why) when it cannot be made."""
    options = {"time": ["-no_check_time"], "name": ["no-name"], "level1": ["level1"], "level0": ["level0"],
               "purpose": ["no-purpose"]}
    if fault.forgive in options:
        return verify(chain, ca_der, host, options[fault.forgive]), ""
    if fault.forgive == "leaf-as-anchor":
        return verify(chain[:1], ca_der, host, ["-partial_chain"], anchors=chain[:1]), ""
    root = chain[-1]
    if len(chain) < 2:
        return None, "the port sends no CA of its own along with its certificate"
    if root in ca_der or _public_key(root) in {_public_key(der) for der in ca_der}:
        return None, "the CA it sends is the firmware's own CA, not an unknown one"
    return verify(chain, ca_der, host, anchors=[root]), ""


def _public_key(der: bytes) -> bytes:
    result = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-pubkey"], input=der,
                            capture_output=True, timeout=30)
    return result.stdout


def _dates(der: bytes) -> Tuple[str, str]:
    result = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-startdate", "-enddate",
                             "-dateopt", "iso_8601"], input=der, capture_output=True, timeout=30)
    found = dict(line.split("=", 1) for line in result.stdout.decode().splitlines() if "=" in line)
    return found.get("notBefore", ""), found.get("notAfter", "")


def _iso(openssl_date: str) -> str:
    """"20200101000000Z" as "2020-01-01 00:00:00Z", as openssl -dateopt iso_8601 shows it."""
    d = openssl_date
    return f"{d[0:4]}-{d[4:6]}-{d[6:8]} {d[8:10]}:{d[10:12]}:{d[12:14]}Z"


def judge_port(key: str, chain: List[bytes], ca_der: List[bytes], host: str) -> Tuple[str, str]:
    """(status, text) of one port whose server sent `chain`, for the fault `key`."""
    fault = EXPECTED[key]
    strict = verify(chain, ca_der, host)
    if not fault.errors:
        if strict.ok:
            return HELD, "verifies against the CA, names the host: a good certificate"
        return FAILED, f"the control must verify but does not: {_errors_text(strict.errors) or strict.text}"
    if strict.ok:
        return FAILED, "verifies as a good certificate: it presents no fault at all"
    missing = [want for want in fault.errors if not any(_matches(want, got) for got in strict.errors)]
    extra = [got for got in strict.errors if not any(_matches(want, got) for want in fault.errors)]
    if missing or extra:
        return FAILED, f"presents another fault: a strict client reports {_errors_text(strict.errors)}"
    text = f"a strict client reports {_errors_text(strict.errors)}"
    if fault.forgive:
        second, why = _forgiving(fault, chain, ca_der, host)
        if second is None:
            return FAILED, f"{text}, but {why}"
        if not second.ok:
            return FAILED, (f"{text}, and more: with that forgiven it still reports "
                            f"{_errors_text(second.errors) or second.text}")
        text += ", and nothing else"
    dates = next(port.dates for port in AUDIT_PORTS if port.key == key)
    if dates:
        served = _dates(chain[0])
        if served != tuple(_iso(date) for date in dates):
            return FAILED, (f"{text}, but its dates {served[0]} to {served[1]} are not the audit's "
                            f"{_iso(dates[0])} to {_iso(dates[1])}, which the image logs beside the PC's clock")
        text += f"; valid {served[0]} to {served[1]}"
    return HELD, text


def _address(target) -> Optional[str]:
    """The address the ports are asked at: CONNECT's, HOST's own, or HOST resolved (IPv4)."""
    if target.connect:
        return target.connect[0]
    if target.is_ip_literal:
        return target.host
    try:
        return socket.getaddrinfo(target.host, None, socket.AF_INET, socket.SOCK_STREAM)[0][4][0]
    except OSError:
        return None


def run_audit_checks(target, first_port: int):
    """Yield one Result per audit port, in order."""
    address = _address(target)
    for index, port in enumerate(AUDIT_PORTS):
        number, title = index + 1, f"port {first_port + index}, {port.name}"
        if address is None:
            yield Result(number, title, FAILED, f"{target.host} does not resolve to an IPv4 address")
            continue
        yield Result(number, title, *_judge_reached(target, (address, first_port + index), port.key))


def _judge_reached(target, where, key) -> Tuple[str, str]:
    """Ask `where` with each firmware's ClientHello; judge the chain it sends."""
    chains = []
    for firmware in target.firmwares:
        flight = raw_tls.exchange(where, raw_tls.hello_bytes(firmware.hello, target.host), target.timeout)
        if not flight.accepted:
            return FAILED, (f"the firmware ({firmware.name}) gets no certificate there: {flight.refusal()}; "
                            "the check would be refused for that, not for its certificate")
        chains.append(flight.chain)
    if any(chain != chains[0] for chain in chains):
        return FAILED, "the firmware generations get different certificates there"
    if target.ca_der is None:
        return FAILED, "give the CA the firmware gets (CA=), to verify against"
    return judge_port(key, chains[0], target.ca_der, target.host)
