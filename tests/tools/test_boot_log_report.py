#!/usr/bin/env python3
"""The boot.log report (tools/boot_log_report.py) against logs the application
wrote on OVMF (fixtures/*.log, with what each run did in fixtures/*.json,
made by make_fixture_logs.py) and hand-cut bad inputs (fixtures/bad/).

    python3 -m unittest -v test_boot_log_report      (from tests/tools)

The HTML test opens the page in headless Chromium and needs matplotlib.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from report_support import FIXTURES, REPO, run_tool, temporary_directory  # noqa: E402
BAD = FIXTURES / "bad"
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from bootlog import model, parser  # noqa: E402
from bootlog.timeline import Timeline  # noqa: E402
import test_file  # noqa: E402

FIXTURE_NAMES = ("pass", "cut", "untrusted", "wrong_digest", "no_nic", "operator_retry", "stall", "f6_cancel")


def facts(name):
    return json.loads((FIXTURES / f"{name}.json").read_text())


def read(name):
    return parser.read_log(str(FIXTURES / f"{name}.log"))


def only_run(test, log):
    test.assertEqual(len(log.runs), 1, [str(problem) for problem in log.problems])
    return log.runs[0]


def shift_clock(text, offset):
    """The log as it would read with the PC's clock `offset` seconds later."""
    def shifted(hour, minute, second):
        total = (hour * 3600 + minute * 60 + second + offset) % 86400
        return total // 3600, total // 60 % 60, total % 60

    def full(match):
        hour, minute, second = shifted(*map(int, match.group(2, 3, 4)))
        return f"{match.group(1)}{hour}:{minute}:{second}"

    def minute_second(match):
        # Only minutes and seconds are written, so the hour does not matter.
        _, minute, second = shifted(0, *map(int, match.group(1, 2)))
        return f"{minute:02d}:{second:02d} Request["

    text = re.sub(r"(Download Started |Download ended at )(\d+):(\d+):(\d+)", full, text)
    return re.sub(r"(?m)^(\d\d):(\d\d) Request\[", minute_second, text)


class WrittenTestCase(unittest.TestCase):
    """A log written into a temporary directory."""

    def setUp(self):
        self.directory = temporary_directory(self)

    def write(self, name, content):
        path = self.directory / name
        path.write_bytes(content if isinstance(content, bytes) else content.encode("latin-1"))
        return path


class FixtureSummaryTest(unittest.TestCase):
    def test_counts_and_status_match_the_console_summary(self):
        expected_status = {"pass": "passed", "cut": "passed", "untrusted": "cancelled", "wrong_digest": "failed",
                           "no_nic": "failed", "operator_retry": "passed", "stall": "passed",
                           "f6_cancel": "cancelled"}
        for name in FIXTURE_NAMES:
            with self.subTest(name):
                log = read(name)
                self.assertEqual(log.problems, [])
                run = only_run(self, log)
                summary = facts(name)["console_summary"]
                self.assertEqual(summary, [f"Test cycle all done: Pass {run.passes}, Fail {run.fails} "])
                self.assertEqual(run.final_status, expected_status[name])
                self.assertTrue(run.complete)

    def test_range_offsets_and_statuses_match_the_servers_requests(self):
        for name in FIXTURE_NAMES:
            with self.subTest(name):
                attempts = [attempt for cycle in only_run(self, read(name)).cycles for attempt in cycle.attempts
                            if attempt.http_status is not None]
                self.assertEqual([f"bytes={attempt.range_offset}-" for attempt in attempts], facts(name)["ranges"])
                self.assertEqual([attempt.http_status for attempt in attempts], facts(name)["statuses"])


class FixtureFiguresTest(unittest.TestCase):
    def test_clean_pass_has_five_whole_downloads_with_their_digest(self):
        size = facts("pass")["file_size"]
        run = only_run(self, read("pass"))
        self.assertEqual([cycle.outcome for cycle in run.cycles], [model.PASS] * 5)
        for cycle in run.cycles:
            self.assertEqual((cycle.interface, cycle.interface_kind, cycle.station_address),
                             ("eth0", "ethernet", "10.0.2.15"))
            self.assertEqual((cycle.auto_retries, cycle.operator_retries), (0, 0))
            self.assertEqual(cycle.digest, test_file.digest(size))
            [attempt] = cycle.attempts
            self.assertEqual((attempt.ending, attempt.range_offset, attempt.bytes_received), ("completed", 0, size))
            self.assertGreater(attempt.duration, 0)
            self.assertAlmostEqual(attempt.throughput, size / attempt.duration / 1e6)
            self.assertFalse(attempt.estimated)
            percents = [percent for _, percent in attempt.progress]
            self.assertEqual(percents, sorted(percents))
            self.assertEqual(percents[-1], 100)
            self.assertLessEqual(attempt.progress[-1][0].seconds, attempt.end.seconds)

    def test_cut_attempt_keeps_its_bytes_and_the_resumed_one_brings_the_rest(self):
        known = facts("cut")
        cycle = only_run(self, read("cut")).cycles[0]
        cut, resumed = cycle.attempts
        self.assertEqual((cut.ending, cut.bytes_received, cut.codes), ("cut", known["cut_after"], [2]))
        self.assertEqual((resumed.ending, resumed.range_offset), ("completed", known["cut_after"]))
        self.assertEqual(cycle.bytes_received, known["file_size"])
        self.assertEqual((cycle.auto_retries, cycle.operator_retries), (1, 0))
        self.assertEqual(cycle.verification, "SUCCESS")
        self.assertLess(resumed.start.seconds - cut.end.seconds, 10)

    def test_operator_retry_follows_the_spent_automatic_ones(self):
        known = facts("operator_retry")
        cycle = only_run(self, read("operator_retry")).cycles[0]
        self.assertEqual([attempt.ending for attempt in cycle.attempts], ["cut"] * 6 + ["completed"])
        self.assertEqual([attempt.bytes_received for attempt in cycle.attempts[:6]], [known["cut_after"]] * 6)
        self.assertEqual((cycle.auto_retries, cycle.operator_retries), (5, 1))
        self.assertEqual((cycle.bytes_received, cycle.outcome), (known["file_size"], model.PASS))

    def test_stalled_response_times_out_and_is_resumed(self):
        known = facts("stall")
        cycle = only_run(self, read("stall")).cycles[0]
        stalled, resumed = cycle.attempts
        self.assertEqual((stalled.ending, stalled.bytes_received), ("timed out", known["cut_after"]))
        self.assertIn(18, stalled.codes)
        # The driver's time-out: the stalled attempt ends some seconds after its last progress line.
        self.assertGreaterEqual(stalled.end.seconds - stalled.progress[-1][0].seconds, 4)
        self.assertEqual((resumed.ending, resumed.range_offset), ("completed", known["cut_after"]))
        self.assertEqual((cycle.auto_retries, cycle.outcome), (1, model.PASS))

    def test_f6_cancels_the_download_and_esc_the_run(self):
        run = only_run(self, read("f6_cancel"))
        [cycle] = run.cycles
        [attempt] = cycle.attempts
        self.assertEqual(run.cancel, "cycle 1: Esc at the prompt after F6")
        self.assertEqual((attempt.ending, cycle.auto_retries), ("cancelled", 0))
        self.assertGreaterEqual(attempt.bytes_received, facts("f6_cancel")["file_size"] * 20 // 100)

    def test_untrusted_server_refuses_six_attempts_until_esc(self):
        run = only_run(self, read("untrusted"))
        [cycle] = run.cycles
        self.assertEqual(run.cancel, "cycle 1: Esc at the prompt")
        self.assertEqual(cycle.outcome, model.CANCELLED)
        self.assertEqual([attempt.ending for attempt in cycle.attempts], ["refused"] * 6)
        self.assertEqual({tuple(attempt.codes) for attempt in cycle.attempts}, {(21,)})
        self.assertEqual((cycle.auto_retries, cycle.operator_retries), (5, 0))
        self.assertIsNone(cycle.throughput)

    def test_wrong_digest_shows_the_digest_of_the_file_received(self):
        size = facts("wrong_digest")["file_size"]
        run = only_run(self, read("wrong_digest"))
        for cycle in run.cycles:
            self.assertEqual((cycle.outcome, cycle.verification), (model.FAIL, "FAILED"))
            self.assertEqual(cycle.digest, test_file.digest(size))
            self.assertEqual(cycle.bytes_received, size)

    def test_no_nic_fails_five_cycles_without_an_attempt(self):
        run = only_run(self, read("no_nic"))
        self.assertEqual([(cycle.outcome, cycle.reason, cycle.attempts) for cycle in run.cycles],
                         [(model.FAIL, "network device not found", [])] * 5)
        self.assertIsNone(run.first_clock)


class BadInputTest(WrittenTestCase):
    def test_each_bad_input_gets_its_message_and_the_others_are_still_reported(self):
        missing = self.directory / "missing.log"
        result = run_tool(BAD / "empty.log", BAD / "not_a_log.txt", BAD / "truncated.log", BAD / "mixed.log",
                          missing, self.directory, FIXTURES / "no_nic.log")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        expected = [
            f"{BAD / 'empty.log'}: empty file",
            f"{BAD / 'not_a_log.txt'}: not a boot.log: no \"UefiMain(): Start\" line",
            f"{BAD / 'truncated.log'}:360: the last line is cut off",
            f"{BAD / 'truncated.log'}:360: run 1: ends at the end of the file without its summary",
            f"{BAD / 'mixed.log'}:361: run 1: progress goes back from 50%; lines 361-380 passed over",
            f"{missing}: cannot read: No such file or directory",
            f"{self.directory}: a folder without any boot.log under it",
        ]
        for message in expected:
            self.assertIn(f"boot_log_report: {message}", result.stderr)
        for path in ("truncated.log", "mixed.log"):
            self.assertIn(f"{BAD / path}: 1 run\n", result.stdout)
        self.assertIn(f"{FIXTURES / 'no_nic.log'}: 1 run\n  run 1 (line 1): failed, Pass 0, Fail 5\n", result.stdout)

    def test_truncated_run_is_incomplete_with_what_it_holds(self):
        log = parser.read_log(str(BAD / "truncated.log"))
        run = only_run(self, log)
        self.assertEqual((run.final_status, run.passes, run.fails), ("incomplete", 2, 0))
        [attempt] = run.cycles[2].attempts
        self.assertIsNone(run.cycles[2].outcome)
        self.assertEqual(attempt.ending, "incomplete")
        # Cut in the line after 49 %: the last progress line is the figure.
        self.assertEqual(attempt.bytes_received, attempt.content_length * 49 // 100)
        self.assertTrue(attempt.estimated)

    def test_mixed_in_lines_leave_the_run_as_it_was(self):
        clean, mixed = only_run(self, read("pass")), only_run(self, parser.read_log(str(BAD / "mixed.log")))
        self.assertEqual(mixed.passes, 5)
        for before, after in zip(clean.cycles, mixed.cycles):
            self.assertEqual([(a.bytes_received, a.duration, a.progress) for a in before.attempts],
                             [(a.bytes_received, a.duration, a.progress) for a in after.attempts])

    def test_a_stick_of_several_runs_reports_each(self):
        no_nic, passed = (FIXTURES / "no_nic.log").read_bytes(), (FIXTURES / "pass.log").read_bytes()
        log = parser.read_log(str(self.write("boot.log", no_nic + passed)))
        self.assertEqual(log.problems, [])
        self.assertEqual([(run.line, run.final_status) for run in log.runs],
                         [(1, "failed"), (no_nic.count(b"\n") + 1, "passed")])

    def test_a_run_cut_off_by_the_next_one_is_incomplete(self):
        passed = (FIXTURES / "pass.log").read_text("latin-1").splitlines(keepends=True)
        log = parser.read_log(str(self.write("boot.log", "".join(passed[:200] + passed))))
        self.assertEqual([run.final_status for run in log.runs], ["incomplete", "passed"])
        self.assertEqual([str(problem) for problem in log.problems],
                         [f"{log.path}:200: run 1: ends at line 201 without its summary (the PC was reset or the "
                          f"log cut off mid-run); reported as incomplete"])

    def test_lines_before_the_first_run_are_named(self):
        passed = (FIXTURES / "pass.log").read_text("latin-1").splitlines(keepends=True)
        log = parser.read_log(str(self.write("boot.log", "".join(passed[-30:] + passed))))
        self.assertEqual([run.final_status for run in log.runs], ["passed"])
        self.assertIn("lines 1-30 come before the first run's", str(log.problems[0]))

    def test_binary_file_is_not_a_log(self):
        log = parser.read_log(str(self.write("boot.log", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR")))
        self.assertFalse(log.readable)
        self.assertIn("not a boot.log: binary data", str(log.problems[0]))


class TimelineTest(WrittenTestCase):
    def test_placing_times(self):
        # (calls, expected seconds of the last one, estimated)
        cases = [
            ([("full", 3, 22, 24), ("ms", 22, 30)], 3 * 3600 + 22 * 60 + 30, False),
            ([("full", 3, 59, 50), ("ms", 0, 5)], 4 * 3600 + 5, True),                # the hour turned
            ([("full", 23, 59, 50), ("ms", 59, 59), ("ms", 0, 3)], 86400 + 3, True),  # and the day
            ([("full", 23, 59, 50), ("full", 0, 0, 10)], 86400 + 10, True),          # midnight in full times
            ([("full", 3, 22, 24), ("full", 3, 22, 20)], None, False),                # back: not this run's
            ([("ms", 22, 30)], None, False),                                         # no hour known yet
        ]
        for calls, seconds, estimated in cases:
            with self.subTest(calls):
                timeline = Timeline()
                for kind, *fields in calls:
                    moment = timeline.full_time(*fields) if kind == "full" else timeline.minute_second(*fields)
                self.assertEqual(moment and (moment.seconds, moment.estimated),
                                 (seconds, estimated) if seconds is not None else None)

    def test_downloads_across_the_hour_and_midnight_keep_their_figures(self):
        original = only_run(self, read("pass"))
        text = (FIXTURES / "pass.log").read_text("latin-1")
        start = original.cycles[2].attempts[0].start.seconds
        for name, turn in (("hour", 4 * 3600), ("midnight", 86400)):
            with self.subTest(name):
                # The clock turns five seconds into cycle 3's download.
                shifted = shift_clock(text, turn - (start % 86400) - 5)
                run = only_run(self, parser.read_log(str(self.write(f"{name}.log", shifted))))
                self.assertEqual([a.duration for c in run.cycles for a in c.attempts],
                                 [a.duration for c in original.cycles for a in c.attempts])
                attempt = run.cycles[2].attempts[0]
                progress = [moment.seconds - attempt.start.seconds for moment, _ in attempt.progress]
                self.assertEqual(progress, [moment.seconds - start for moment, _ in
                                            original.cycles[2].attempts[0].progress])
                # Only the download across midnight rests on an inferred day.
                self.assertEqual([a.estimated for c in run.cycles for a in c.attempts],
                                 [False, False, name == "midnight", False, False])
                text_out = run_tool(self.directory / f"{name}.log").stdout
                self.assertEqual("~" in text_out, name == "midnight", text_out)


class OutputTest(WrittenTestCase):
    def test_terminal_summary_has_a_line_per_run_and_per_cycle(self):
        result = run_tool(FIXTURES / "cut.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        # After the summary: the file, its run, five cycles and the cause of
        # cycle 1's cut attempt.
        lines = result.stdout.split("\n\n", 1)[1].splitlines()
        self.assertEqual(len(lines), 1 + 1 + 5 + 1)
        self.assertEqual(lines[1], "  run 1 (line 1, first clock 3:22:24): passed, Pass 5, Fail 0")
        self.assertRegex(lines[2], r"^    cycle 1: pass, eth0 \(ethernet\) 10\.0\.2\.15, 2 attempts \(cut, completed; codes 2 "
                                   r"EFI_INVALID_PARAMETER\), "
                                   r"retries 1 auto \+ 0 operator, 33\.6 MB in \d+ s, \d+\.\d\d MB/s, "
                                   r"verify SUCCESS f41c35b9")

    def test_make_report_shows_five_passing_cycles_with_their_throughput(self):
        result = subprocess.run(["make", "-s", "-C", str(REPO), "report", f"LOGS={FIXTURES / 'pass.log'}"],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        cycles = re.findall(r"(?m)^    cycle \d: pass, .* \d+\.\d\d MB/s, verify SUCCESS", result.stdout)
        self.assertEqual(len(cycles), 5, result.stdout)
        missing = subprocess.run(["make", "-s", "-C", str(REPO), "report"], capture_output=True, text=True,
                                 timeout=60)
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("error: LOGS is required", missing.stderr)

    def test_csv_has_a_row_per_attempt(self):
        import csv
        out = self.directory / "attempts.csv"
        result = run_tool(FIXTURES / "cut.log", FIXTURES / "no_nic.log", "--csv", out, "--quiet")
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        with open(out, newline="") as handle:
            rows = list(csv.DictReader(handle))
        self.assertEqual([(row["cycle"], row["attempt"]) for row in rows[:3]], [("1", "1"), ("1", "2"), ("2", "1")])
        self.assertEqual(len(rows), 6 + 5)
        cut = rows[0]
        self.assertEqual((cut["ending"], cut["codes"], cut["bytes_received"], cut["range_offset"]),
                         ("cut", "2 EFI_INVALID_PARAMETER", str(facts("cut")["cut_after"]), "0"))
        self.assertEqual(rows[1]["range_offset"], str(facts("cut")["cut_after"]))
        self.assertEqual({(row["attempt"], row["cycle_outcome"]) for row in rows[6:]}, {("", "fail")})

    def test_unwritable_output_is_a_message(self):
        result = run_tool(FIXTURES / "cut.log", "--csv", self.directory / "no" / "such.csv", "--quiet")
        self.assertEqual(result.returncode, 1)
        self.assertIn("boot_log_report: cannot write", result.stderr)
        self.assertNotIn("Traceback", result.stderr)


def find_chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


class HtmlPageTest(WrittenTestCase):
    def test_page_opens_in_chromium_and_shows_the_charts(self):
        chromium = find_chromium()
        self.assertIsNotNone(chromium, "chromium is not installed (Debian package chromium)")
        import matplotlib.image
        page_dir = self.directory / "page"
        logs = [FIXTURES / f"{name}.log" for name in FIXTURE_NAMES] + [BAD / "truncated.log"]
        result = run_tool(*logs, "--html", page_dir, "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        page = (page_dir / "index.html").read_text()
        # Two throughput charts, and a progress chart for each run with a download
        # that did not pass: F6, the wrong digest and the truncated log.
        self.assertEqual(page.count('<img alt="'), 2)
        self.assertEqual(page.count("<svg "), 3)
        self.assertIn("truncated.log:360: run 1: ends at the end of the file", page)
        shot = self.directory / "page.png"
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={self.directory / 'profile'}", "--hide-scrollbars",
                   # Containers often have a small /dev/shm, which crashes the renderer.
                   "--disable-dev-shm-usage",
                   "--window-size=1280,7000", f"--screenshot={shot}", (page_dir / "index.html").as_uri()]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        browser = subprocess.run(command, capture_output=True, text=True, timeout=180)
        self.assertTrue(shot.exists(), browser.stderr[-2000:])
        pixels = matplotlib.image.imread(str(shot))[:, :, :3]
        # The charts' colours of passed and failed cycles.
        for name, colour in (("green", (0.18, 0.49, 0.20)), ("red", (0.83, 0.18, 0.18))):
            near = (abs(pixels - colour) < 0.06).all(axis=2).sum()
            self.assertGreater(near, 2000, f"too few {name} chart pixels in the screenshot {shot}")


if __name__ == "__main__":
    unittest.main()
