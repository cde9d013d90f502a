#!/usr/bin/env python3
"""Resumed transfers on real firmware (OVMF under QEMU) against servers that
do not behave, seen through the console, the trace log and the access log.

  * A skewed cache: the first response of the test file (32 MiB) is cut
    after 4 MiB and some bytes, and every resumed request is answered with
    a 206 whose Content-Range starts 1000000 bytes before the offset asked
    for.  The transfer refuses that answer as a range error, drops what it
    stored, and the sequence starts over from byte 0 at once; the file
    verifies, and so do the four cycles after it: "Pass 5, Fail 0".
  * Three ways back in one boot: a server that stalls in the middle of the
    body of cycle 1 (the resumed attempt completes the file); a cut in
    cycle 2 whose resume is answered with 200 and the whole file ("Forced
    resume OFF", the file starts over and verifies); F6 during the
    transfer of cycle 3, then R at the prompt, which resumes and passes.

    test_resume.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]

The image must be built for host 10.0.2.100 and the digest of the 32 MiB
test file (`make test` does both).
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402
from test_transfer import TransferTestCase  # noqa: E402

RETRY_PROMPT = qemu_harness.RETRY_PROMPT
RESTART_PROMPT = qemu_harness.RESTART_PROMPT
FAULT_AFTER = 4 * 1024 * 1024 + 12345   # not on a TLS record boundary
SKEW = 1000000
FILE_SIZE = test_file.DEFAULT_SIZE
VERIFIED = "RunDownloadSequence(): File Verification SUCCESS"
FAILED_RESPONSE = re.compile(r"FileDownloader\(\): ERROR: Http Response Failed\. Status\[(-?\d+)\] "
                             r"Downloaded\[(\d+)\]\n")

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 600.0


def press_f6_in_the_third_transfer(vm: qemu_harness.QemuRun, timeout: float) -> bool:
    """F6 once cycle 3's transfer shows 10 %, R at the prompt that follows,
    Enter at the restart prompt; False when a step did not come in time."""
    deadline = time.monotonic() + timeout

    def wait(condition) -> bool:
        while time.monotonic() < deadline and vm.running():
            if condition(vm.serial_text()):
                return True
            time.sleep(0.1)
        return False

    def third_transfer_under_way(text: str) -> bool:
        parts = text.split(VERIFIED)
        return len(parts) >= 3 and "Downloaded 10%" in parts[2]

    steps = [(third_transfer_under_way, "f6"), (lambda text: RETRY_PROMPT in text, "r"),
             (lambda text: RESTART_PROMPT in text, "ret")]
    for condition, key in steps:
        if not wait(condition):
            return False
        if key != "f6":
            time.sleep(0.5)   # the prompt is printed before the key wait starts
        vm.send_key(key)
    return True


def boot(work_dir: Path, drive, **server_options) -> tuple:
    """One run of the image against a "resume" server, driven by
    `drive(vm, timeout)`; returns its verdict, the run's result and the
    server's requests of the file."""
    server = https_server.HttpsServer(work_dir / "server", scenario="resume", file_size=FILE_SIZE,
                                      fault_after=FAULT_AFTER, **server_options)
    server.start()
    try:
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=work_dir / "qemu", log_stick=qemu_harness.LogStick(),
                                         extra_args=server.qemu_args())
        with qemu_harness.QemuRun(config) as vm:
            driven = drive(vm, TIMEOUT)
            result = vm.wait(timeout=60)
        requests = [r for r in server.requests() if r["uri"].endswith(test_file.FILE_NAME)]
    finally:
        server.stop()
    return driven, result, requests


class SkewedResumeTest(TransferTestCase):
    @classmethod
    def setUpClass(cls):
        cls.driven, cls.result, cls.requests = boot(WORK_DIR / "skew", qemu_harness.run_to_restart,
                                                    actions=("cut",), skew_resumes=SKEW)

    def test_run_passes_every_cycle_without_a_prompt(self):
        self.assertTrue(self.driven, f"no restart prompt within {TIMEOUT:.0f} s{self.context()}")
        self.assertIn("Test cycle all done: Pass 5, Fail 0", self.result.text, self.context())
        self.assertNotIn(RETRY_PROMPT, self.result.text, self.context())

    def test_skewed_answer_is_refused_and_the_file_starts_over(self):
        log = self.log()
        failure = FAILED_RESPONSE.search(log)
        self.assertIsNotNone(failure, self.context())
        stored = int(failure.group(2))
        mismatch = (f"FileDownloader(): ERROR: Range mismatch: asked bytes={stored}- of a {FILE_SIZE}-byte file, "
                    f"got Content-Range [bytes {stored - SKEW}-{FILE_SIZE - 1}/{FILE_SIZE}] "
                    f"Content-Length [{FILE_SIZE - stored + SKEW}]\n")
        self.assertInOrder(log, [
            failure.group(0),
            "RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
            f"FileDownloader(): Request header: Range: bytes={stored}-\n",
            "FileDownloader(): EFI_HTTP_STATUS_CODE[9] [SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]\n",
            mismatch,
            f"FileDownloader(): Dropped {stored} stored bytes: the next attempt starts from byte 0\n",
            cause_lines.after_failed_attempt(cause_lines.RANGE_MISMATCH),
            "RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry 4 remaining\n",
            "FileDownloader(): Request header: Range: bytes=0-\n",
            f"FileDownloader(): Content[{FILE_SIZE}] Last StatusCode[9]",
            VERIFIED,
        ])
        self.assertIn(mismatch, self.result.text, "the mismatch is on the screen too")
        self.assertEqual(log.count(VERIFIED), 5)
        ranges = [r["range"] for r in self.requests]
        self.assertEqual(ranges, ["bytes=0-", f"bytes={stored}-"] + ["bytes=0-"] * 5, self.context())


class WaysBackTest(TransferTestCase):
    @classmethod
    def setUpClass(cls):
        cls.driven, cls.result, cls.requests = boot(WORK_DIR / "ways-back", press_f6_in_the_third_transfer,
                                                    actions=("stall", "ok", "cut", "whole"), stall_seconds=30)

    def cycle(self, number: int) -> str:
        """The trace of one cycle: from the end of the one before to its own verification."""
        return self.log().split(VERIFIED)[number - 1]

    def test_run_passes_every_cycle_with_one_prompt(self):
        self.assertTrue(self.driven, f"a key step did not come within {TIMEOUT:.0f} s{self.context()}")
        self.assertIn("Test cycle all done: Pass 5, Fail 0", self.result.text, self.context())
        self.assertEqual(self.result.text.count(RETRY_PROMPT), 1, self.context())
        self.assertEqual(self.log().count(VERIFIED), 5)

    def test_stall_is_followed_by_a_resumed_pass(self):
        cycle = self.cycle(1)
        failure = FAILED_RESPONSE.search(cycle)
        self.assertIsNotNone(failure, self.context())
        stored = int(failure.group(2))
        self.assertGreater(stored, 4 * 1024 * 1024)
        self.assertInOrder(cycle, [
            failure.group(0),
            cause_lines.after_failed_attempt(cause_lines.STALLED),
            "RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
            f"FileDownloader(): Request header: Range: bytes={stored}-\n",
            f"Resume download remaining length [{FILE_SIZE - stored}]\n",
            f"FileDownloader(): Content[{FILE_SIZE}] Last StatusCode[9]",
            "FileDownloader(): Returns with Status = 0\n",
        ])

    def test_resume_answered_with_the_whole_file_starts_over_and_passes(self):
        cycle = self.cycle(2)
        failure = FAILED_RESPONSE.search(cycle)
        self.assertIsNotNone(failure, self.context())
        stored = int(failure.group(2))
        self.assertInOrder(cycle, [
            failure.group(0),
            cause_lines.after_failed_attempt(cause_lines.CLOSED),
            f"FileDownloader(): Request header: Range: bytes={stored}-\n",
            "FileDownloader(): EFI_HTTP_STATUS_CODE[3] [SUCCESS HTTP_STATUS_200_OK]\n",
            "FileDownloader(): Forced resume OFF\n",
            f"FileDownloader(): Content[{FILE_SIZE}] Last StatusCode[3]",
            "FileDownloader(): Returns with Status = 0\n",
        ])
        self.assertNotIn("Resume download remaining length", cycle)

    def test_f6_then_r_resumes_and_passes(self):
        cycle = self.cycle(3)
        self.assertInOrder(cycle, ["FileDownloader(): User canceled. Cancel status = ",
                                   cause_lines.after_failed_attempt(cause_lines.CANCELLED),
                                   "FileDownloader(): Request header: Range: bytes=",
                                   "FileDownloader(): EFI_HTTP_STATUS_CODE[9] [SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]\n",
                                   "Resume download remaining length [",
                                   "FileDownloader(): Returns with Status = 0\n"])
        self.assertNotIn("auto-retry", cycle, "a cancel is never retried on its own")
        self.assertIn(cause_lines.at_prompt(cause_lines.CANCELLED), self.result.text, self.context())
        ranges = [r["range"] for r in self.requests]
        self.assertEqual(len(ranges), 8, self.context())
        resumed = re.fullmatch(r"bytes=(\d+)-", ranges[5])
        self.assertIsNotNone(resumed, ranges)
        self.assertGreater(int(resumed.group(1)), 0)
        self.assertEqual(ranges[6:], ["bytes=0-"] * 2)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(
        __doc__, TIMEOUT, "httpstest-resume-",
        timeout_help="seconds until the restart prompt must have appeared, per run")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
