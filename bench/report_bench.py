#!/usr/bin/env python3
"""Time the boot.log report at the size of a lab (`make bench-report`).

    report_bench.py --work-dir DIR [--logs 1000] [--repeats 3] [--json FILE]
                    [--fragment FILE] [--page docs/benchmarks.md]

Writes --logs logs with tests/tools/lab_logs.py, then runs
tools/boot_log_report.py on all of them for each output (the terminal
report, --csv, --html, --junit when the tool has it), --repeats times each,
and takes the wall-clock seconds and the peak resident memory of each run
(the child's maximum RSS).  Then, in one process, how long the parser and
each writer take, so that a slow output can be told from a slow parser.
The figures go to --json and a markdown fragment (--fragment); --page puts
the fragment in that page between its markers, or at its end.
"""

import argparse
import datetime
import io
import json
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
TOOL = REPO / "tools" / "boot_log_report.py"
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(REPO / "tests" / "tools"))
import lab_logs  # noqa: E402

BEGIN = "<!-- report-bench: written by bench/report_bench.py -->"
END = "<!-- /report-bench -->"
LINES_PER_SECOND = 150000
MOST_SECONDS = 30
MOST_MB = 300


class BenchError(Exception):
    pass


def measure(command):
    """(seconds, peak RSS in MB) of one run of `command`, its output thrown away."""
    started = time.monotonic()
    with open(os.devnull, "wb") as sink:
        process = subprocess.Popen(command, stdout=sink, stderr=sink)
        _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0, 1):      # 1: some logs had problems, which the lab has
        raise BenchError(f"{' '.join(map(str, command))} exited with {process.returncode}")
    return seconds, usage.ru_maxrss * 1024 / 1e6     # ru_maxrss is in KiB


def has_junit():
    result = subprocess.run([sys.executable, str(TOOL), "--help"], capture_output=True, text=True, timeout=60)
    return "--junit" in result.stdout


def outputs(work, junit):
    """(name, extra arguments, target kind) of each output timed."""
    shown = [("text (terminal report)", [], "rate"),
             ("CSV", ["--csv", work / "attempts.csv", "--quiet"], "rate"),
             ("HTML", ["--html", work / "page", "--quiet"], "seconds")]
    if junit:
        shown.append(("JUnit XML", ["--junit", work / "junit.xml", "--quiet"], "seconds"))
    return shown


def summarize(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def in_process_split(paths, work, junit):
    """Seconds of the parser and of each writer, in one process."""
    from bootlog import csv_report, html_report, parser, text_report
    split = {}
    started = time.perf_counter()
    logs = [parser.read_log(str(path)) for path in paths]
    split["parse"] = time.perf_counter() - started
    writers = [("text writer", lambda: text_report.write(logs, io.StringIO())),
               ("CSV writer", lambda: csv_report.write(logs, str(work / "split.csv"))),
               ("HTML writer", lambda: html_report.write(
                   logs, [problem for log in logs for problem in log.problems], str(work / "split-page")))]
    if junit:
        from bootlog import junit_report
        writers.append(("JUnit writer", lambda: junit_report.write(logs, str(work / "split.xml"))))
    for name, write in writers:
        started = time.perf_counter()
        write()
        split[name] = time.perf_counter() - started
    return split


def run(args):
    work = args.work_dir
    paths = lab_logs.write_lab(work / "lab", args.logs)
    lines = sum(path.read_bytes().count(b"\n") for path in paths)
    junit = has_junit()
    figures = {"logs": args.logs, "lines": lines, "repeats": args.repeats, "junit": junit, "outputs": [],
               "machine": f"{platform.processor() or platform.machine()}, {os.cpu_count()} logical cores",
               "python": platform.python_version(),
               "when": f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
               "load_before": os.getloadavg()[0]}
    for name, extra, kind in outputs(work, junit):
        runs = [measure([sys.executable, str(TOOL), *map(str, paths), *map(str, extra)])
                for _ in range(args.repeats)]
        seconds = summarize([seconds for seconds, _ in runs])
        figures["outputs"].append({"name": name, "kind": kind, "seconds": seconds,
                                   "peak_mb": max(peak for _, peak in runs),
                                   "lines_per_second": lines / seconds["median"]})
        print(f"report_bench: {name}: {seconds['median']:.1f} s", file=sys.stderr)
    figures["page_bytes"] = (work / "page" / "index.html").stat().st_size
    figures["split"] = in_process_split(paths, work, junit)
    figures["load_after"] = os.getloadavg()[0]
    return figures


def verdict(entry):
    if entry["kind"] == "rate":
        speed = entry["lines_per_second"] >= LINES_PER_SECOND
        target = f">= {LINES_PER_SECOND:,} lines/s"
    else:
        speed = entry["seconds"]["median"] <= MOST_SECONDS
        target = f"<= {MOST_SECONDS} s"
    memory = entry["peak_mb"] < MOST_MB
    return target, ("met" if speed else "MISSED"), ("met" if memory else "MISSED")


def fragment(figures):
    lines = [BEGIN, "# Report of boot.log files", "",
             f"Written by `make bench-report` ({figures['when']}; {figures['machine']}, Python {figures['python']}; "
             f"load average {figures['load_before']:.1f} at the start, {figures['load_after']:.1f} at the end: the "
             "figures move with the other work of the machine). "
             f"`tools/boot_log_report.py` on {figures['logs']:,} logs made by `tests/tools/lab_logs.py` from the "
             f"fixture logs ({figures['lines']:,} lines: passes, cuts, stalls, wrong digests, no NIC, an untrusted "
             "server, F6, logs cut off, overnight soaks, sticks that went to two PCs), each output run "
             f"{figures['repeats']} times as its own process: wall clock median (min-max) and the highest peak "
             f"resident memory. Targets: text and CSV at least {LINES_PER_SECOND:,} log lines per second, HTML "
             f"and JUnit within {MOST_SECONDS} s, peak memory under {MOST_MB} MB.", "",
             "| Output | s | log lines/s | peak MB | target | speed | memory |", "|---|---|---|---|---|---|---|"]
    for entry in figures["outputs"]:
        target, speed, memory = verdict(entry)
        seconds = entry["seconds"]
        lines.append(f"| {entry['name']} | {seconds['median']:.1f} ({seconds['min']:.1f}-{seconds['max']:.1f}) | "
                     f"{entry['lines_per_second']:,.0f} | {entry['peak_mb']:.0f} | {target} | {speed} | {memory} |")
    if not figures["junit"]:
        lines += ["", "JUnit XML: not measured, this build of the tool has no `--junit`; the benchmark times it "
                      "as soon as the tool has the option."]
    split = figures["split"]
    total = sum(split.values())
    lines += ["", f"The HTML page of these logs: {figures['page_bytes'] / 1e6:.1f} MB.", "",
              "Where the time goes, in one process (seconds, share of the whole):", "",
              "| Step | s | share |", "|---|---|---|"]
    lines += [f"| {name} | {seconds:.2f} | {seconds / total:.0%} |" for name, seconds in split.items()]
    writers = sum(seconds for name, seconds in split.items() if name != "parse")
    slowest = max((name for name in split if name != "parse"), key=split.get)
    lines += ["", f"Reading the logs takes {split['parse'] / total:.0%} of it, the writers together "
                  f"{writers / total:.0%} (the slowest, the {slowest}, {split[slowest]:.1f} s).", END, ""]
    return "\n".join(lines)


def put_in_page(page, text):
    """The page with `text` in place of its marked section, or appended."""
    old = page.read_text() if page.exists() else ""
    if BEGIN in old and END in old:
        head, rest = old.split(BEGIN, 1)
        new = head + text.rstrip("\n") + rest.split(END, 1)[1]
    else:
        new = old.rstrip("\n") + "\n\n" + text
    page.write_text(new)


def main(argv=None):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--work-dir", type=Path, required=True, help="for the logs and the outputs")
    arguments.add_argument("--logs", type=int, default=1000, help="number of logs (default 1000)")
    arguments.add_argument("--repeats", type=int, default=3, help="runs of each output (default 3)")
    arguments.add_argument("--json", type=Path, help="write the figures here")
    arguments.add_argument("--fragment", type=Path, help="write the markdown section here")
    arguments.add_argument("--page", type=Path, help="put the section into this page (docs/benchmarks.md)")
    args = arguments.parse_args(argv)
    if args.logs < 1 or args.repeats < 1:
        arguments.error("--logs and --repeats must be at least 1")
    try:
        args.work_dir.mkdir(parents=True, exist_ok=True)
        figures = run(args)
        text = fragment(figures)
        if args.json:
            args.json.write_text(json.dumps(figures, indent=2) + "\n")
        if args.fragment:
            args.fragment.write_text(text)
        if args.page:
            put_in_page(args.page, text)
    except BenchError as error:
        print(f"report_bench: error: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"report_bench: error: {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
