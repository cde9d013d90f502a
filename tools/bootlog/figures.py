"""Figures as the reports print them; "~" marks a figure resting on an inferred time."""

from .status_names import status_label


def mark(estimated):
    return "~" if estimated else ""


def megabytes(count):
    return "-" if count is None else f"{count / 1e6:.1f} MB"


def seconds(value, estimated=False):
    return "-" if value is None else f"{mark(estimated)}{value:.0f} s"


def throughput(value, estimated=False):
    return "-" if value is None else f"{mark(estimated)}{value:.2f} MB/s"


def moment(value):
    return "-" if value is None else mark(value.estimated) + value.clock()


def codes(values):
    return "; ".join(status_label(code) for code in values)


def endings(cycle):
    """The attempts' endings in order, repeats counted: "cut x6, completed"."""
    groups = []
    for attempt in cycle.attempts:
        if groups and groups[-1][0] == attempt.ending:
            groups[-1][1] += 1
        else:
            groups.append([attempt.ending, 1])
    return ", ".join(ending if count == 1 else f"{ending} x{count}" for ending, count in groups) or "no attempt"


def cycle_codes(cycle):
    """The distinct failure codes of the cycle's attempts, in order of appearance."""
    seen = []
    for attempt in cycle.attempts:
        seen += [code for code in attempt.codes if code not in seen]
    return codes(seen)


def cycle_result(cycle):
    """Outcome with its reason, e.g. "fail (file verification failed)"; "incomplete" while open."""
    outcome = cycle.outcome or "incomplete"
    return f"{outcome} ({cycle.reason})" if cycle.reason else outcome


def interface(cycle):
    """"eth0 (ethernet) 10.0.2.15", as much of it as the log told."""
    if not cycle.interface:
        return "no interface"
    text = cycle.interface + (f" ({cycle.interface_kind})" if cycle.interface_kind else "")
    return text + (f" {cycle.station_address}" if cycle.station_address else "")
