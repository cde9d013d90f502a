#!/usr/bin/env python3
"""The HTTPS transfer on real firmware (OVMF under QEMU) against the local
HTTPS server, seen through the trace log and the server's access log.

  * A cut connection: the first response of the test file (32 MiB) ends
    after 4 MiB and some bytes.  The attempt fails in the middle of the
    body, the sequence retries at once with "Range" from the bytes already
    received, and the resumed 206 completes the file, which verifies.  The
    four cycles after it are single attempts, each downloading the whole
    file with progress to 100 and a verified digest.  (Measured here: the
    firmware hands over every byte before the cut, then the next Response
    fails with EFI_INVALID_PARAMETER and an empty body.)
  * A small file (1 MiB) whose every response is cut after 100000 body
    bytes: six attempts, each resuming where the one before stopped, all
    fail mid-body, so the prompt comes with the connection closed as the
    cause.  Esc there ends the cycles.
  * A server that refuses every range with 416 (no body; this firmware then
    completes the first Response normally, with the status code): the
    transfer recognises the refused range, so the sequence makes its six
    back-to-back attempts without resume before it asks.  Esc there ends
    the cycles.

    test_transfer.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]

The image must be built for host 10.0.2.100 and the digest of the 32 MiB
test file (`make test` does both).
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402

RETRY_PROMPT = qemu_harness.RETRY_PROMPT
CUT_AFTER = 4 * 1024 * 1024 + 12345   # not on a TLS record boundary
FILE_SIZE = test_file.DEFAULT_SIZE

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 600.0


def boot(work_dir: Path, **server_options) -> tuple:
    """One run of the image against a server instance (the test file of
    FILE_SIZE unless `file_size` says otherwise); returns whether the
    restart prompt came, the run's result and the server's requests."""
    server_options.setdefault("file_size", FILE_SIZE)
    server = https_server.HttpsServer(work_dir / "server", **server_options)
    server.start()
    try:
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=work_dir / "qemu", log_stick=qemu_harness.LogStick(),
                                         extra_args=server.qemu_args())
        with qemu_harness.QemuRun(config) as vm:
            prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
            result = vm.wait(timeout=60)
        requests = server.requests()
    finally:
        server.stop()
    return prompt_seen, result, requests


class TransferTestCase(qemu_harness.RunTestCase):
    """A boot against one server instance."""

    def assertEndedAtOnePrompt(self) -> None:
        """One retry prompt, Esc there, and the run went on to its restart."""
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{self.context()}")
        self.assertEqual(self.result.text.count(RETRY_PROMPT), 1, self.context())
        self.assertEqual(self.result.exit_code, 0, self.context())


class CutThenResumeTest(TransferTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prompt_seen, cls.result, cls.requests = boot(WORK_DIR / "cut", scenario="cut", fault_after=CUT_AFTER,
                                                         fault_count=1)

    def test_run_passes_every_cycle(self):
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{self.context()}")
        self.assertIn("Test cycle all done: Pass 5, Fail 0", self.result.text, self.context())
        self.assertNotIn(RETRY_PROMPT, self.result.text, self.context())

    def test_requests_carry_the_headers_and_the_resume_point(self):
        file_requests = [r for r in self.requests if r["uri"].endswith(test_file.FILE_NAME)]
        self.assertEqual(len(file_requests), 6, self.context())
        for request in file_requests:
            self.assertEqual(request["method"], "GET")
            self.assertEqual(request["host"], "10.0.2.100")
            self.assertEqual(request["user_agent"], "UefiHttpBoot/1.0")
            self.assertEqual(request["connection"], "keep-alive")
        ranges = [r["range"] for r in file_requests]
        self.assertEqual(ranges[0], "bytes=0-")
        self.assertEqual(ranges[2:], ["bytes=0-"] * 4)
        match = re.fullmatch(r"bytes=(\d+)-", ranges[1])
        self.assertIsNotNone(match, ranges)
        resumed_at = int(match.group(1))
        self.assertGreater(resumed_at, 4 * 1024 * 1024)
        self.assertLessEqual(resumed_at, CUT_AFTER)
        self.assertEqual(file_requests[1]["status"], 206)
        # Every attempt brings a connection of its own.
        self.assertEqual(len({r["connection_id"] for r in file_requests}), 6)

    def test_failed_attempt_keeps_its_bytes_and_the_resumed_one_completes(self):
        log = self.log()
        failure = re.search(r"FileDownloader\(\): ERROR: Http Response Failed\. Status\[(-?\d+)\] "
                            r"Downloaded\[(\d+)\]\n", log)
        self.assertIsNotNone(failure, self.context())
        stored = int(failure.group(2))
        self.assertInOrder(log, [
            failure.group(0),
            "FileDownloader(): ERROR: Cancelling HttpRequest Status\n",
            cause_lines.after_failed_attempt(cause_lines.CLOSED),
            "RunDownloadSequence(): EFI_ERROR auto-retry 5 remaining\n",
            f"FileDownloader(): Request header: Range: bytes={stored}-\n",
            "FileDownloader(): EFI_HTTP_STATUS_CODE[9] [SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]\n",
            f"Resume download remaining length [{FILE_SIZE - stored}]\n",
            f"FileDownloader(): Content[{FILE_SIZE}] Last StatusCode[9][SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT]",
            "FileDownloader(): Returns with Status = 0\n",
            "RunDownloadSequence(): File Verification SUCCESS\n",
        ])

    def test_every_later_cycle_is_one_complete_attempt(self):
        log = self.log()
        # The trace of cycles 2 to 5: one request each, the whole file, 100 %, verified.
        later = log[log.find("RunDownloadSequence(): File Verification SUCCESS\n") + 1:]
        self.assertEqual(later.count("FileDownloader(): Request header: Range: bytes=0-\n"), 4, self.context())
        self.assertEqual(later.count(f"FileDownloader(): Content[{FILE_SIZE}] Last StatusCode[9]"), 4)
        self.assertEqual(later.count("Downloaded 100%\n"), 4)
        self.assertEqual(later.count("FileDownloader(): Returns with Status = 0\n"), 4)
        self.assertEqual(later.count("RunDownloadSequence(): File Verification SUCCESS\n"), 4)
        self.assertNotIn("auto-retry", later)
        self.assertEqual(self.result.text.count("Download completed successfully"), 5)


class ClosedEveryAttemptTest(TransferTestCase):
    SIZE = 1024 * 1024
    CUT = 100000   # six attempts of this many bytes stay short of the file

    @classmethod
    def setUpClass(cls):
        cls.prompt_seen, cls.result, cls.requests = boot(WORK_DIR / "closed", scenario="cut", file_size=cls.SIZE,
                                                         fault_after=cls.CUT, fault_count=100)

    def test_run_ends_after_esc_at_the_prompt(self):
        self.assertEndedAtOnePrompt()

    def test_every_attempt_ends_mid_body_and_the_cause_says_so(self):
        log = self.log()
        failures = re.findall(r"FileDownloader\(\): ERROR: Http Response Failed\. Status\[(-?\d+)\] "
                              r"Downloaded\[(\d+)\]\n", log)
        self.assertEqual(len(failures), 6, self.context())
        stored = [int(downloaded) for _, downloaded in failures]
        self.assertEqual(stored, sorted(stored), "each attempt resumes where the one before stopped")
        self.assertLess(stored[-1], self.SIZE)
        self.assertEqual(log.count(cause_lines.after_failed_attempt(cause_lines.CLOSED)), 6, self.context())
        self.assertIn(cause_lines.at_prompt(cause_lines.CLOSED), self.result.text, self.context())


class RefusedRangeTest(TransferTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prompt_seen, cls.result, cls.requests = boot(WORK_DIR / "range416", scenario="range416")

    def test_run_ends_after_esc_at_the_prompt(self):
        self.assertEndedAtOnePrompt()

    def test_refusal_is_a_range_error_retried_at_once_without_resume(self):
        log = self.log()
        self.assertEqual(log.count("FileDownloader(): EFI_HTTP_STATUS_CODE[33] "
                                   "[ERROR HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED]\n"), 6, self.context())
        self.assertEqual(log.count("FileDownloader(): ERROR: Response() with "
                                   "HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED\n"), 6)
        self.assertEqual(log.count("FileDownloader(): Returns with Status = 21\n"), 6)
        self.assertInOrder(log, [f"RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry {budget} remaining\n"
                                 for budget in range(5, 0, -1)])
        self.assertNotIn("EFI_ERROR auto-retry", log)
        self.assertEqual(log.count(cause_lines.after_failed_attempt(cause_lines.RANGE_REFUSED)), 6, self.context())
        self.assertIn(cause_lines.at_prompt(cause_lines.RANGE_REFUSED), self.result.text, self.context())
        file_requests = [r for r in self.requests if r["uri"].endswith(test_file.FILE_NAME)]
        self.assertEqual([r["status"] for r in file_requests], [416] * 6, self.context())
        self.assertEqual([r["range"] for r in file_requests], ["bytes=0-"] * 6)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(
        __doc__, TIMEOUT, "httpstest-transfer-",
        timeout_help="seconds until the restart prompt must have appeared, per run")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
