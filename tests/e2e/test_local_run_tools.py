#!/usr/bin/env python3
"""Host-side checks of the local-run tools: `make run SIZE=` and the console picture's log sample.

No firmware runs here: `make -n` shows where the size goes, the guest memory
is read off the QEMU command line, and the log sample is cut from a small
made-up trace.
"""

import os
import subprocess
import sys
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools"))
import console_picture  # noqa: E402
import run_local  # noqa: E402

GIB = 1024 * 1024 * 1024
MIB = 1024 * 1024


def make(*args):
    """Run make in the repository; return (exit status, stdout + stderr).

    Under `make test` the outer make's variables (SIZE= among them) would
    reach this make through the environment: it starts without them.
    """
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "SIZE")}
    result = subprocess.run(["make", "--no-print-directory", "-C", REPO, *args], env=environment,
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


class FakeServer:
    """Just what the QEMU command line asks of the server."""

    def __init__(self, file_size):
        self.file_size = file_size

    def qemu_args(self, cacerts_bin):
        return []


class RunSizeTest(unittest.TestCase):
    def test_size_reaches_the_digest_and_the_server(self):
        status, commands = make("-n", "run", "SIZE=1073741824")
        self.assertEqual(status, 0, commands)
        self.assertIn("test_file.py --digest-only --size 1073741824", commands)
        self.assertRegex(commands, r"run_local\.py \S+ --workdir \S+ --size 1073741824")

    def test_default_run_passes_no_size(self):
        status, commands = make("-n", "run")
        self.assertEqual(status, 0, commands)
        self.assertNotIn("--size", commands)

    def test_size_that_is_not_a_number_stops_with_its_name(self):
        for size in ("1G", "-5", "12x"):
            with self.subTest(size=size):
                status, output = make("check-size", f"SIZE={size}")
                self.assertNotEqual(status, 0)
                self.assertIn("SIZE must be the test file's size in bytes", output)
                self.assertIn(f"got '{size}'", output)

    def test_guest_memory_holds_the_file_and_the_firmware(self):
        # The default size runs in the 1 GiB the firmware tests use; a
        # 1 GiB file needs that much again on top of the firmware's room.
        for file_size in (32 * MIB, GIB, GIB + 1):
            with self.subTest(file_size=file_size):
                command = run_local.qemu_machine_args("/w", FakeServer(file_size), "ca.bin", "code.fd")
                memory = int(command[command.index("-m") + 1]) * MIB
                self.assertGreaterEqual(memory - file_size, run_local.FIRMWARE_MEMORY_MIB * MIB)


def progress(percent):
    return f"35:31 Request[1] Poll[0] Response[{percent * 20}] Downloaded {percent:2d}%"


class LogSampleTest(unittest.TestCase):
    HEAD = ["UefiMain(): Start", "Download Started 3:35:30 from https://10.0.2.100/x"]
    VERIFIED = "RunDownloadSequence(): File Verification SUCCESS"
    SECOND_CYCLE = ["RunDownloadSequence(): NIC has already been configured", progress(1)]

    def test_sample_ends_with_the_first_verification_and_shortens_progress(self):
        log = self.HEAD + [progress(p) for p in range(1, 11)] + [self.VERIFIED] + self.SECOND_CYCLE
        sample = console_picture.log_sample("\r\n".join(log)).splitlines()
        self.assertEqual(sample, self.HEAD + [progress(1), progress(2), progress(3),
                                              "[... 4 progress records left out of this sample ...]",
                                              progress(8), progress(9), progress(10), self.VERIFIED])

    def test_short_progress_runs_stay_whole(self):
        log = self.HEAD + [progress(p) for p in range(1, 7)] + [self.VERIFIED]
        self.assertEqual(console_picture.log_sample("\n".join(log)).splitlines(), log)

    def test_log_without_a_finished_cycle_is_an_error(self):
        log = self.HEAD + [progress(p) for p in range(1, 11)]
        with self.assertRaisesRegex(console_picture.PictureError, "first cycle did not end"):
            console_picture.log_sample("\n".join(log))


if __name__ == "__main__":
    unittest.main(verbosity=2)
