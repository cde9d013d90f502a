"""The terminal report: the summary first, then one line per run and one
indented line per cycle, the failing PCs first (worst first), then the rest."""

from . import audit, causes, figures, summary as lab

# The PCs named in a cause group of the summary (the page folds the rest away).
NAMED_PCS = 10


def run_line(run):
    clock = f", first clock {figures.moment(run.first_clock)}" if run.first_clock else ""
    cancel = f", cancel: {run.cancel}" if run.cancel else ""
    unattended = (f", unattended (prompts give up after {run.unattended_seconds} s)"
                  if run.unattended_seconds is not None else "")
    family = ", IPv6" if run.ip_version == 6 else ""
    return (f"  run {run.number} (line {run.line}{clock}): {run.final_status}, "
            f"Pass {run.passes}, Fail {run.fails}{cancel}{unattended}{family}")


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


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


def counted(counts):
    """"3 passed, 1 failed" of the non-zero counts."""
    return ", ".join(f"{count} {name}" for name, count in counts.items() if count) or "none"


def run_counts(pc):
    return f"{plural(len(pc.runs), 'run')}: {counted({status: pc.count(status) for status in lab.SHOWN_ORDER})}"


def cause_text(cause, count, inferred=False):
    return causes.label(cause, inferred) + (f" x{count}" if count != 1 else "")


def pc_line(pc):
    """"pc7/boot.log: failed; 1 run: 1 failed; 0.9-2.4 MB/s; file verification failed x5"."""
    parts = [f"    {pc.name}: {pc.status}" + ("" if pc.received_any else ", no byte received"),
             run_counts(pc), lab.throughput_range(pc.throughputs, pc.estimated)]
    by_cause = pc.causes()
    if by_cause:
        parts.append(", ".join(cause_text(cause, count) for cause, count in by_cause.items()))
    return "; ".join(parts)


def group_line(group):
    names = [pc.name for pc in group.pcs[:NAMED_PCS]]
    more = len(group.pcs) - len(names)
    return (f"    {cause_text(group.cause, 1, group.inferred)}: {plural(group.cycles, 'cycle')} in "
            f"{plural(group.runs, 'run')} on {plural(len(group.pcs), 'PC')}: "
            + ", ".join(names) + (f" and {more} more" if more else ""))


def transient_line(group):
    names = [pc.name for pc in group.pcs[:NAMED_PCS]]
    more = len(group.pcs) - len(names)
    return (f"    {cause_text(group.cause, 1, group.inferred)}: {plural(group.cycles, 'attempt')} on "
            f"{plural(len(group.pcs), 'PC')}: " + ", ".join(names) + (f" and {more} more" if more else ""))


def model_line(group):
    """"Maker Model, BIOS 1.2: 2 PCs, 3 runs: 2 passed, 1 failed; 5 failures: cause x4; other cause"
    (causes hold commas of their own, so "; " parts them)."""
    runs = sum(group.runs.values())
    failures = (f"{plural(group.failures, 'failure')}: "
                + "; ".join(cause_text(cause, count) for cause, count in group.causes.items())
                if group.failures else "no failure")
    return (f"    {group.label}: {plural(len(group.pcs), 'PC')}, {plural(runs, 'run')}: "
            f"{counted({status: group.runs[status] for status in lab.SHOWN_ORDER})}; {failures}")


def family_lines(result):
    """The runs by IP version, when any run was over IPv6 (else every run was IPv4)."""
    if set(result.families) <= {4}:
        return []
    return [f"  runs by IP version: " + ", ".join(f"IPv{version}: {counted(counts)}"
                                                  for version, counts in sorted(result.families.items()))]


def summary_lines(result):
    unreadable = f" ({result.unreadable} could not be read)" if result.unreadable else ""
    lines = [f"Summary: {plural(result.logs, 'log')}{unreadable}, {plural(len(result.pcs), 'PC')} "
             "(one per log file, one per station address when a file's runs name several)",
             *audit.summary_lines(result.pcs),
             f"  runs: {sum(result.runs.values())}: "
             + counted({status: result.runs[status] for status in lab.SHOWN_ORDER}),
             f"  cycles: {sum(result.cycles.values())}: {counted(result.cycles)}"]
    lines += family_lines(result)
    if result.causes:
        lines.append("  failures by cause:")
        lines += [group_line(group) for group in result.causes]
    if result.transients:
        lines.append(f"  {causes.TRANSIENT} (not set-up faults), by cause:")
        lines += [transient_line(group) for group in result.transients]
    lines.append("  failures by PC model and BIOS version:")
    lines += [model_line(group) for group in result.models]
    lines.append(f"  failing PCs, worst first: {len(result.failing)} of {len(result.pcs)}")
    lines += [pc_line(pc) for pc in result.failing]
    lines.append(f"  passing PCs: {len(result.passing)}")
    lines += [pc_line(pc) for pc in result.passing]
    return lines


def soak_lines(pc):
    """A soak's runs in order, one line each, and its failures by cause across the runs."""
    lines = [f"  soak: {run_counts(pc)}"]
    for run in pc.runs:
        failures = lab.run_causes(run)
        lines.append(f"    run {run.number} {figures.moment(run.first_clock)} {run.final_status}, "
                     f"Pass {run.passes}, Fail {run.fails}, "
                     f"{lab.throughput_range(lab.throughputs(run.cycles), any(c.estimated for c in run.cycles))}"
                     + (f"; {failures[0][0]}" if failures else ""))
    by_cause = pc.runs_by_cause()
    if by_cause:
        lines.append("  soak failures by cause:")
        lines += [f"    {cause}: {plural(len(runs), 'run')} ({', '.join(map(str, runs))})"
                  for cause, runs in by_cause.items()]
    return lines


def pc_lines(pc):
    lines = [f"{pc.name}: {plural(len(pc.runs), 'run')}"]
    if pc.soak:
        lines += soak_lines(pc)
    for run in pc.runs:
        lines.append(run_line(run))
        for cycle in run.cycles:
            lines.append(cycle_line(cycle))
            lines += causes.attempt_lines(cycle)
        lines += audit.run_lines(run)
    return lines


def write(logs, out, summary_only=False):
    """Print the summary and, unless `summary_only`, every PC's runs to `out`."""
    result = lab.summarize(logs)
    lines = summary_lines(result)
    if not summary_only:
        lines.append("")
        for pc in result.pcs:
            lines += pc_lines(pc)
    out.write("\n".join(lines) + "\n")
