"""The terminal summary: one line per run, one indented line per cycle."""

from . import causes, figures


def run_line(run):
    clock = f", first clock {figures.moment(run.first_clock)}" if run.first_clock else ""
    cancel = f", cancel: {run.cancel}" if run.cancel else ""
    return (f"  run {run.number} (line {run.line}{clock}): {run.final_status}, "
            f"Pass {run.passes}, Fail {run.fails}{cancel}")


def cycle_line(cycle):
    interface = figures.interface(cycle)
    attempts = len(cycle.attempts)
    failure_codes = figures.cycle_codes(cycle)
    parts = [
        f"    cycle {cycle.number}: {figures.cycle_result(cycle)}, {interface}",
        f"{attempts} attempt{'s' if attempts != 1 else ''} ({figures.endings(cycle)}"
        + (f"; codes {failure_codes})" if failure_codes else ")"),
        f"retries {cycle.auto_retries} auto + {cycle.operator_retries} operator",
    ]
    if cycle.attempts and not cycle.bytes_received:
        parts.append("nothing received")
    elif cycle.attempts:
        parts.append(f"{figures.megabytes(cycle.bytes_received)} in "
                     f"{figures.seconds(cycle.download_seconds, cycle.estimated)}, "
                     f"{figures.throughput(cycle.throughput, cycle.estimated)}")
    if cycle.verification:
        parts.append(f"verify {cycle.verification}" + (f" {cycle.digest}" if cycle.digest else ""))
    if cycle.cause:
        parts.append(f"cause: {causes.label(cycle.cause, cycle.cause_inferred)}")
    return ", ".join(parts)


def write(logs, out):
    """Print every readable log's runs to `out`."""
    for log in logs:
        if not log.readable:
            continue
        print(f"{log.path}: {len(log.runs)} run{'s' if len(log.runs) != 1 else ''}", file=out)
        for run in log.runs:
            print(run_line(run), file=out)
            for cycle in run.cycles:
                print(cycle_line(cycle), file=out)
                for line in causes.attempt_lines(cycle):
                    print(line, file=out)
