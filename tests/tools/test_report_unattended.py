#!/usr/bin/env python3
"""The boot.log report on the logs of an unattended image (fixtures/unattended,
written on OVMF): a prompt nobody answered ends its cycle as a failure, not
as the operator's cancel; the restart prompt that gave up ends the run at its
summary; each run says that the image was unattended and how long it waited.

    python3 -m unittest -v test_report_unattended      (from tests/tools)
"""

import subprocess
import sys
import unittest

import report_support  # noqa: E402
from report_support import TOOL  # noqa: E402
from bootlog import causes, junit_report, model, parser  # noqa: E402

FIXTURES = report_support.FIXTURES / "unattended"


class UnattendedLogTest(unittest.TestCase):
    def test_unanswered_prompts_fail_their_cycles_and_the_run_goes_on(self):
        log = parser.read_log(str(FIXTURES / "not_found.log"))
        first, second = log.runs
        self.assertTrue(first.complete)
        self.assertEqual((first.final_status, first.passes, first.fails, first.cancel), ("failed", 0, 5, None))
        self.assertEqual({(cycle.outcome, cycle.reason) for cycle in first.cycles},
                         {(model.FAIL, "nobody answered the prompt (unattended)")})
        self.assertEqual({causes.cause_id(cycle.cause) for cycle in first.cycles}, {"HTTP_404"})
        self.assertEqual([run.unattended_seconds for run in log.runs], [3, 3])
        # The PC reset itself and the next run began: it is cut off where QEMU was stopped.
        self.assertEqual(second.final_status, "incomplete")

    def test_two_whole_runs_in_one_log_with_nobody_at_the_keyboard(self):
        log = parser.read_log(str(FIXTURES / "two_runs.log"))
        self.assertEqual([(run.final_status, run.passes, run.fails) for run in log.runs],
                         [("passed", 5, 0), ("passed", 5, 0)])
        self.assertEqual([problem.text for problem in log.problems], [])

    def test_the_reports_count_them_as_failed(self):
        result = subprocess.run([sys.executable, str(TOOL), str(FIXTURES / "not_found.log"),
                                 str(FIXTURES / "two_runs.log"), "--summary"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  runs: 4: 2 passed, 1 failed, 1 incomplete\n", result.stdout)
        self.assertIn("  cycles: 16: 10 pass, 5 fail, 1 incomplete\n", result.stdout)
        full = subprocess.run([sys.executable, str(TOOL), str(FIXTURES / "not_found.log")],
                              capture_output=True, text=True, timeout=120).stdout
        self.assertIn("): failed, Pass 0, Fail 5, unattended (prompts give up after 3 s)\n", full)
        suites = junit_report.document([parser.read_log(str(FIXTURES / "not_found.log"))]).getroot()
        self.assertEqual((suites.get("failures"), suites.get("errors")), ("5", "1"))


if __name__ == "__main__":
    unittest.main()
