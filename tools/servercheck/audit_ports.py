"""The ports of the firmware's TLS audit, in order from its first port on.

The application (sequence/TlsAuditChecks.cpp) asks them in this order and
names them so; tools/tls_audit.py makes a certificate with the one fault of
each; check_server.py --audit verifies from outside that each port presents
exactly that fault.  Only the order, the names and the fixed dates are
shared here: how a fault is made and how it is found are kept apart.
"""

from typing import NamedTuple, Optional, Tuple


class AuditPort(NamedTuple):
    key: str                                 # file names and the server's X-TLS-Audit header
    name: str                                # as the application's lines show it
    dates: Optional[Tuple[str, str]] = None  # not before, not after (UTC, YYYYMMDDhhmmssZ) of a time-bound fault


AUDIT_PORTS = (
    AuditPort("control", "good certificate (control)"),
    AuditPort("expired", "expired certificate", ("20200101000000Z", "20210101000000Z")),
    AuditPort("not-yet-valid", "not yet valid certificate", ("20900101000000Z", "20910101000000Z")),
    AuditPort("other-name", "certificate for another name"),
    AuditPort("unknown-ca", "certificate from an unknown CA"),
    AuditPort("non-ca-issuer", "leaf signed by a non-CA certificate"),
    AuditPort("rsa-1024", "1024-bit RSA key"),
    AuditPort("sha1", "SHA-1 signature"),
    AuditPort("forged-signature", "forged signature"),
    AuditPort("client-only", "certificate for clients only"),
)
PORT_COUNT = len(AUDIT_PORTS)
LAST_FIRST_PORT = 65535 - PORT_COUNT + 1


def check_first_port(text) -> int:
    """The first audit port as a number; ValueError when the ports do not fit 1-65535."""
    if not str(text).isdigit() or not 1 <= int(text) <= LAST_FIRST_PORT:
        raise ValueError(f"the first audit port must be a number from 1 to {LAST_FIRST_PORT} "
                         f"(the audit takes {PORT_COUNT} ports from it on); got {text!r}")
    return int(text)
