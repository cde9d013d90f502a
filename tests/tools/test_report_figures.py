#!/usr/bin/env python3
"""The boot.log report's figures against the application's own texts: every
failure line its source writes to the log is matched, every EFI status of
the platform has its name, and a resume the server answered with 200 and the
whole file counts the whole file (fixtures/range200, written on OVMF).

    python3 -m unittest -v test_report_figures      (from tests/tools)
"""

import csv
import json
import re
import subprocess
import sys
import unittest

from report_support import FIXTURES, REPO, TOOL, temporary_directory  # noqa: E402
from bootlog import causes, model, parser, patterns, status_names  # noqa: E402

# The calls that write to the log (ConsolePrint writes to the screen only).
LOG_CALL = re.compile(r"\b(?:DebugLog|LogAndShow)\(\s*((?:u\"(?:[^\"\\]|\\.)*\"\s*)+|k\w+)")
CONSTANT = re.compile(r"\b(k\w+)\s*=\s*((?:u\"(?:[^\"\\]|\\.)*\"\s*)+);")
LITERAL = re.compile(r"u\"((?:[^\"\\]|\\.)*)\"")
# "canceled" is the operator's F6; "Cancelled" (the cleanup of every attempt) is not a failure.
FAILURE_WORDS = re.compile(r"ERROR|[Ff]ail|TIMEOUT|[Tt]ime ?out|timout|not found|\bcanceled\b")
# Sample values for the printf conversions: a status, a name, hex, numbers.
SAMPLES = [(re.compile(r"%l?s"), "eth0"), (re.compile(r"%[-0-9]*x"), "3e51bf18"),
           (re.compile(r"%[-0-9]*l?[du]"), "7")]


def literal_text(literals):
    return "".join(LITERAL.findall(literals)).replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\")


def failure_formats():
    """(file, format) of every failure line the application writes to the log, from its source."""
    formats = []
    for directory in ("http", "sequence", "netif"):
        for source in sorted((REPO / directory).glob("*.cpp")):
            code = source.read_text()
            constants = {name: literal_text(value) for name, value in CONSTANT.findall(code)}
            for argument in LOG_CALL.findall(code):
                text = constants.get(argument) if argument.startswith("k") else literal_text(argument)
                for line in (text or "").split("\n"):
                    # INFO lines say what was tried next, not a failure.
                    if line.strip() and FAILURE_WORDS.search(line) and "INFO:" not in line:
                        formats.append((f"{directory}/{source.name}", line))
    return formats


def sample_line(format_text):
    """The line a printf format writes, with sample values."""
    for conversion, value in SAMPLES:
        format_text = conversion.sub(value, format_text)
    return format_text.replace("%%", "%")


class FailureLinesTest(unittest.TestCase):
    def test_the_source_has_the_failure_lines_we_know(self):
        lines = [sample_line(text) for _, text in failure_formats()]
        self.assertGreater(len(lines), 30)
        self.assertIn("FileDownloader(): ERROR: Response body of 7 bytes does not fit the 7 bytes left of the file",
                      lines)

    def test_every_failure_line_is_matched(self):
        for source, text in failure_formats():
            line = sample_line(text)
            with self.subTest(source=source, line=line):
                event, _ = patterns.classify(line)
                self.assertIsNotNone(event)
                # The filed table agrees with trying every pattern.
                self.assertEqual(event, patterns.classify_slowly(line)[0])

    def test_a_download_failure_line_is_the_attempts_failure(self):
        untrusted = (FIXTURES / "untrusted.log").read_text("latin-1")
        request_failed = "FileDownloader(): ERROR: Making Http request Failed. Status = 21 Request Token Status = 0\n"
        directory = temporary_directory(self)
        path = directory / "boot.log"
        for source, text in failure_formats():
            line = sample_line(text)
            if not line.startswith("FileDownloader(): "):
                continue
            with self.subTest(line=line):
                path.write_text(untrusted.replace(request_failed, line + "\n", 1), "latin-1")
                attempt = parser.read_log(str(path)).runs[0].cycles[0].attempts[0]
                self.assertEqual(attempt.failures[0][1], line.strip())
                self.assertIsNotNone(attempt.cause)

    def test_the_csv_names_the_body_overrun(self):
        missing = (FIXTURES / "missing.log").read_text("latin-1")
        overrun = "FileDownloader(): ERROR: Response body of 4096 bytes does not fit the 352 bytes left of the file"
        directory = temporary_directory(self)
        log = directory / "boot.log"
        log.write_text(missing.replace("FileDownloader(): ERROR: Response() Remote host returned error.", overrun)
                       .replace("[ERROR HTTP_STATUS_404_NOT_FOUND]", "[SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]"),
                       "latin-1")
        table = directory / "attempts.csv"
        result = subprocess.run([sys.executable, str(TOOL), str(log), "--csv", str(table), "--quiet"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with table.open(newline="") as handle:
            first = next(csv.DictReader(handle))
        self.assertEqual((first["failure"], first["cause"]), (overrun, causes.text("BODY_OVERRUN")))


class StatusNamesTest(unittest.TestCase):
    def test_every_status_of_the_platform_has_its_name(self):
        header = (REPO / "platform" / "include" / "Uefi.h").read_text()
        defined = {int(code): name for name, code in re.findall(r"#define (EFI_\w+)\s+ENCODE_ERROR\((\d+)\)", header)}
        self.assertTrue({34, 100, 101, 102, 103, 104, 105, 106} <= set(defined))
        self.assertEqual({code: status_names.status_label(code) for code in defined},
                         {code: f"{code} {name}" for code, name in defined.items()})
        self.assertEqual(status_names.status_label(104), "104 EFI_CONNECTION_FIN")
        self.assertEqual(status_names.status_label(29), "29")


class ResumeIgnoredTest(unittest.TestCase):
    """fixtures/range200: cycle 1's first response cut, its resume answered with 200 and the whole file."""

    def test_the_whole_file_counts(self):
        facts = json.loads((FIXTURES / "range200.json").read_text())
        self.assertEqual(facts["statuses"][:2], [206, 200])
        cut, resumed = parser.read_log(str(FIXTURES / "range200.log")).runs[0].cycles[0].attempts
        self.assertEqual((cut.ending, cut.resume_ignored), (model.CUT, False))
        self.assertEqual(resumed.range_offset, cut.total_bytes)
        self.assertTrue(resumed.resume_ignored)
        self.assertEqual(resumed.bytes_received, facts["file_size"])
        self.assertEqual(resumed.throughput, facts["file_size"] / resumed.duration / 1e6)

    def test_the_reports_say_so(self):
        directory = temporary_directory(self)
        table = directory / "attempts.csv"
        result = subprocess.run([sys.executable, str(TOOL), str(FIXTURES / "range200.log"), "--csv", str(table)],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("      attempt 2: resume ignored (200): the whole file came again from byte 0\n", result.stdout)
        with table.open(newline="") as handle:
            rows = list(csv.DictReader(handle))
        self.assertEqual([(row["attempt"], row["resume"], row["bytes_received"]) for row in rows[:2]],
                         [("1", "", rows[0]["file_bytes"]), ("2", "resume ignored (200)", "33554432")])
        self.assertEqual([row["resume"] for row in rows[2:]], [""] * 4)


class FiledPatternsTest(unittest.TestCase):
    def test_the_filed_table_agrees_with_trying_every_pattern(self):
        for path in sorted(FIXTURES.glob("**/*.log")):
            for line in path.read_text("latin-1").splitlines():
                self.assertEqual(patterns.classify(line)[0], patterns.classify_slowly(line)[0], (path.name, line))


if __name__ == "__main__":
    unittest.main()
