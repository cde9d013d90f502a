#!/usr/bin/env python3
"""The boot.log report's JUnit XML (--junit, make report JUNIT=), read back
with a real consumer: Debian's python3-junitparser, as CI tools read it.

    python3 -m unittest -v test_report_junit      (from tests/tools)
"""

import copy
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import junitparser

from report_support import FIXTURES, REPO  # noqa: E402
CAUSE_FIXTURES = FIXTURES / "causes"
from bootlog import causes  # noqa: E402

TLS = causes.text("TLS_REFUSED")
DIGEST = causes.text("DIGEST")
PASSED = ("passed", None, None)


def results(case):
    """(kind, type, message) of a test case, "passed" for one without a result."""
    if not case.result:
        return PASSED
    [result] = case.result
    return type(result).__name__.lower(), result.type, result.message


class JunitTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = Path(tempfile.mkdtemp(prefix="report-junit-"))
        # A failure line with a control character: XML 1.0 cannot hold it.
        damaged = (FIXTURES / "untrusted.log").read_bytes().replace(b"Request Token Status = 0", b"Request \x01Token "
                                                                                                   b"Status = 0", 1)
        (cls.directory / "damaged.log").write_bytes(damaged)
        # Two boots with one stick: an untrusted server, then a cut response (logs with Cause lines).
        (cls.directory / "causes.log").write_bytes((CAUSE_FIXTURES / "untrusted.log").read_bytes() +
                                                   (CAUSE_FIXTURES / "cut.log").read_bytes())
        cls.paths = [FIXTURES / "pass.log", FIXTURES / "untrusted.log", FIXTURES / "wrong_digest.log",
                     FIXTURES / "f6_cancel.log", FIXTURES / "bad" / "truncated.log", FIXTURES / "bad" / "empty.log",
                     cls.directory / "causes.log", cls.directory / "damaged.log"]
        cls.xml = cls.directory / "report.xml"
        cls.make = subprocess.run(["make", "-s", "-C", str(REPO), "report", f"PYTHON={sys.executable}",
                                   "LOGS=" + " ".join(map(str, cls.paths)), f"JUNIT={cls.xml}"],
                                  capture_output=True, text=True, timeout=300)
        cls.document = junitparser.JUnitXml.fromfile(str(cls.xml))
        cls.suites = {suite.name: suite for suite in cls.document}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def suite(self, path):
        return self.suites[str(path)]

    def test_a_suite_per_file_whose_counts_agree_with_its_cases(self):
        # An unreadable file makes the tool's status 1; the XML is still written.
        self.assertNotEqual(self.make.returncode, 0)
        self.assertIn(f"JUnit: {self.xml}", self.make.stderr)
        self.assertEqual(list(self.suites), [str(path) for path in self.paths])
        for suite in self.document:
            with self.subTest(suite.name):
                stated = (suite.tests, suite.failures, suite.errors, suite.skipped, suite.time)
                recounted = copy.deepcopy(suite)
                recounted.update_statistics()
                self.assertEqual(stated, (recounted.tests, recounted.failures, recounted.errors, recounted.skipped,
                                          recounted.time))
        self.assertEqual(self.document.tests, sum(suite.tests for suite in self.document))
        self.assertEqual(self.document.failures, sum(suite.failures for suite in self.document))

    def test_each_cycle_is_a_case_with_its_result(self):
        unrun = ("skipped", None, "not run: cycle 1: Esc at the prompt")
        cases = {
            "pass.log": [PASSED] * 5,
            "untrusted.log": [("error", "TLS_REFUSED", f"Esc at the prompt: {TLS} (inferred)")] + [unrun] * 4,
            "wrong_digest.log": [("failure", "DIGEST", f"{DIGEST} (inferred)")] * 5,
            "f6_cancel.log": [("error", "CANCELLED", "Esc at the prompt after F6: cancelled by the operator (F6) "
                                                     "(inferred)")] + [("skipped", None, "not run: cycle 1: Esc at "
                                                                                         "the prompt after F6")] * 4,
            "truncated.log": [PASSED, PASSED, ("error", "INCOMPLETE", "the log ends in this cycle (the PC was reset "
                                                                      "or the log cut off)")],
            "empty.log": [("error", "UNREADABLE", "empty file: no run to report")],
            "causes.log": [("error", "TLS_REFUSED", f"Esc at the prompt: {TLS}")] + [unrun] * 4 + [PASSED] * 5,
        }
        for path in self.paths[:-1]:
            with self.subTest(path.name):
                self.assertEqual([results(case) for case in self.suite(path)], cases[path.name])

    def test_names_classes_and_times(self):
        two_runs = list(self.suite(self.directory / "causes.log"))
        prefix = str(self.directory / "causes_log")
        self.assertEqual([(case.classname, case.name) for case in two_runs],
                         [(f"{prefix}.run1", f"cycle {n}") for n in range(1, 6)] +
                         [(f"{prefix}.run2", f"cycle {n}") for n in range(1, 6)])
        # Cycle 1 of the cut run: from the start of the cut attempt (9:38:44) to the end of its resume (9:39:35).
        self.assertEqual(two_runs[5].time, 51.0)
        self.assertEqual(self.suite(self.directory / "causes.log").time, 12.0 + 51.0 + 45.0 + 45.0 + 60.0 + 48.0)
        self.assertEqual([case.time for case in self.suite(FIXTURES / "wrong_digest.log")], [3, 4, 4, 4, 5])

    def test_the_failure_text_holds_the_attempts_lines(self):
        [failed, *_] = list(self.suite(FIXTURES / "untrusted.log"))
        [error] = failed.result
        lines = error.text.splitlines()
        self.assertEqual(lines[0], "cycle 1 (line 11): cancelled (Esc at the prompt)")
        self.assertEqual(sum(1 for line in lines if line.endswith(": FileDownloader(): ERROR: Making Http request "
                                                                  "Failed. Status = 21 Request Token Status = 0")), 6)
        self.assertIn(f"attempt 1 (line 32): refused, 0 bytes, codes 21 EFI_ABORTED, cause: {TLS} (inferred)", lines)
        self.assertIn("  line 38: FileDownloader(): ERROR: Making Http request Failed. Status = 21 Request Token "
                      "Status = 0", lines)

    def test_a_control_character_of_the_log_still_gives_xml(self):
        [failed, *_] = list(self.suite(self.directory / "damaged.log"))
        self.assertIn("Request ?Token Status = 0", failed.result[0].text)


if __name__ == "__main__":
    unittest.main()
