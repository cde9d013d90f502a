"""What the checks work on and give: the server asked about, each check's
outcome, and what the checks learn for the later ones."""

import ipaddress
from typing import Dict, List, NamedTuple, Optional, Tuple

HELD, WARNING, FAILED = "ok", "warn", "FAIL"
URL_PATH = "/dlzone/netprov/efi_staging/testfile1g.dat"


class Names(NamedTuple):
    """How the advice names the settings: the tool's flags, or make's variables."""
    ca: str
    sha256: str
    download_seconds: str
    firmware: str


TOOL_NAMES = Names("--ca", "--sha256", "--download-seconds", "--firmware")
MAKE_NAMES = Names("CA=", "SHA256=", "DOWNLOAD_SECONDS=", "FIRMWARE=")


class Target(NamedTuple):
    host: str                    # name or IP literal, without port or brackets
    port: int
    host_header: str             # HOST as given (with its :port)
    connect: Optional[Tuple[str, int]]
    ca_name: Optional[str]
    ca_der: Optional[List[bytes]]
    sha256: Optional[str]
    timeout: float
    download_seconds: float
    firmwares: list              # firmware_captures.Captured, the generations judged
    names: Names = TOOL_NAMES
    progress: Optional[object] = None   # a text stream for the download's progress

    @property
    def is_ip_literal(self) -> bool:
        try:
            ipaddress.ip_address(self.host)
            return True
        except ValueError:
            return False


class Outcome(NamedTuple):
    status: str                  # HELD, WARNING or FAILED
    text: str
    unchecked: bool = False      # a warning because the check could not run


def not_checked(why: str) -> Outcome:
    """A check that could not run here: a warning that says so, not a failure of the server."""
    return Outcome(WARNING, f"not checked: {why}", unchecked=True)


class Result(NamedTuple):
    number: int
    title: str
    status: str
    text: str
    unchecked: bool = False

    @property
    def holds(self) -> bool:
        return self.status != FAILED


class State:
    """What the checks learn for the later ones."""

    def __init__(self, target: Target):
        self.target = target
        self.address: Optional[Tuple[str, int]] = None
        self.flights: Dict[str, object] = {}            # firmware name -> raw_tls.Flight
        self.local = None                                # (version, cipher, leaf DER) through this OpenSSL
        self.local_error = ""
        self.way = None                                  # tls_probe.TlsWay of the HTTP checks
        self.http_blocked = ""                           # why the HTTP checks cannot run on this machine
        self.length: Optional[int] = None                # the file's Content-Length
        self.length_asked = False
        self.content_encoding = ""                       # the GET's Content-Encoding, if any

    @property
    def firmware_gets_in(self) -> bool:
        return any(flight.accepted for flight in self.flights.values())
