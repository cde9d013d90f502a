"""A self-contained HTML page: summary, PCs worst first, soaks, runs, cycles, attempts.

One file that works offline: the two summary charts are PNGs inlined as
data URLs (and left as files next to the page, for documents), the
progress of each run that did not pass and the series of a soak are inline
SVG, the tables sort and filter with a small inline script.  Its size grows
with the rows of the tables, not with charts.
"""

import base64
import html
import os

from . import causes, charts, csv_report, figures, identity, model, page_script, svg, summary as lab, text_report

FAILED_OUTCOMES = (model.FAIL, model.CANCELLED)
# Problems shown before the list is folded away.
SHOWN_PROBLEMS = 10


def _cell(value, css="", key=None):
    css_attr = f' class="{css}"' if css else ""
    key_attr = f' data-k="{key}"' if key is not None else ""
    return f"<td{css_attr}{key_attr}>{html.escape(str(value))}</td>"


def _status_cell(status):
    """A coloured cell that also says its status in words and sorts worst first."""
    shown = page_script.SAME_AS.get(status, status)
    rank = lab.STATUS_ORDER.index(shown) if shown in lab.STATUS_ORDER else len(lab.STATUS_ORDER)
    return _cell(status, page_script.css_class(status), rank)


def _table(table_id, headers, rows, note=""):
    """A sortable, filterable table with its filter box and row count."""
    head = "".join(f"<th>{html.escape(name)}</th>" for name in headers)
    body = "\n".join(f"<tr>{''.join(row)}</tr>" for row in rows)
    return (f'<p class="filter"><input id="{table_id}-filter" type="search" placeholder="filter: words the row holds"'
            f' aria-label="filter the table"> <span id="{table_id}-shown">{len(rows)} rows</span>{note}</p>\n'
            f'<div class="scroll"><table class="sortable" id="{table_id}"><thead><tr>{head}</tr></thead><tbody>\n'
            f"{body}\n</tbody></table></div>\n")


def _image(directory, file_name, png, alt):
    with open(os.path.join(directory, file_name), "wb") as handle:
        handle.write(png)
    data = base64.b64encode(png).decode("ascii")
    return f'<img alt="{html.escape(alt)}" src="data:image/png;base64,{data}">\n'


def _mb_s(value):
    return "-" if value is None else f"{value:.2f}"


ATTEMPT_KEYS = (("completed", "passed"), ("cut, timed out, refused, failed", "failed"), ("cancelled", "cancelled"),
                ("incomplete", "incomplete"))


def _keys(keys=None):
    """Coloured words: what each colour of a chart stands for."""
    keys = keys or [(status, status) for status in lab.SHOWN_ORDER]
    return " ".join(f'<span class="key {page_script.css_class(status)}">{html.escape(text)}</span>'
                    for text, status in keys)


def legend():
    keys = "".join(f'<li><span class="key {page_script.css_class(status)}">{html.escape(status)}</span> '
                   f"{html.escape(page_script.MEANING[status].split(': ', 1)[1])}</li>"
                   for status in lab.STATUS_ORDER)
    return f"<p>Colours say the outcome, worst first (the cell says it in words too):</p><ul>{keys}</ul>\n"


def summary_section(result):
    counts = ", ".join(f"{result.runs[status]} {status}" for status in lab.SHOWN_ORDER)
    unreadable = f" ({result.unreadable} could not be read)" if result.unreadable else ""
    items = [f"<li>{result.logs} log(s){unreadable}, <b>{len(result.pcs)} PC(s)</b>: one per log file, one per "
             "station address when the runs of a file name several (the stick went from PC to PC)</li>",
             f"<li><b>{len(result.failing)} failing PC(s)</b>, {len(result.passing)} passing</li>",
             f"<li>{sum(result.runs.values())} run(s): {counts}</li>",
             f"<li>{sum(result.cycles.values())} cycle(s): "
             + ", ".join(f"{count} {name}" for name, count in result.cycles.items()) + "</li>"]
    return f'<ul id="summary">{"".join(items)}</ul>\n'


def causes_table(result):
    rows = []
    for group in result.causes:
        named = text_report.NAMED_PCS
        names = html.escape(", ".join(pc.name for pc in group.pcs[:named]))
        if len(group.pcs) > named:
            rest = html.escape(", ".join(pc.name for pc in group.pcs[named:]))
            names += f"<details><summary>and {len(group.pcs) - named} more</summary>{rest}</details>"
        rows.append([_cell(causes.label(group.cause, group.inferred)), _cell(group.cycles),
                     _cell(group.runs), _cell(len(group.pcs)), f'<td class="wrap">{names}</td>'])
    if not rows:
        return "<p>No failure.</p>\n"
    return _table("causes", ["cause", "cycles", "runs", "PCs", "the PCs, worst first"], rows)


def models_table(result):
    """Failures by PC model and BIOS version, the most failures first."""
    rows = []
    for group in result.models:
        failures = "; ".join(text_report.cause_text(cause, count) for cause, count in group.causes.items())
        rows.append([_cell(group.model), _cell(group.bios_version), _cell(len(group.pcs)),
                     _cell(sum(group.runs.values()))] + [_cell(group.runs[status]) for status in lab.SHOWN_ORDER] +
                    [_cell(group.failures), f'<td class="wrap">{html.escape(failures)}</td>'])
    return _table("models", ["model", "BIOS", "PCs", "runs"] + list(lab.SHOWN_ORDER) + ["failures", "causes"], rows)


IDENTITY_HEADERS = ["model", "serial", "BIOS"]


def _pc_identity_cells(runs):
    """Model, serial and BIOS version of runs, to sort and filter by (the last columns of a table, so the
    others keep their place in a page address's sort=N)."""
    return [_cell(identity.distinct(runs, of)) for of in (identity.pc_model, identity.serial, identity.bios_version)]


def pcs_table(result):
    rows = []
    for pc in result.pcs:
        speeds = pc.throughputs
        rows.append([_cell(pc.name), _status_cell(pc.status), _cell("" if pc.received_any else "no byte received"),
                     _cell(len(pc.runs))] + [_cell(pc.count(status)) for status in lab.SHOWN_ORDER] +
                    [_cell(pc.cycle_fails), _cell(_mb_s(min(speeds, default=None))),
                     _cell(_mb_s(lab.median(speeds))), _cell(_mb_s(max(speeds, default=None))),
                     _cell("; ".join(f"{cause} x{count}" for cause, count in pc.causes().items()))] +
                    _pc_identity_cells(pc.runs))
    return _table("pcs", ["PC", "status", "bytes", "runs"] + list(lab.SHOWN_ORDER) +
                  ["failed cycles", "MB/s min", "MB/s median", "MB/s max", "causes"] + IDENTITY_HEADERS, rows)


def _group_of(pc):
    """The PC group of the box plot: "passed" or its most frequent cause."""
    causes = pc.causes()
    return ("passed", "passed") if not causes else (max(causes, key=causes.get), pc.status)


def summary_charts(directory, result):
    by_outcome = {status: [] for status in lab.SHOWN_ORDER}
    groups = {}
    for pc in result.pcs:
        for cycle in pc.cycles:
            if cycle.throughput is not None:
                outcome = page_script.SAME_AS.get(cycle.outcome or "incomplete", cycle.outcome or "incomplete")
                by_outcome[outcome].append(cycle.throughput)
        name, status = _group_of(pc)
        entry = groups.setdefault(name, [status, [], 0])
        entry[1] += pc.throughputs
        entry[2] += 1
    ordered = sorted(groups.items(), key=lambda item: (item[0] == "passed", -item[1][2], item[0]))
    parts = []
    png = charts.throughput_histogram(by_outcome)
    if png:
        parts.append(_image(directory, "throughput-by-outcome.png", png, "throughput of the cycles by outcome"))
    png = charts.group_box_plot([(f"{name} ({text_report.plural(count, 'PC')})", status, values)
                                 for name, (status, values, count) in ordered])
    if png:
        parts.append(_image(directory, "throughput-per-pc-group.png", png, "throughput per PC group"))
    return "".join(parts) or "<p>No download with a measurable duration.</p>\n"


def soak_section(result):
    soaks = [pc for pc in result.pcs if pc.soak]
    if not soaks:
        return ""
    parts = [f"<h2>Soaks</h2>\n<p>PCs whose log holds {lab.SOAK_RUNS} or more runs (booted again and again): "
             f"each run's slowest to fastest cycle and its median, coloured by the run's outcome: {_keys()}.</p>\n"]
    for pc in soaks:
        by_cause = "".join(f"<li>{html.escape(cause)}: runs {', '.join(map(str, runs))}</li>"
                           for cause, runs in pc.runs_by_cause().items())
        lines = html.escape("\n".join(text_report.soak_lines(pc)[1:]))
        parts.append(f"<h3>{html.escape(pc.name)}</h3>\n{svg.soak_svg(pc)}\n"
                     f"<details><summary>{len(pc.runs)} runs, one line each</summary><pre>{lines}</pre></details>\n"
                     + (f"<p>Failures by cause across the runs:</p><ul>{by_cause}</ul>\n" if by_cause else ""))
    return "".join(parts)


def runs_table(result):
    rows = []
    for pc in result.pcs:
        for run in pc.runs:
            speeds = lab.throughputs(run.cycles)
            causes = "; ".join(dict.fromkeys(cause for cause, _, _ in lab.run_causes(run)))
            rows.append([_cell(pc.name), _cell(run.number), _cell(run.line), _cell(figures.moment(run.first_clock)),
                         _status_cell(run.final_status), _cell(run.passes), _cell(run.fails),
                         _cell(_mb_s(min(speeds, default=None))), _cell(_mb_s(max(speeds, default=None))),
                         _cell(causes), _cell(run.cancel or ""),
                         _cell(f"{run.unattended_seconds} s" if run.unattended_seconds is not None else "")] +
                        _pc_identity_cells([run]))
    return _table("runs", ["PC", "run", "line", "first clock", "status", "pass", "fail", "MB/s min", "MB/s max",
                           "cause", "cancel", "unattended wait"] + IDENTITY_HEADERS, rows)


def progress_section(result):
    """The progress of each run that did not pass, folded away."""
    parts = []
    for pc in result.failing:
        for run in pc.runs:
            if run.final_status == "passed":
                continue
            drawing = svg.progress_svg(pc.name, run)
            if drawing:
                parts.append(f"<details><summary>{html.escape(pc.name)} run {run.number}: "
                             f"{html.escape(run.final_status)}</summary>\n{drawing}</details>\n")
    if not parts:
        return "<p>No run that did not pass has progress lines.</p>\n"
    return (f"<p>One line per attempt, coloured by how it ended: {_keys(ATTEMPT_KEYS)}.</p>\n" + "".join(parts))


def cycles_rows(result):
    rows = []
    for pc in result.pcs:
        for run in pc.runs:
            for cycle in run.cycles:
                rows.append([_cell(pc.name), _cell(run.number), _cell(cycle.number),
                             _cell(figures.cycle_result(cycle), page_script.css_class(cycle.outcome or "incomplete")),
                             _cell(cycle.interface or ""), _cell(cycle.interface_kind or ""),
                             _cell(cycle.station_address or ""),
                             _cell(len(cycle.attempts)), _cell(cycle.auto_retries), _cell(cycle.operator_retries),
                             _cell(figures.megabytes(cycle.bytes_received) if cycle.attempts else "-"),
                             _cell(figures.throughput(cycle.throughput, cycle.estimated)),
                             _cell(cycle.verification or ""), _cell(cycle.digest or ""),
                             _cell(causes.label(lab.cause_of(cycle), lab.cause_inferred(cycle))
                                   if cycle.outcome in FAILED_OUTCOMES else "")])
    return rows


def attempts_rows(logs, names):
    shown = ["run", "cycle", "attempt", "start", "range_offset", "http_status", "ending", "codes",
             "bytes_received", "duration_s", "throughput_mb_s", "estimated", "resume", "cause", "cause_inferred"]
    by_path = dict(zip((log.path for log in logs), names))
    rows = []
    for row in csv_report.rows(logs):
        if row.get("attempt") is None:
            continue
        rows.append([_cell(by_path[row["file"]])] + [
            _cell(row.get(key, ""), page_script.css_class(row["ending"]) if key == "ending" else "")
            for key in shown])
    return ["file"] + shown, rows


def problems_section(problems):
    if not problems:
        return ""
    items = f'<ul class="problems">{"".join(f"<li>{html.escape(str(problem))}</li>" for problem in problems)}</ul>'
    if len(problems) > SHOWN_PROBLEMS:
        items = _folded(f"{len(problems)} problems in the input", items)
    return f"<h2>Problems</h2>\n{items}\n"


def _folded(title, table):
    return f"<details><summary><b>{html.escape(title)}</b> (click to open)</summary>\n{table}</details>\n"


def notes_section(notes):
    """The caller's lines for the page's head (a lab's settings), each a paragraph."""
    return "".join(f'<p class="note">{html.escape(note)}</p>\n' for note in notes)


def write(logs, problems, directory, notes=()):
    """Write DIR/index.html and the chart PNGs; return the page's path."""
    os.makedirs(directory, exist_ok=True)
    readable = [log for log in logs if log.readable]
    names = lab.short_names([log.path for log in readable])
    result = lab.summarize(logs, names)
    cycle_rows = cycles_rows(result)
    attempt_headers, attempt_rows = attempts_rows(readable, names)
    body = [
        "<h1>boot.log report</h1>\n", notes_section(notes),
        "<h2>Summary</h2>\n", summary_section(result),
        "<h3>Failures by cause</h3>\n", causes_table(result),
        "<h3>Failures by PC model and BIOS version</h3>\n", models_table(result),
        legend(),
        "<p>Throughput in MB/s (10<sup>6</sup> bytes per second) over whole-second durations; ~ marks an estimate: "
        "a download across midnight (the log has no date) or one cut off, taken to its last progress line. "
        "Click a column head to sort, type in the box to filter.</p>\n",
        problems_section(problems),
        "<h2>Throughput</h2>\n", summary_charts(directory, result),
        "<h2>PCs, failing ones first (worst first)</h2>\n", pcs_table(result),
        soak_section(result),
        "<h2>Runs</h2>\n", runs_table(result),
        "<h2>Progress of the runs that did not pass</h2>\n", progress_section(result),
        "<h2>Cycles</h2>\n", _folded(f"{len(cycle_rows)} cycles", _table(
            "cycles", ["PC", "run", "cycle", "result", "interface", "kind", "address", "attempts", "auto retries",
                       "operator retries", "received", "throughput", "verification", "digest", "cause"],
            cycle_rows)),
        "<h2>Attempts</h2>\n", _folded(f"{len(attempt_rows)} download attempts",
                                       _table("attempts", attempt_headers, attempt_rows)),
    ]
    page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>boot.log report</title>"
            f"<style>{page_script.STYLE}</style><script>{page_script.SCRIPT}</script></head><body>\n"
            + "".join(body) + "</body></html>\n")
    path = os.path.join(directory, "index.html")
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(page)
    return path
