"""What a boot.log holds, as plain records: file, run, cycle, attempt.

A run and its cycles are complete once the parser has read the run's last
line; the writers read their figures many times (the summary, the sort, each
output), so a cycle's and a run's figures are worked out once, on first use.
"""

import dataclasses
import functools
from typing import Dict, List, Optional, Tuple

# How an attempt ended.
COMPLETED = "completed"
CUT = "cut"
TIMED_OUT = "timed out"
REFUSED = "refused"
CANCELLED = "cancelled"
FAILED = "failed"
INCOMPLETE = "incomplete"

# How a cycle ended.
PASS = "pass"
FAIL = "fail"


@dataclasses.dataclass(slots=True)
class Moment:
    """A time on a run's timeline: seconds after midnight of the run's first
    day.  `estimated` when the hour (or the day) was inferred rather than read."""
    seconds: float
    estimated: bool = False

    def clock(self) -> str:
        """The time of day as H:MM:SS, with a "+1d" for each day crossed."""
        days, rest = divmod(int(self.seconds), 86400)
        text = f"{rest // 3600}:{rest // 60 % 60:02d}:{rest % 60:02d}"
        return text + (f" +{days}d" if days else "")


@dataclasses.dataclass
class Attempt:
    number: int
    line: int
    start: Optional[Moment] = None
    end: Optional[Moment] = None
    range_offset: Optional[int] = None
    http_status: Optional[int] = None       # e.g. 206; None when no valid status came
    content_length: Optional[int] = None    # the whole file, from the first response
    total_bytes: Optional[int] = None       # bytes of the file held at the end (resumed ones included)
    ending: str = INCOMPLETE
    failures: List[Tuple[int, str]] = dataclasses.field(default_factory=list)   # (line, text)
    codes: List[int] = dataclasses.field(default_factory=list)
    returned: Optional[int] = None
    progress: List[Tuple[Moment, int]] = dataclasses.field(default_factory=list)   # (time, percent)
    cause: Optional[str] = None             # the text after "Cause: ", or the cause inferred from the lines
    cause_inferred: bool = False            # True when the log had no Cause line for it
    resume_ignored: bool = False            # a Range request answered with 200 and the whole file
    operator_retries: int = 0               # the cycle's operator retries when the attempt started

    @property
    def bytes_received(self) -> Optional[int]:
        """Bytes this attempt brought: what is held at its end minus where it
        started (byte 0 when the server ignored the Range and sent the whole file)."""
        if self.total_bytes is None:
            return None
        return self.total_bytes - (0 if self.resume_ignored else self.range_offset or 0)

    @property
    def duration(self) -> Optional[float]:
        if self.start is None or self.end is None:
            return None
        return self.end.seconds - self.start.seconds

    @property
    def estimated(self) -> bool:
        """True when a time this attempt's figures rest on was inferred: the
        log has no date, so a download across midnight counts one day."""
        if self.start is None or self.end is None:
            return False
        crossed_midnight = self.start.seconds // 86400 != self.end.seconds // 86400
        return crossed_midnight or self.start.estimated or self.end.estimated

    @property
    def throughput(self) -> Optional[float]:
        """MB/s (10^6 bytes per second); None without bytes or a duration of at least 1 s."""
        received = self.bytes_received
        if not received or not self.duration or self.duration <= 0:
            return None
        return received / self.duration / 1e6


@dataclasses.dataclass
class Cycle:
    number: int
    line: int
    interface: Optional[str] = None
    interface_kind: Optional[str] = None    # "ethernet" or "wifi", as discovery found it
    station_address: Optional[str] = None
    attempts: List[Attempt] = dataclasses.field(default_factory=list)
    auto_retries: int = 0
    operator_retries: int = 0
    bring_up_failures: List[Tuple[int, str]] = dataclasses.field(default_factory=list)
    verification: Optional[str] = None      # "SUCCESS" or "FAILED"
    digest: Optional[str] = None            # the computed SHA-256, 64 hex digits
    outcome: Optional[str] = None           # PASS, FAIL, CANCELLED or None while open
    reason: str = ""
    cause: Optional[str] = None             # of the last failure, when the cycle failed, was cancelled or stopped
    cause_inferred: bool = False            # True when the log had no Cause line for it

    @functools.cached_property
    def bytes_received(self) -> int:
        return sum(attempt.bytes_received or 0 for attempt in self.attempts)

    @functools.cached_property
    def download_seconds(self) -> float:
        return sum(attempt.duration or 0 for attempt in self.attempts)

    @functools.cached_property
    def throughput(self) -> Optional[float]:
        """MB/s over the cycle's attempts together."""
        seconds = self.download_seconds
        return self.bytes_received / seconds / 1e6 if seconds > 0 and self.bytes_received else None

    @functools.cached_property
    def estimated(self) -> bool:
        return any(attempt.estimated for attempt in self.attempts)


# How the firmware answered one port of the TLS audit.
AUDIT_CONNECTED = "connected"        # the control connected
AUDIT_REFUSED = "refused"
AUDIT_ACCEPTED = "ACCEPTED"
AUDIT_INCONCLUSIVE = "inconclusive"


@dataclasses.dataclass
class AuditCheck:
    """One port of an audit image's TLS audit: the control or one certificate fault."""
    name: str                               # e.g. "expired certificate"
    line: int
    verdict: str                            # one of the AUDIT_ values
    status: str = ""                        # the status of an inconclusive one, e.g. "EFI_TIMEOUT [18]"
    port: Optional[int] = None
    detail: str = ""                        # the log's line of its answer: the status and time of a refusal
    finding: str = ""                       # the finding line of an accepted one
    clock_note: str = ""                    # the PC's clock lay within its dates: no finding

    @property
    def control(self) -> bool:
        return self.verdict == AUDIT_CONNECTED or self.name.endswith("(control)")


@dataclasses.dataclass
class Audit:
    """The TLS audit of one run, as its lines say."""
    line: int
    first_port: Optional[int] = None
    checks: List[AuditCheck] = dataclasses.field(default_factory=list)   # the control first
    clock: str = ""                         # the PC's clock, as logged
    dates: dict = dataclasses.field(default_factory=dict)                # check name -> "from to"
    details: dict = dataclasses.field(default_factory=dict)              # check name -> (port, its answer)
    void: str = ""                          # why the audit is void (the control did not connect)
    not_run: str = ""                       # why it did not run (a cancelled run)
    summary: Optional[Tuple[int, int, int, int]] = None                  # checks, refused, accepted, inconclusive

    @property
    def faults(self) -> List[AuditCheck]:
        return [check for check in self.checks if not check.control]

    @property
    def accepted(self) -> List[AuditCheck]:
        return [check for check in self.faults if check.verdict == AUDIT_ACCEPTED]


@dataclasses.dataclass
class Run:
    number: int
    line: int
    cycles: List[Cycle] = dataclasses.field(default_factory=list)
    complete: bool = False                  # reached the summary's interface reset
    end_line: int = 0
    cancel: Optional[str] = None
    first_clock: Optional[Moment] = None
    unattended_seconds: Optional[int] = None   # an unattended image: how long each prompt waits for a key
    identity: Dict[str, str] = dataclasses.field(default_factory=dict)   # the PC's facts: label -> value
    ip_version: int = 4                     # the IP version the image brought the interfaces up with
    audit: Optional[Audit] = None           # an audit image's TLS audit

    @functools.cached_property
    def passes(self) -> int:
        return sum(1 for cycle in self.cycles if cycle.outcome == PASS)

    @functools.cached_property
    def fails(self) -> int:
        return sum(1 for cycle in self.cycles if cycle.outcome == FAIL)

    @functools.cached_property
    def final_status(self) -> str:
        """"incomplete", "cancelled", "passed" (no failed cycle) or "failed"."""
        if not self.complete:
            return "incomplete"
        if self.cancel:
            return "cancelled"
        return "passed" if self.fails == 0 and self.passes > 0 else "failed"


@dataclasses.dataclass
class Problem:
    """A message about the input: file and line (0 for the whole file)."""
    path: str
    line: int
    text: str
    fatal: bool = False                     # the file could not be reported at all

    def __str__(self) -> str:
        where = f"{self.path}:{self.line}" if self.line else self.path
        return f"{where}: {self.text}"


@dataclasses.dataclass
class LogFile:
    path: str
    runs: List[Run] = dataclasses.field(default_factory=list)
    problems: List[Problem] = dataclasses.field(default_factory=list)
    line_count: int = 0

    @property
    def readable(self) -> bool:
        return not any(problem.fatal for problem in self.problems)
