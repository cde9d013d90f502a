"""The lab's view of the logs: which PCs, how their runs ended, failures by cause.

A PC is one log file: the stick of one PC collects its runs.  When the runs
of one file name different station addresses, the stick went from PC to PC
(or several PCs share a log folder), so each address is a PC of its own.  A
run takes the address of its first cycle that has one; a run without any
(no interface came up) belongs to the PC of the run before it in the file,
or of the first run after it when none came before.
"""

import dataclasses
import os
from typing import List, Optional

from . import causes, identity, model

# Worst first: a run stopped before it could pass, a failed cycle, a log
# that ends mid-run (result unknown), a pass.
STATUS_ORDER = ("cancelled", "failed", "incomplete", "passed")
# The order counts are shown in.
SHOWN_ORDER = ("passed", "failed", "cancelled", "incomplete")
# A log holding at least this many runs is a soak: the PC booted the tester
# again and again (overnight), so its runs are read as one series.
SOAK_RUNS = 3
INCOMPLETE_CAUSE = "the log ends mid-run (PC reset or log cut off)"
NO_CYCLE_CAUSE = "no test cycle ran"


def cause_of(cycle):
    """What a failed or cancelled cycle failed of: the logged or inferred
    cause, else the reason the cycle ended with."""
    return getattr(cycle, "cause", None) or cycle.reason or (cycle.outcome or "incomplete")


def cause_inferred(cycle):
    return bool(getattr(cycle, "cause", None)) and bool(getattr(cycle, "cause_inferred", False))


def run_causes(run):
    """The causes of a run's failures in order, one per failed, cancelled or open cycle."""
    causes = []
    for cycle in run.cycles:
        if cycle.outcome in (model.FAIL, model.CANCELLED):
            causes.append((cause_of(cycle), cause_inferred(cycle), cycle))
        elif cycle.outcome is None and run.final_status == "incomplete":
            causes.append((INCOMPLETE_CAUSE, False, cycle))
    if not causes and run.final_status == "incomplete":
        causes.append((INCOMPLETE_CAUSE, False, None))
    if not causes and run.final_status == "failed":
        causes.append((NO_CYCLE_CAUSE, False, None))
    return causes


def throughputs(cycles):
    return [cycle.throughput for cycle in cycles if cycle.throughput is not None]


@dataclasses.dataclass(eq=False)      # a PC is itself: compared and hashed by identity
class Pc:
    name: str
    log: model.LogFile
    address: Optional[str]
    runs: List[model.Run] = dataclasses.field(default_factory=list)

    @property
    def cycles(self):
        return [cycle for run in self.runs for cycle in run.cycles]

    def count(self, status):
        return sum(1 for run in self.runs if run.final_status == status)

    @property
    def status(self):
        """The worst status among its runs ("passed" only when every run passed)."""
        present = {run.final_status for run in self.runs}
        return next((status for status in STATUS_ORDER if status in present), "incomplete")

    @property
    def failing(self):
        return self.status != "passed"

    @property
    def received_any(self):
        return any(cycle.bytes_received for cycle in self.cycles)

    @property
    def cycle_fails(self):
        return sum(1 for cycle in self.cycles if cycle.outcome == model.FAIL)

    @property
    def throughputs(self):
        return throughputs(self.cycles)

    @property
    def estimated(self):
        return any(cycle.estimated for cycle in self.cycles)

    @property
    def soak(self):
        return len(self.runs) >= SOAK_RUNS

    def causes(self):
        """{cause: number of failed cycles}, in order of first appearance."""
        counts = {}
        for run in self.runs:
            for cause, _, _ in run_causes(run):
                counts[cause] = counts.get(cause, 0) + 1
        return counts

    def runs_by_cause(self):
        """{cause: [numbers of the runs it failed]}, for a soak's failures across its runs."""
        runs = {}
        for run in self.runs:
            for cause in dict.fromkeys(cause for cause, _, _ in run_causes(run)):
                runs.setdefault(cause, []).append(run.number)
        return runs

    def sort_key(self):
        """Worst first: never a byte received, the worst status, the most failed
        cycles; the sort is stable, so ties keep the order of the files."""
        return (self.received_any, STATUS_ORDER.index(self.status),
                -self.cycle_fails, -sum(1 for run in self.runs if run.final_status != "passed"))


@dataclasses.dataclass
class CauseGroup:
    cause: str
    inferred: bool = False      # the cause was inferred for every cycle counted (an old log)
    cycles: int = 0
    runs: int = 0
    pcs: List[Pc] = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class ModelGroup:
    """The runs of one PC model with one BIOS version, and their failures."""
    model: str
    bios_version: str
    pcs: List[Pc] = dataclasses.field(default_factory=list)
    runs: dict = dataclasses.field(default_factory=lambda: {status: 0 for status in STATUS_ORDER})
    failures: int = 0           # the failed, cancelled and open cycles of its runs, as counted by cause
    causes: dict = dataclasses.field(default_factory=dict)   # cause: failures, in order of first appearance

    @property
    def label(self):
        return identity.label(self.model, self.bios_version)

    def sort_key(self):
        """The most failures first, then the most runs; ties by name."""
        return -self.failures, -sum(self.runs.values()), self.label


def model_groups(pcs):
    """The ModelGroups of the PCs' runs, each run in the group of its own model and BIOS version."""
    groups = {}
    for pc in pcs:
        for run in pc.runs:
            key = identity.model_and_bios(run)
            group = groups.setdefault(key, ModelGroup(*key))
            if pc not in group.pcs:
                group.pcs.append(pc)
            group.runs[run.final_status] += 1
            for cause, _, _ in run_causes(run):
                group.failures += 1
                group.causes[cause] = group.causes.get(cause, 0) + 1
    return sorted(groups.values(), key=ModelGroup.sort_key)


@dataclasses.dataclass
class Summary:
    logs: int
    unreadable: int
    pcs: List[Pc]               # worst first, then the passing ones
    runs: dict                  # status: count, in STATUS_ORDER
    cycles: dict                # outcome: count
    causes: List[CauseGroup]    # the most PCs first
    # Failed attempts the next attempt recovered (counted in `cycles` of each
    # group), by cause, the most PCs first: transients, not set-up faults.
    transients: List[CauseGroup] = dataclasses.field(default_factory=list)
    models: List[ModelGroup] = dataclasses.field(default_factory=list)   # the most failures first
    families: dict = dataclasses.field(default_factory=dict)   # IP version: {status: count} of its runs

    @property
    def failing(self):
        return [pc for pc in self.pcs if pc.failing]

    @property
    def passing(self):
        return [pc for pc in self.pcs if not pc.failing]


def _run_addresses(runs):
    """Each run's station address by the rule above (None when the file has none)."""
    own = [next((cycle.station_address for cycle in run.cycles if cycle.station_address), None) for run in runs]
    addresses, last = [], None
    for address in own:
        last = address or last
        addresses.append(last)
    first = next((address for address in own if address), None)
    return [address or first for address in addresses]


def pcs_of(log, name):
    """The PCs of one readable log file, in order of their first run."""
    addresses = _run_addresses(log.runs)
    distinct = list(dict.fromkeys(address for address in addresses if address))
    if len(distinct) <= 1:
        return [Pc(name, log, distinct[0] if distinct else None, list(log.runs))]
    pcs = {address: Pc(f"{name} ({address})", log, address) for address in distinct}
    for run, address in zip(log.runs, addresses):
        pcs[address].runs.append(run)
    return list(pcs.values())


def short_names(paths):
    """The shortest path tails that tell the files apart ("pc1/boot.log")."""
    split = [os.path.normpath(path).split(os.sep) for path in paths]
    tails = {}
    for parts in split:
        for depth in range(1, len(parts) + 1):
            key = tuple(parts[-depth:])
            tails[key] = tails.get(key, 0) + 1
    names = []
    for parts in split:
        depth = next((depth for depth in range(1, len(parts) + 1) if tails[tuple(parts[-depth:])] == 1),
                     len(parts))
        names.append("/".join(parts[-depth:]))
    return names


def summarize(logs, names=None):
    """The Summary of `logs`; `names` are the names to show for the readable ones (their paths by default)."""
    readable = [log for log in logs if log.readable]
    names = names or [log.path for log in readable]
    pcs = [pc for log, name in zip(readable, names) for pc in pcs_of(log, name)]
    pcs.sort(key=Pc.sort_key)
    runs = {status: 0 for status in STATUS_ORDER}
    cycles = {outcome: 0 for outcome in (model.PASS, model.FAIL, model.CANCELLED, "incomplete")}
    groups = {}
    families = {}
    for pc in pcs:
        for run in pc.runs:
            runs[run.final_status] += 1
            family = families.setdefault(run.ip_version, {status: 0 for status in SHOWN_ORDER})
            family[run.final_status] = family.get(run.final_status, 0) + 1
            for cycle in run.cycles:
                cycles[cycle.outcome or "incomplete"] += 1
            seen_in_run = set()
            for cause, inferred, _ in run_causes(run):
                group = groups.setdefault(cause, CauseGroup(cause, inferred=True))
                group.inferred = group.inferred and inferred
                group.cycles += 1
                if cause not in seen_in_run:
                    group.runs += 1
                    seen_in_run.add(cause)
                if pc not in group.pcs:
                    group.pcs.append(pc)
    ordered = sorted(groups.values(), key=lambda group: (-len(group.pcs), -group.cycles, group.cause))
    return Summary(len(logs), len(logs) - len(readable), pcs, runs, cycles, ordered,
                   transients=transient_groups(pcs),
                   models=model_groups(pcs), families=families)


def transient_groups(pcs):
    """The failed attempts the next attempt recovered, grouped by cause."""
    groups = {}
    for pc in pcs:
        for cycle in pc.cycles:
            for attempt in causes.transient_attempts(cycle):
                group = groups.setdefault(attempt.cause, CauseGroup(attempt.cause, inferred=True))
                group.inferred = group.inferred and attempt.cause_inferred
                group.cycles += 1
                if pc not in group.pcs:
                    group.pcs.append(pc)
    return sorted(groups.values(), key=lambda group: (-len(group.pcs), -group.cycles, group.cause))


def median(values):
    import statistics       # only the page needs it: not loaded for the terminal report
    return statistics.median(values) if values else None


def throughput_range(values, estimated=False):
    """"1.77-2.40 MB/s" of the values, "-" without any."""
    if not values:
        return "-"
    mark = "~" if estimated else ""
    low, high = min(values), max(values)
    return f"{mark}{low:.2f} MB/s" if low == high else f"{mark}{low:.2f}-{high:.2f} MB/s"
