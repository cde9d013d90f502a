"""The TLS audit of audit images in the report: each PC's section, the
grouping by firmware, the findings at the top of the summary, its CSV rows
and JUnit cases.

A run's firmware is what its identity lines name (vendor, revision, BIOS
version); a log without them groups under "firmware not named in the log".
"""

from . import model

FIRMWARE_UNKNOWN = "firmware not named in the log"
_FIRMWARE_FACTS = ("Firmware vendor", "Firmware revision", "BIOS version")


def firmware_of(run):
    """"EDK II 0x00010000, BIOS 0.0.0": the firmware facts the run's identity lines give."""
    identity = getattr(run, "identity", None) or {}
    known = [identity.get(label, "").strip() for label in _FIRMWARE_FACTS]
    vendor, revision, bios = known
    parts = " ".join(part for part in (vendor, revision) if part and not part.startswith("("))
    if bios and not bios.startswith("("):
        parts += (", " if parts else "") + f"BIOS {bios}"
    return parts or FIRMWARE_UNKNOWN


def audited_runs(pcs):
    """(pc, run) of every run with an audit, in the PCs' order."""
    return [(pc, run) for pc in pcs for run in pc.runs if run.audit is not None]


def outcome(audit):
    """One line: the summary, or why it is void or did not run."""
    if audit.not_run:
        return f"not run: {audit.not_run}"
    if audit.void:
        return f"void: {audit.void}"
    if audit.summary:
        checks, refused, accepted, inconclusive = audit.summary
        text = f"{checks} checks, {refused} refused, {accepted} accepted"
        return text + (f", {inconclusive} inconclusive" if inconclusive else "")
    return "incomplete: the log ends in the audit"


def by_firmware(pcs):
    """{firmware: [(pc, run), ...]} of the audited runs, in order of first appearance."""
    groups = {}
    for pc, run in audited_runs(pcs):
        groups.setdefault(firmware_of(run), []).append((pc, run))
    return groups


def findings(pcs):
    """{firmware: ({finding: None}, [PC names])}: each firmware's findings once, with the PCs it was found on."""
    found = {}
    for pc, run in audited_runs(pcs):
        texts, names = found.setdefault(firmware_of(run), ({}, []))
        for check in run.audit.accepted:
            if check.finding:
                texts[check.finding] = None
                if pc.name not in names:
                    names.append(pc.name)
    return {firmware: entry for firmware, entry in found.items() if entry[0]}


def summary_lines(pcs):
    """The summary's top: the findings by firmware, then each firmware's audits."""
    groups = by_firmware(pcs)
    if not groups:
        return []
    lines = []
    found = findings(pcs)
    if found:
        lines.append("  TLS audit findings, by firmware:")
        for firmware, (texts, names) in found.items():
            lines.append(f"    {firmware} ({', '.join(names)}):")
            lines += [f"      {text}" for text in texts]
    lines.append("  TLS audit by firmware:")
    for firmware, runs in groups.items():
        lines.append(f"    {firmware}:")
        lines += [f"      {pc.name} run {run.number}: {outcome(run.audit)}" for pc, run in runs]
    return lines


def check_line(check, dates):
    """"expired certificate (port 8444): ACCEPTED; valid 2020-01-01 to 2021-01-01"."""
    port = f" (port {check.port})" if check.port else ""
    text = f"{check.name}{port}: {check.verdict}" + (f" ({check.status})" if check.status else "")
    if check.detail and check.verdict != model.AUDIT_ACCEPTED and not check.control:
        text += f"; {check.detail}"
    if check.name in dates:
        text += f"; valid {dates[check.name]}"
    if check.clock_note:
        text += "; the PC's clock lay within its dates: no finding"
    return text


def run_lines(run):
    """A run's audit section of the PC's part of the report."""
    audit = run.audit
    if audit is None:
        return []
    clock = f", PC clock {audit.clock}" if audit.clock else ""
    lines = [f"    TLS audit (line {audit.line}{clock}): {outcome(audit)}"]
    lines += [f"      {check_line(check, audit.dates)}" for check in audit.checks]
    lines += [f"      Finding: {check.finding}" for check in audit.accepted if check.finding]
    return lines


CSV_COLUMNS = ["audit_check", "audit_port", "audit_verdict", "audit_status", "audit_detail", "audit_finding",
               "firmware"]


def csv_rows(log, run):
    """One CSV row per port of a run's audit (no cycle)."""
    if run.audit is None:
        return []
    common = {"file": log.path, "run": run.number, "run_status": run.final_status, "firmware": firmware_of(run)}
    return [{**common, "audit_check": check.name, "audit_port": check.port or "", "audit_verdict": check.verdict,
             "audit_status": check.status, "audit_detail": check.detail, "audit_finding": check.finding}
            for check in run.audit.checks]


def junit_result(check, audit):
    """(element tag or None for a pass, type, message) of a check's JUnit case."""
    if check.control:
        if check.verdict == model.AUDIT_CONNECTED:
            return None, "", ""
        return "error", "AUDIT_VOID", f"the audit is void: {audit.void or check.verdict}"
    if check.verdict == model.AUDIT_ACCEPTED:
        if check.clock_note:
            return "error", "AUDIT_CLOCK", check.clock_note
        return "failure", "CERTIFICATE_ACCEPTED", check.finding or f"the firmware accepts a {check.name}"
    if check.verdict == model.AUDIT_INCONCLUSIVE:
        return "error", "AUDIT_INCONCLUSIVE", f"no verdict: {check.status}"
    return None, "", ""
