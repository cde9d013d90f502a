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
    """The attempts' endings in order, e.g. "cut, completed"."""
    return ", ".join(attempt.ending for attempt in cycle.attempts) or "no attempt"


def cycle_result(cycle):
    """Outcome with its reason, e.g. "fail (file verification failed)"; "incomplete" while open."""
    outcome = cycle.outcome or "incomplete"
    return f"{outcome} ({cycle.reason})" if cycle.reason else outcome
