#!/usr/bin/env python3
"""Report the runs of one or more boot.log files (`make report LOGS=...`).

    tools/boot_log_report.py LOG [LOG ...] [--csv FILE] [--html DIR] [--junit FILE] [--summary | --quiet]
                             [--note TEXT ...]

A LOG that is a folder stands for every boot.log under it (pc2 before pc10).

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
FILE:LINE: messages, each kind once with its total; the other files are
still reported.  --note adds a line of the caller's (a lab's settings) to
the head of the terminal report and of the page.  An output that
cannot be written (a folder that does not exist, a folder for a file, a
file for the page's folder, one of the logs) gets a message and the others
are still written; a reader that stops early (| head) just ends the terminal
report.  Exit status: 0, or 1 when a file could not be reported at all or an
output not written.
"""

import argparse
import gc
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import output_files  # noqa: E402
from bootlog import log_folders, parser, problem_groups, text_report  # noqa: E402

# The writers of the file outputs are loaded only for the outputs asked
# for: the terminal report starts sooner.


def write_csv(args, logs, problems):
    from bootlog import csv_report
    output_files.check_outputs([args.csv], args.logs)
    csv_report.write(logs, args.csv)
    return args.csv


def write_junit(args, logs, problems):
    from bootlog import junit_report
    output_files.check_outputs([args.junit], args.logs)
    junit_report.write(logs, args.junit)
    return args.junit


def write_html(args, logs, problems):
    if os.path.exists(args.html) and not os.path.isdir(args.html):
        raise output_files.OutputError(f"{args.html} is a file: give a folder for the page")
    # matplotlib is only needed for the page.
    from bootlog import html_report
    return html_report.write(logs, problems, args.html, args.note)


# (option, short name, name, writer) of each file output, in the order they are written.
OUTPUTS = (("csv", "CSV", "CSV", write_csv), ("junit", "JUnit", "JUnit XML", write_junit),
           ("html", "HTML", "HTML page", write_html))


def write_outputs(args, logs, problems):
    """Write each output asked for; one that cannot be written gets a
    message and the others are still written.  Return 1 when one failed."""
    status = 0
    for option, short_name, name, write in OUTPUTS:
        path = getattr(args, option)
        if path is None:
            continue
        failed = True
        try:
            message = f"{short_name}: {write(args, logs, problems)}"
            failed = False
        except output_files.OutputError as error:
            message = f"cannot write the {name}: {error}"
        except OSError as error:
            message = f"cannot write the {name}: {error.filename or path}: {error.strerror or error}"
        except ImportError as error:
            message = f"--html needs matplotlib (Debian package python3-matplotlib): {error}"
        print(f"boot_log_report: {message}", file=sys.stderr)
        status = 1 if failed else status
    return status


def print_report(logs, args):
    """The terminal report; a reader that stops early (| head) only ends it."""
    try:
        if not args.quiet:
            sys.stdout.write("".join(f"{note}\n" for note in args.note))
            text_report.write(logs, sys.stdout, summary_only=args.summary)
        sys.stdout.flush()
    except BrokenPipeError:
        # Nothing more reaches the terminal, not even at exit's flush; the
        # files asked for are still written.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def main(argv=None):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("logs", nargs="+", metavar="LOG", help="boot.log files, or folders: every boot.log under")
    arguments.add_argument("--csv", metavar="FILE", help="write one row per download attempt to FILE")
    arguments.add_argument("--html", metavar="DIR", help="write DIR/index.html with tables and charts")
    arguments.add_argument("--junit", metavar="FILE", help="write JUnit XML to FILE: a test suite per log file, "
                                                           "a test case per cycle")
    shown = arguments.add_mutually_exclusive_group()
    shown.add_argument("--summary", action="store_true", help="print only the summary, not every run and cycle")
    shown.add_argument("--quiet", action="store_true", help="no terminal report")
    arguments.add_argument("--note", action="append", default=[], metavar="TEXT",
                           help="a line for the head of the report and the page (e.g. a lab's settings)")
    args = arguments.parse_args(argv)

    logs = []
    args.logs, folder_problems = log_folders.expand(args.logs)
    for path in args.logs:
        logs.append(parser.read_log(path))
        # The records read stay to the end: the collector need not walk them
        # again for each further file (a tenth of the time of 1,000 logs).
        gc.freeze()
    problems = folder_problems + [problem for log in logs for problem in log.problems]
    print_report(logs, args)
    for line in problem_groups.lines(problems):
        print(f"boot_log_report: {line}", file=sys.stderr)
    status = 0 if all(log.readable for log in logs) and not folder_problems else 1
    return write_outputs(args, logs, problems) or status


if __name__ == "__main__":
    sys.exit(main())
