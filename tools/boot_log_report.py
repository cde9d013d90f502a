#!/usr/bin/env python3
"""Report the runs of one or more boot.log files (`make report LOGS=...`).

    tools/boot_log_report.py LOG [LOG ...] [--csv FILE] [--html DIR] [--junit FILE] [--summary | --quiet]

Reads each \\VarnikLog\\boot.log as the application writes it (every run
appended, each starting with "UefiMain(): Start") and prints a summary (logs,
PCs, runs passed, failed, cancelled and incomplete, failures by cause with
their PCs, the failing PCs worst first, then the rest; --summary prints only
that), then for each PC in that order one line per run and one indented line
per cycle: pass and fail counts, the cancel, the interface and its address,
the attempts and how each ended, the retries, bytes, duration and
throughput, the verification with the computed digest, and the cause of
every failure (the log's "Cause:" lines, or for older logs inferred from
the same lines, marked "(inferred)").  A log of many
runs (a soak) first gets one line per run.  --csv writes one row per
download attempt, --html a page with the summary, tables that sort and
filter, and charts (throughput by outcome and per PC group, each soak's
runs, the progress of the runs that did not pass), --junit JUnit XML for CI: a
suite per file, a case per cycle.  Problems in the input
(unreadable, not a regular file, empty, not a log, cut off, NUL bytes at
the end, UTF-16, CR-only line ends, lines out of place) go to stderr as
FILE:LINE: messages; the other files are still reported.  Exit status: 0, or
1 when a file could not be reported at all.
"""

import argparse
import gc
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bootlog import csv_report, junit_report, parser, text_report  # noqa: E402


def main(argv=None):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("logs", nargs="+", metavar="LOG", help="boot.log files")
    arguments.add_argument("--csv", metavar="FILE", help="write one row per download attempt to FILE")
    arguments.add_argument("--html", metavar="DIR", help="write DIR/index.html with tables and charts")
    arguments.add_argument("--junit", metavar="FILE", help="write JUnit XML to FILE: a test suite per log file, "
                                                           "a test case per cycle")
    shown = arguments.add_mutually_exclusive_group()
    shown.add_argument("--summary", action="store_true", help="print only the summary, not every run and cycle")
    shown.add_argument("--quiet", action="store_true", help="no terminal report")
    args = arguments.parse_args(argv)

    logs = []
    for path in args.logs:
        logs.append(parser.read_log(path))
        # The records read stay to the end: the collector need not walk them
        # again for each further file (a tenth of the time of 1,000 logs).
        gc.freeze()
    problems = [problem for log in logs for problem in log.problems]
    if not args.quiet:
        text_report.write(logs, sys.stdout, summary_only=args.summary)
    sys.stdout.flush()
    for problem in problems:
        print(f"boot_log_report: {problem}", file=sys.stderr)
    status = 0 if all(log.readable for log in logs) else 1
    try:
        if args.csv:
            csv_report.write(logs, args.csv)
            print(f"boot_log_report: CSV: {args.csv}", file=sys.stderr)
        if args.junit:
            junit_report.write(logs, args.junit)
            print(f"boot_log_report: JUnit: {args.junit}", file=sys.stderr)
        if args.html:
            # matplotlib is only needed for the page.
            from bootlog import html_report
            page = html_report.write(logs, problems, args.html)
            print(f"boot_log_report: HTML: {page}", file=sys.stderr)
    except OSError as error:
        print(f"boot_log_report: cannot write {error.filename}: {error.strerror}", file=sys.stderr)
        status = 1
    except ImportError as error:
        print(f"boot_log_report: --html needs matplotlib (Debian package python3-matplotlib): {error}",
              file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
