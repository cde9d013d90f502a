#!/usr/bin/env python3
"""Bad input to the boot.log report: each a message, the exit status, and
the other files still reported.  The inputs are a real log (fixtures/pass.log)
damaged the way sticks and editors damage them.

    python3 -m unittest -v test_report_input      (from tests/tools)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from report_support import FIXTURES, TOOL  # noqa: E402
PASS = (FIXTURES / "pass.log").read_bytes()
DIGEST_HEAD = b"VerifyFile(): Input File Digest:\n"
HUGE = b"9" * 5000


def first_digest_rows():
    """The two row lines after the first digest head, as bytes."""
    start = PASS.index(DIGEST_HEAD) + len(DIGEST_HEAD)
    first_end = PASS.index(b"\n", start) + 1
    second_end = PASS.index(b"\n", first_end) + 1
    return start, first_end, second_end


def missing_row():
    start, first_end, second_end = first_digest_rows()
    return PASS[:first_end] + PASS[second_end:]


def repeated_row():
    start, first_end, _ = first_digest_rows()
    return PASS[:first_end] + PASS[start:first_end] + PASS[first_end:]


def cut_then_nuls():
    # The file grew by a cluster before the reset stopped the write.
    return PASS[:PASS.index(b"\n", len(PASS) // 2) + 1] + b"\0" * 4096


# name: (content, or None for a FIFO; the message; the exit status; what the report prints of the file)
CASES = {
    "huge_number": (PASS.replace(b"Downloaded 16089 ContentLength", b"Downloaded " + HUGE + b" ContentLength", 1),
                    ":49: run 1: a number of 5,000 digits (more than any value the application writes); line passed "
                    "over: 'FileDownloader(): Downloaded 99999", 0, "Pass 5, Fail 0"),
    "fifo": (None, ": not a regular file (a FIFO (named pipe)): not read", 1, None),
    "nul_tail": (cut_then_nuls(), ": ends in 4,096 NUL bytes (a write cut off by a reset?): the lines before them "
                                  "are reported", 0, "incomplete, Pass 2, Fail 0"),
    "start_then_nuls": (b"UefiMain(): Start\n" + b"\0" * 4096, ": ends in 4,096 NUL bytes (a write cut off by a "
                                                                "reset?): the lines before them are reported", 0,
                        "  run 1 (line 1): incomplete, Pass 0, Fail 0"),
    "nul_inside": (PASS[:1000] + b"\0\0" + PASS[1000:], ": not a boot.log: binary data (NUL bytes amid the text)", 1,
                   None),
    "utf16": (PASS.decode("latin-1").encode("utf-16"), ": UTF-16 text, not the one byte per character the "
                                                      "application writes (saved again by an editor?); read as UTF-16",
              0, "Pass 5, Fail 0"),
    "utf16_no_mark": (PASS.decode("latin-1").encode("utf-16-be"), ": UTF-16 text", 0, "Pass 5, Fail 0"),
    "cr_only": (PASS.replace(b"\n", b"\r"), ": CR-only line ends (not the line feeds the application writes: saved "
                                            "again by an editor?); read with CR as the line end", 0, "Pass 5, Fail 0"),
    "digest_row_missing": (missing_row(), ":159: run 1: the digest dump before this verification has 1 row, not 2 "
                                          "(a row missing); digest not recovered", 0, "Pass 5, Fail 0"),
    "digest_row_repeated": (repeated_row(), ":161: run 1: the digest dump before this verification has 3 rows, "
                                            "not 2 (a row repeated?); digest not recovered", 0, "Pass 5, Fail 0"),
}


class BadInputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = Path(tempfile.mkdtemp(prefix="report-input-"))
        cls.paths = {}
        for name, (content, _, _, _) in CASES.items():
            path = cls.directory / f"{name}.log"
            if content is None:
                os.mkfifo(path)
            else:
                path.write_bytes(content)
            cls.paths[name] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def run_tool(self, *paths):
        # A time-out here is the hang on a FIFO the tool must not have.
        return subprocess.run([sys.executable, str(TOOL), *map(str, paths)], capture_output=True, text=True,
                              timeout=120)

    def test_each_input_gets_its_message_and_exit_status(self):
        for name, (_, message, status, shown) in CASES.items():
            with self.subTest(name):
                path = self.paths[name]
                result = self.run_tool(path)
                self.assertNotIn("Traceback", result.stderr)
                self.assertIn(f"boot_log_report: {path}{message}", result.stderr)
                self.assertEqual(result.returncode, status, result.stderr)
                if shown:
                    self.assertIn(f"{path}: 1 run\n", result.stdout)
                    self.assertIn(shown, result.stdout)
                else:
                    self.assertNotIn(str(path), result.stdout)

    def test_the_other_files_are_still_reported(self):
        result = self.run_tool(*self.paths.values(), FIXTURES / "no_nic.log")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("Traceback", result.stderr)
        for name, (_, message, _, shown) in CASES.items():
            self.assertIn(f"{self.paths[name]}{message}", result.stderr)
            if shown:
                self.assertIn(f"{self.paths[name]}: 1 run\n", result.stdout)
        self.assertIn(f"{FIXTURES / 'no_nic.log'}: 1 run\n  run 1 (line 1): failed, Pass 0, Fail 5\n", result.stdout)

    def test_the_digest_is_not_taken_from_a_dump_of_the_wrong_rows(self):
        from bootlog import parser
        for name in ("digest_row_missing", "digest_row_repeated"):
            with self.subTest(name):
                cycles = parser.read_log(str(self.paths[name])).runs[0].cycles
                self.assertIsNone(cycles[0].digest)
                self.assertEqual(len({cycle.digest for cycle in cycles[1:]}), 1)
                self.assertIsNotNone(cycles[1].digest)


class FolderAndAlikeProblemsTest(unittest.TestCase):
    def test_a_folder_stands_for_every_boot_log_under_it(self):
        with tempfile.TemporaryDirectory() as root:
            # and the logs the PCs of a lab without sticks uploaded, by their names
            for name in ("pc10/BOOT.LOG", "pc2/boot.log", "pc2/old/boot.log",
                         "uploads/5254007701ab-20270101T014512Z-3.log"):
                (Path(root) / name).parent.mkdir(parents=True, exist_ok=True)
                (Path(root) / name).write_bytes(PASS)
            (Path(root) / "pc2" / "notes.txt").write_text("not a log")
            (Path(root) / "uploads" / "other.log").write_text("not an uploaded log")
            os.symlink(root, Path(root) / "pc2" / "loop")  # a link back up is not followed
            result = subprocess.run([sys.executable, str(TOOL), root], capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            shown = [line.split(":")[0] for line in result.stdout.splitlines() if line.endswith(": 1 run")]
            self.assertEqual(shown, [f"{root}/pc2/boot.log", f"{root}/pc2/old/boot.log", f"{root}/pc10/BOOT.LOG",
                                     f"{root}/uploads/5254007701ab-20270101T014512Z-3.log"])
            # through make, with a folder that holds none beside it
            empty = Path(root) / "empty"
            empty.mkdir()
            environment = {name: value for name, value in os.environ.items() if name not in ("MAKEFLAGS", "MAKELEVEL")}
            result = subprocess.run(["make", "-s", "-C", str(TOOL.parents[1]), "report", f"LOGS={root}/pc10 {empty}"],
                                    capture_output=True, text=True, timeout=120, env=environment)
            self.assertIn(f"{root}/pc10/BOOT.LOG: 1 run\n", result.stdout)
            self.assertIn(f"boot_log_report: {empty}: a folder without any boot.log under it", result.stderr)
            self.assertNotEqual(result.returncode, 0)

    def test_problems_of_one_kind_are_shown_a_few_times_then_counted(self):
        with tempfile.TemporaryDirectory() as root:
            paths = []
            for number in range(5):
                paths.append(Path(root) / f"pc{number}.log")
                paths[-1].write_bytes(missing_row())
            paths.append(Path(root) / "cut.log")
            paths[-1].write_bytes(PASS[:-1])
            result = subprocess.run([sys.executable, str(TOOL), *map(str, paths)], capture_output=True, text=True,
                                    timeout=120)
        alike = [line for line in result.stderr.splitlines() if "the digest dump before this verification" in line]
        self.assertEqual(alike, [f"boot_log_report: {path}:159: run 1: the digest dump before this verification has "
                                 "1 row, not 2 (a row missing); digest not recovered" for path in paths[:3]]
                         + ["boot_log_report: ... and 2 more like the last (5 in all, in 5 files): run #: the digest "
                            "dump before this verification has # row, not # (a row missing); digest not recovered"])
        self.assertIn(f"boot_log_report: {paths[5]}:", result.stderr)  # another kind: shown on its own


if __name__ == "__main__":
    unittest.main()
