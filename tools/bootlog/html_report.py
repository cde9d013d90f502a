"""A self-contained HTML page: problems, tables and charts (PNG inlined as data URLs).

The charts are also left as PNG files next to the page, for documents.
"""

import base64
import html
import os

from . import causes, charts, csv_report, figures

STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.85em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; white-space: nowrap; }
th { background: #eee; }
td.pass, td.passed, td.completed { background: #dfd; }
td.fail, td.failed, td.cut, td.refused, td.timed.out { background: #fdd; }
td.cancelled, td.incomplete { background: #ffd; }
.problems li { color: #a00; }
img { max-width: 100%; border: 1px solid #ddd; margin: 0.5em 0; }
"""


def short_names(paths):
    """The shortest path tails that tell the files apart ("pc1/boot.log")."""
    split = [os.path.normpath(path).split(os.sep) for path in paths]
    names = []
    for parts in split:
        for depth in range(1, len(parts) + 1):
            tail = parts[-depth:]
            if sum(1 for other in split if other[-depth:] == tail) == 1 or depth == len(parts):
                names.append("/".join(tail))
                break
    return names


def _cell(value, css=""):
    css_attr = f' class="{html.escape(css)}"' if css else ""
    return f"<td{css_attr}>{html.escape(str(value))}</td>"


def _table(headers, rows):
    head = "".join(f"<th>{html.escape(name)}</th>" for name in headers)
    return f"<table><tr>{head}</tr>\n" + "\n".join(f"<tr>{''.join(row)}</tr>" for row in rows) + "</table>\n"


def _image(directory, file_name, png, alt):
    with open(os.path.join(directory, file_name), "wb") as handle:
        handle.write(png)
    data = base64.b64encode(png).decode("ascii")
    return f'<img alt="{html.escape(alt)}" src="data:image/png;base64,{data}">\n'


def runs_table(logs, names):
    rows = []
    for log, name in zip(logs, names):
        for run in log.runs:
            rows.append([_cell(name), _cell(run.number), _cell(run.line), _cell(figures.moment(run.first_clock)),
                         _cell(run.final_status, run.final_status), _cell(run.passes), _cell(run.fails),
                         _cell(run.cancel or "")])
    return _table(["file", "run", "line", "first clock", "status", "pass", "fail", "cancel"], rows)


def cycles_table(logs, names):
    rows = []
    for log, name in zip(logs, names):
        for run in log.runs:
            for cycle in run.cycles:
                rows.append([_cell(name), _cell(run.number), _cell(cycle.number),
                             _cell(figures.cycle_result(cycle), cycle.outcome or "incomplete"),
                             _cell(cycle.interface or ""), _cell(cycle.interface_kind or ""),
                             _cell(cycle.station_address or ""),
                             _cell(len(cycle.attempts)), _cell(cycle.auto_retries), _cell(cycle.operator_retries),
                             _cell(figures.megabytes(cycle.bytes_received) if cycle.attempts else "-"),
                             _cell(figures.throughput(cycle.throughput, cycle.estimated)),
                             _cell(cycle.verification or ""), _cell(cycle.digest or ""),
                             _cell(causes.label(cycle.cause, cycle.cause_inferred) if cycle.cause else "")])
    return _table(["file", "run", "cycle", "result", "interface", "kind", "address", "attempts", "auto retries",
                   "operator retries", "received", "throughput", "verification", "digest", "cause"], rows)


def attempts_table(logs, names):
    shown = ["run", "cycle", "attempt", "start", "range_offset", "http_status", "ending", "codes",
             "bytes_received", "duration_s", "throughput_mb_s", "estimated", "resume", "cause", "cause_inferred"]
    rows = []
    by_path = dict(zip((log.path for log in logs), names))
    for row in csv_report.rows(logs):
        if row.get("attempt") is None:
            continue
        rows.append([_cell(by_path[row["file"]])] + [_cell(row.get(key, ""), row.get(key, "") if key == "ending"
                                                           else "") for key in shown])
    return _table(["file"] + shown, rows)


def throughput_charts(directory, logs, names):
    per_cycle, per_file = [], []
    for index, (log, name) in enumerate(zip(logs, names)):
        values = []
        for run in log.runs:
            for cycle in run.cycles:
                per_cycle.append((f"{name} r{run.number} c{cycle.number}", index, cycle.throughput, cycle.estimated))
                if cycle.throughput is not None:
                    values.append(cycle.throughput)
        passes = sum(run.passes for run in log.runs)
        cycles = sum(len(run.cycles) for run in log.runs)
        per_file.append((f"{name}\n{passes} of {cycles} cycles passed", values))
    parts = []
    png = charts.throughput_per_cycle_chart(per_cycle)
    if png:
        parts.append(_image(directory, "throughput-per-cycle.png", png, "throughput per cycle"))
    png = charts.throughput_per_file_chart(per_file)
    if png:
        parts.append(_image(directory, "throughput-per-file.png", png, "throughput per log file"))
    return "".join(parts) or "<p>No download with a measurable duration.</p>\n"


def progress_charts(directory, logs, names):
    parts = []
    for file_index, (log, name) in enumerate(zip(logs, names)):
        for run in log.runs:
            png = charts.progress_chart(name, run)
            if png:
                parts.append(_image(directory, f"progress-{file_index + 1}-run{run.number}.png", png,
                                    f"progress of {name} run {run.number}"))
    return "".join(parts) or "<p>No progress lines in these logs.</p>\n"


def write(logs, problems, directory):
    """Write DIR/index.html and the chart PNGs; return the page's path."""
    os.makedirs(directory, exist_ok=True)
    readable = [log for log in logs if log.readable]
    names = short_names([log.path for log in readable])
    problem_items = "".join(f"<li>{html.escape(str(problem))}</li>" for problem in problems)
    body = [
        "<h1>boot.log report</h1>\n",
        f"<p>{len(logs)} file(s), {sum(len(log.runs) for log in readable)} run(s). Throughput in MB/s "
        "(10<sup>6</sup> bytes per second) over whole-second durations; ~ marks an estimate: a download "
        "across midnight (the log has no date) or one cut off, taken to its last progress line.</p>\n",
        f'<h2>Problems</h2><ul class="problems">{problem_items}</ul>\n' if problems else "",
        "<h2>Runs</h2>\n", runs_table(readable, names),
        "<h2>Cycles</h2>\n", cycles_table(readable, names),
        "<h2>Throughput</h2>\n", throughput_charts(directory, readable, names),
        "<h2>Progress of every download</h2>\n", progress_charts(directory, readable, names),
        "<h2>Attempts</h2>\n", attempts_table(readable, names),
    ]
    page = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>boot.log report</title>"
            f"<style>{STYLE}</style></head><body>\n" + "".join(body) + "</body></html>\n")
    path = os.path.join(directory, "index.html")
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(page)
    return path
