"""One CSV row per download attempt (a cycle without one gets a row of its own)."""

import csv

from . import audit, causes, figures, identity

COLUMNS = ["file", "run", "cycle", "attempt", "run_status", "cycle_outcome", "interface", "interface_kind",
           "station_address",
           "start", "range_offset", "http_status", "ending", "codes", "failure", "bytes_received",
           "file_bytes", "content_length", "duration_s", "throughput_mb_s", "estimated", "auto_retries",
           "operator_retries", "verification", "digest", "cause", "cause_inferred", "cycle_cause", "resume",
           "ip_version", "model", "serial", "bios_version"]
# An audit image's TLS audit: one row per port, after the run's cycles.
COLUMNS += audit.CSV_COLUMNS


def _number(value, digits=None):
    if value is None:
        return ""
    return f"{value:.{digits}f}" if digits is not None else str(value)


def attempt_fields(attempt):
    if attempt is None:
        return {}
    return {
        "attempt": attempt.number, "start": figures.moment(attempt.start) if attempt.start else "",
        "range_offset": _number(attempt.range_offset), "http_status": _number(attempt.http_status),
        "ending": attempt.ending, "codes": figures.codes(attempt.codes),
        "failure": attempt.failures[0][1] if attempt.failures else "",
        "bytes_received": _number(attempt.bytes_received), "file_bytes": _number(attempt.total_bytes),
        "content_length": _number(attempt.content_length), "duration_s": _number(attempt.duration, 0),
        "throughput_mb_s": _number(attempt.throughput, 3), "estimated": "yes" if attempt.estimated else "",
        "cause": attempt.cause or "", "cause_inferred": "yes" if attempt.cause and attempt.cause_inferred else "",
        "resume": causes.RESUME_IGNORED if attempt.resume_ignored else "",
    }


def run_fields(run):
    """The PC the run came from: "unknown" for a log written before the application named it."""
    return {"model": identity.pc_model(run), "serial": identity.serial(run), "bios_version": identity.bios_version(run)}


def rows(logs):
    for log in logs:
        for run in log.runs:
            pc = run_fields(run)
            for cycle in run.cycles:
                common = {**pc,
                    "file": log.path, "run": run.number, "cycle": cycle.number, "run_status": run.final_status,
                    "cycle_outcome": cycle.outcome or "incomplete", "interface": cycle.interface or "",
                    "interface_kind": cycle.interface_kind or "",
                    "station_address": cycle.station_address or "", "auto_retries": cycle.auto_retries,
                    "operator_retries": cycle.operator_retries, "verification": cycle.verification or "",
                    "digest": cycle.digest or "", "cycle_cause": cycle.cause or "",
                    "ip_version": run.ip_version,
                }
                if not cycle.attempts:
                    # The cycle's own failure (bring-up, no interface) is the row's cause.
                    yield {**common, "cause": cycle.cause or "",
                           "cause_inferred": "yes" if cycle.cause and cycle.cause_inferred else ""}
                for attempt in cycle.attempts:
                    yield {**common, **attempt_fields(attempt)}
            yield from audit.csv_rows(log, run)


def write(logs, path):
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.DictWriter(handle, fieldnames=COLUMNS, restval="")
        writer.writeheader()
        writer.writerows(rows(logs))
