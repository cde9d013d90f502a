"""The seven checks of a download server, in order; each gives one Result.

A check that fails does not stop the later ones: where the firmware's way
into the server fails, the later checks go in another way (said in their
lines), so that one run names every problem. A check that cannot run on
this machine says so as a warning, with how to check it elsewhere.
"""

import socket
import ssl
import threading
import time

from . import http_checks, tls_checks, tls_probe
from .results import FAILED, HELD, Outcome, Result, State, Target


def _resolve(host: str, port: int, timeout: float):
    """IPv4 addresses of `host` (the firmware asks DNS for A records), bounded in time."""
    found = {}

    def lookup():
        try:
            found["addresses"] = socket.getaddrinfo(host, port, socket.AF_INET, socket.SOCK_STREAM)
        except OSError as error:
            found["error"] = error

    worker = threading.Thread(target=lookup, daemon=True)
    worker.start()
    worker.join(timeout)
    if worker.is_alive():
        raise TimeoutError(f"no answer from DNS within {timeout:g} s")
    if "error" in found:
        raise found["error"]
    return [entry[4] for entry in found["addresses"]]


def check_connection(state: State) -> Outcome:
    """1. HOST resolves (unless --connect says where to go); TCP connects."""
    target = state.target
    if target.connect:
        where, how = target.connect, f"{target.host} not resolved (--connect)"
    elif target.is_ip_literal:
        where, how = (target.host, target.port), f"{target.host} is an IP literal"
    else:
        try:
            addresses = _resolve(target.host, target.port, target.timeout)
        except (OSError, TimeoutError) as error:
            text = getattr(error, "strerror", None) or str(error)
            return Outcome(FAILED,
                          f"{target.host} does not resolve to an IPv4 address ({text}): "
                          "add it to the DNS the PC's DHCP hands out, or build with the IP literal")
        where, how = addresses[0], f"{target.host} resolves to {addresses[0][0]}"
    started = time.monotonic()
    try:
        socket.create_connection(where, timeout=target.timeout).close()
    except OSError as error:
        reason = tls_probe.describe_error(error, target.timeout)
        return Outcome(FAILED,
                      f"{how}; TCP to {where[0]}:{where[1]} fails ({reason}): "
                      "start the server, open the port in its firewall")
    state.address = where
    return Outcome(HELD,
                  f"{how}; TCP to {where[0]}:{where[1]} connects ({(time.monotonic() - started) * 1000:.0f} ms)")


CHECKS = (("name and connection", check_connection), ("TLS 1.2", tls_checks.check_tls),
          ("certificate", tls_checks.check_certificate), ("default site", tls_checks.check_default_site),
          ("GET", http_checks.check_get), ("Range", http_checks.check_range),
          ("SHA-256", http_checks.check_digest))


def _run_one(check, state: State) -> Outcome:
    """One check's outcome; a fault of the system under the check ends only that check."""
    try:
        return check(state)
    except (OSError, ValueError, ssl.SSLError) as error:
        return Outcome(FAILED, f"the check stopped: {tls_probe.describe_error(error, state.target.timeout)}")


def run_checks(target: Target):
    """Yield the Result of every check in turn (after a failed connection, the rest fail unchecked)."""
    state = State(target)
    for number, (title, check) in enumerate(CHECKS, start=1):
        if number > 1 and state.address is None:
            outcome = Outcome(FAILED, "not checked: no TCP connection (check 1)")
        else:
            outcome = _run_one(check, state)
        yield Result(number, title, *outcome)
