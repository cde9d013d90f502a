"""JUnit XML for CI (Jenkins, GitLab): a test suite per log file (the PC),
a test case per cycle of each run.

A failed cycle is a <failure> with its cause as the message, the cause's id
as the type and its attempts' lines as the text.  A cycle that did not come
to its verdict is an <error>, so CI still counts it: one cancelled at the
prompt (Esc after a failure or F6; type the cause's id, message the cancel
and the cause), or one the log ends in (the PC was reset or the log cut
off; type INCOMPLETE).  The cycles a cancel left unrun are <skipped>.  A
file that could not be read is a suite with one <error> case.  Times are
in seconds.  Each suite's <properties> name the PC: model, serial and
BIOS version (its runs' values joined by "; " when they differ, "unknown"
for a log written before the application named the PC).
"""

import re
import xml.etree.ElementTree as ElementTree

from . import audit, causes, figures, identity, model
from .parser import CYCLES_PER_RUN

# Characters XML 1.0 cannot hold; a log line may carry any byte.
_NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")


def _clean(text):
    return _NOT_XML.sub("?", text)


def _seconds(value):
    return f"{value:.3f}"


def cycle_seconds(cycle):
    """From the first attempt's start to the last attempt's end; the attempts' sum when a time is missing."""
    starts = [attempt.start.seconds for attempt in cycle.attempts if attempt.start]
    ends = [attempt.end.seconds for attempt in cycle.attempts if attempt.end]
    if starts and ends and max(ends) >= min(starts):
        return max(ends) - min(starts)
    return cycle.download_seconds


def class_name(path, run):
    """"pc1/boot_log.run1": Jenkins reads the dots as package and class, so the file's own are replaced.
    A run over IPv6 is a class of its own kind, "pc1/boot_log.run1_IPv6", so the versions group apart."""
    return f"{path.replace('.', '_')}.run{run.number}" + ("_IPv6" if run.ip_version == 6 else "")


def attempt_text(attempt):
    """An attempt's summary line and its failure lines, as the failure's text."""
    codes = figures.codes(attempt.codes)
    summary = [f"attempt {attempt.number} (line {attempt.line}): {attempt.ending}"]
    if attempt.http_status is not None:
        summary.append(f"HTTP {attempt.http_status}")
    if attempt.bytes_received is not None:
        summary.append(f"{attempt.bytes_received:,} bytes")
    if codes:
        summary.append(f"codes {codes}")
    if attempt.resume_ignored:
        summary.append(causes.RESUME_IGNORED)
    if attempt.cause:
        summary.append(f"cause: {causes.label(attempt.cause, attempt.cause_inferred)}")
    lines = [", ".join(summary)]
    lines += [f"  line {line}: {text}" for line, text in attempt.failures]
    return lines


def cycle_text(cycle):
    lines = [f"cycle {cycle.number} (line {cycle.line}): {figures.cycle_result(cycle)}"]
    lines += [f"  line {line}: bring-up failed: {text}" for line, text in cycle.bring_up_failures]
    for attempt in cycle.attempts:
        lines += attempt_text(attempt)
    if cycle.verification:
        lines.append(f"verification {cycle.verification}" + (f", digest {cycle.digest}" if cycle.digest else ""))
    return "\n".join(lines) + "\n"


def _cause_message(cycle, fallback):
    return causes.label(cycle.cause, cycle.cause_inferred) if cycle.cause else fallback


def test_case(log, run, cycle):
    """The <testcase> of one cycle and its result: "passed", "failures", "skipped" or "errors"."""
    case = ElementTree.Element("testcase", classname=_clean(class_name(log.path, run)),
                               name=f"cycle {cycle.number}", time=_seconds(cycle_seconds(cycle)))
    if cycle.outcome == model.PASS:
        return case, "passed"
    if cycle.outcome == model.FAIL:
        element, result = ElementTree.SubElement(case, "failure"), "failures"
        element.set("message", _clean(_cause_message(cycle, cycle.reason or "failed")))
        element.set("type", causes.cause_id(cycle.cause) or "FAILED")
        element.text = _clean(cycle_text(cycle))
    elif cycle.outcome == model.CANCELLED:
        element, result = ElementTree.SubElement(case, "error"), "errors"
        element.set("message", _clean(f"{cycle.reason}: " + _cause_message(cycle, "no failure before it")))
        element.set("type", causes.cause_id(cycle.cause) or "CANCELLED")
        element.text = _clean(cycle_text(cycle))
    else:
        element, result = ElementTree.SubElement(case, "error"), "errors"
        element.set("message", _clean("the log ends in this cycle (the PC was reset or the log cut off)"
                                      + (f"; last cause: {_cause_message(cycle, '')}" if cycle.cause else "")))
        element.set("type", "INCOMPLETE")
        element.text = _clean(cycle_text(cycle))
    system_out = ElementTree.SubElement(case, "system-out")
    system_out.text = _clean(f"{log.path}: run {run.number} (line {run.line}), cycle {cycle.number} "
                             f"(line {cycle.line})\n")
    return case, result


def unrun_cases(log, run):
    """<skipped> cases for the cycles a cancel left unrun in a run that reached its summary."""
    if not run.cancel or not run.complete:
        return []
    cases = []
    for number in range(len(run.cycles) + 1, CYCLES_PER_RUN + 1):
        case = ElementTree.Element("testcase", classname=_clean(class_name(log.path, run)), name=f"cycle {number}",
                                   time=_seconds(0))
        ElementTree.SubElement(case, "skipped", message=_clean(f"not run: {run.cancel}"))
        cases.append(case)
    return cases


PROPERTIES = (("model", identity.pc_model), ("serial", identity.serial), ("bios_version", identity.bios_version))


def suite_properties(suite, log):
    """<properties> of the PC the log's runs came from."""
    properties = ElementTree.SubElement(suite, "properties")
    for name, of in PROPERTIES:
        ElementTree.SubElement(properties, "property", name=name,
                               value=_clean(identity.distinct(log.runs if log.readable else [], of)))


def audit_cases(log, run):
    """The TLS audit's cases of a run, one per port: an accepted certificate is a
    <failure>, a void audit or a check without verdict an <error>."""
    if run.audit is None:
        return []
    cases = []
    for check in run.audit.checks:
        case = ElementTree.Element("testcase", classname=_clean(class_name(log.path, run) + ".tls_audit"),
                                   name=_clean(check.name), time=_seconds(0))
        tag, kind, message = audit.junit_result(check, run.audit)
        if tag:
            element = ElementTree.SubElement(case, tag, type=kind)
            element.set("message", _clean(message))
            element.text = _clean(audit.check_line(check, run.audit.dates) + "\n")
        cases.append((case, tag))
    return cases


def test_suite(log):
    suite = ElementTree.Element("testsuite", name=_clean(log.path))
    suite_properties(suite, log)
    counts = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    total = 0.0
    if not log.readable:
        case = ElementTree.SubElement(suite, "testcase", classname=_clean(log.path.replace(".", "_")),
                                      name="read the log", time=_seconds(0))
        error = ElementTree.SubElement(case, "error", type="UNREADABLE")
        error.set("message", _clean("; ".join(problem.text for problem in log.problems if problem.fatal)))
        counts["tests"], counts["errors"] = 1, 1
    for run in log.runs if log.readable else []:
        for cycle in run.cycles:
            case, result = test_case(log, run, cycle)
            suite.append(case)
            counts["tests"] += 1
            if result != "passed":
                counts[result] += 1
            total += float(case.get("time"))
        for case in unrun_cases(log, run):
            suite.append(case)
            counts["tests"] += 1
            counts["skipped"] += 1
        for case, tag in audit_cases(log, run):
            suite.append(case)
            counts["tests"] += 1
            if tag:
                counts["failures" if tag == "failure" else "errors"] += 1
    for key, value in counts.items():
        suite.set(key, str(value))
    suite.set("time", _seconds(total))
    return suite, counts, total


def document(logs):
    root = ElementTree.Element("testsuites", name="boot.log report")
    totals = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    seconds = 0.0
    for log in logs:
        suite, counts, total = test_suite(log)
        root.append(suite)
        for key in totals:
            totals[key] += counts[key]
        seconds += total
    for key, value in totals.items():
        root.set(key, str(value))
    root.set("time", _seconds(seconds))
    return ElementTree.ElementTree(root)


def write(logs, path):
    tree = document(logs)
    ElementTree.indent(tree)
    tree.write(path, encoding="utf-8", xml_declaration=True)
