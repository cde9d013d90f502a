#!/usr/bin/env python3
"""The boot.log report's outputs that cannot be written, and a terminal
reader gone early (| head): one clear message each or none, no traceback,
and the other outputs still written.

    python3 -m unittest -v test_report_cli      (from tests/tools)
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from report_support import FIXTURES, TOOL  # noqa: E402
PASS = FIXTURES / "pass.log"

# Case: (the output's option, where it goes, the message's end).  The other
# two outputs go where they can be written.
CASES = {
    "CSV into a missing folder": ("--csv", "missing/attempts.csv",
                                  "CSV: {work}/missing/attempts.csv: the folder {work}/missing does not exist"),
    "CSV onto the log it reads": ("--csv", "boot.log",
                                  "CSV: {work}/boot.log is also an input: give another output file"),
    "JUnit XML into a folder": ("--junit", "folder", "JUnit XML: {work}/folder is a folder: give a file name"),
    "HTML page onto a file": ("--html", "file", "HTML page: {work}/file is a file: give a folder for the page"),
    "HTML page under a file": ("--html", "file/page", "HTML page: {work}/file/page: Not a directory"),
}
GOOD = {"--csv": "good.csv", "--junit": "good.xml", "--html": "good-page"}
WRITTEN = {"--csv": "good.csv", "--junit": "good.xml", "--html": "good-page/index.html"}


class ReportCliTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="report-cli-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.log = self.work / "boot.log"
        shutil.copyfile(PASS, self.log)

    def test_an_output_that_cannot_be_written_gets_one_message_and_the_others_are_written(self):
        for name, (option, bad, message) in CASES.items():
            with self.subTest(name):
                (self.work / "file").write_text("not a folder\n")
                (self.work / "folder").mkdir(exist_ok=True)
                arguments = [self.log, option, self.work / bad, "--quiet"]
                for other, good in GOOD.items():
                    if other != option:
                        arguments += [other, self.work / good]
                result = subprocess.run([sys.executable, str(TOOL), *map(str, arguments)], capture_output=True,
                                        text=True, timeout=300)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                failures = [line for line in result.stderr.splitlines() if "cannot write" in line]
                self.assertEqual(failures, ["boot_log_report: cannot write the " + message.format(work=self.work)])
                for other, written in WRITTEN.items():
                    if other != option:
                        self.assertGreater((self.work / written).stat().st_size, 0, f"{other} not written")
                        (self.work / written).unlink()
                self.assertEqual(self.log.read_bytes(), PASS.read_bytes())

    def test_a_reader_gone_before_the_report_ends_it_quietly(self):
        # As `| head` or `| less` quit early: the pipe is closed before the
        # tool has read its logs and written a line.
        process = subprocess.Popen([sys.executable, str(TOOL), *[str(self.log)] * 20,
                                    "--csv", str(self.work / "attempts.csv")],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.close()
        errors = process.stderr.read().decode()
        process.stderr.close()
        self.assertEqual(process.wait(timeout=300), 0, errors)
        self.assertEqual(errors, f"boot_log_report: CSV: {self.work / 'attempts.csv'}\n")
        self.assertEqual(len((self.work / "attempts.csv").read_text().splitlines()), 1 + 20 * 5)

    def test_notes_head_the_terminal_report_and_the_page(self):
        notes = ["lab run: 2 PCs, LOSS=2 %, DELAY=40 ms", "NICs: PC 1 e1000, PC 2 <vmxnet3>"]
        result = subprocess.run([sys.executable, str(TOOL), str(self.log), "--html", str(self.work / "page"),
                                 *(f"--note={note}" for note in notes)], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[:2], notes)
        page = (self.work / "page" / "index.html").read_text()
        self.assertIn('<h1>boot.log report</h1>\n<p class="note">lab run: 2 PCs, LOSS=2 %, DELAY=40 ms</p>\n'
                      '<p class="note">NICs: PC 1 e1000, PC 2 &lt;vmxnet3&gt;</p>', page)


if __name__ == "__main__":
    unittest.main()
