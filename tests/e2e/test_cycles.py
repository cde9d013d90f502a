#!/usr/bin/env python3
"""The whole application on real firmware (OVMF under QEMU): five test cycles
against a local HTTPS server, each downloading and verifying a test file of
at least 32 MiB, then the summary, the key prompt and the cold reset.

    test_cycles.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S] [--size N]

The image must be built for host 10.0.2.100 and the SHA-256 of the test file
of that size (`make test` does both).
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import https_server  # noqa: E402
import pc_identity  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402

CYCLES = 5
MIN_FILE_SIZE = 32 * 1024 * 1024

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 600.0
FILE_SIZE = test_file.DEFAULT_SIZE


def image_carries_digest(image: Path, digest_hex: str) -> bool:
    """True when the image holds the 32 digest bytes (the expected digest is built in)."""
    return bytes.fromhex(digest_hex) in image.read_bytes()


class FiveCyclesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if FILE_SIZE < MIN_FILE_SIZE:
            raise unittest.SkipTest(f"test file of {FILE_SIZE} bytes; this test needs at least {MIN_FILE_SIZE}")
        server = https_server.HttpsServer(WORK_DIR / "server", file_size=FILE_SIZE)
        server.start()
        try:
            if not image_carries_digest(IMAGE, server.file_digest):
                raise AssertionError(f"{IMAGE} was not built for the test file's digest {server.file_digest} "
                                     f"({FILE_SIZE} bytes): build it with HTTPS_TEST_SHA256 of that file")
            config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "qemu",
                                             log_stick=qemu_harness.LogStick(),
                                             extra_args=server.qemu_args() + pc_identity.qemu_args(
                                                 entry_point_64=True))
            with qemu_harness.QemuRun(config) as vm:
                # A retry prompt is answered with Esc: the run then ends
                # with its failure shown instead of waiting for the time-out.
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.result = vm.wait(timeout=60)
            cls.requests = server.requests(min_count=CYCLES)
        finally:
            server.stop()

    def context(self) -> str:
        return (f"\n--- serial ---\n{self.result.text}\n--- boot.log ---\n{self.result.stick_log_text}"
                f"\n--- qemu stderr ---\n{self.result.qemu_stderr}")

    def test_run_ends_in_summary_and_reset(self):
        self.assertTrue(self.prompt_seen, f"no key prompt within {TIMEOUT:.0f} s{self.context()}")
        self.assertIn(f"Test cycle all done: Pass {CYCLES}, Fail 0", self.result.text, self.context())
        # -no-reboot turns the cold reset after the key into a clean exit.
        self.assertEqual(self.result.exit_code, 0, self.context())

    def test_every_cycle_downloads_the_whole_file(self):
        text = self.result.text
        self.assertEqual(text.count("Downloaded 100%"), CYCLES, self.context())
        self.assertEqual(text.count("Download completed successfully"), CYCLES, self.context())
        # The first cycle brings eth0 up; the others reuse it.
        self.assertEqual(text.count("RunDownloadSequence(): NIC has already been configured"), CYCLES - 1,
                         self.context())
        fresh = [r for r in self.requests if r["range"] == "bytes=0-"]
        self.assertEqual(len(fresh), CYCLES, f"requests: {self.requests}")

    def test_log_stick_holds_five_verifications(self):
        log = self.result.stick_log_text
        self.assertIsNotNone(log, f"no \\VarnikLog\\boot.log on the stick{self.context()}")
        self.assertEqual(log.count("RunDownloadSequence(): File Verification SUCCESS"), CYCLES, self.context())
        self.assertNotIn("File Verification Failed", log)
        self.assertEqual(log.count("VerifyFile(): Input File Digest:"), CYCLES)

    def test_log_and_screen_name_the_pc_and_its_firmware(self):
        # SMBIOS values given to QEMU, read through the 64-bit entry point.
        pc_identity.check(self, self.result.stick_log_text, self.result.text,
                          adapters=["1af4:1000 Virtio Network Driver"], entry_point_64=True)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE
    args, rest = qemu_harness.parse_test_arguments(
        __doc__, TIMEOUT, "httpstest-cycles-",
        add_arguments=lambda parser: parser.add_argument("--size", type=int, default=FILE_SIZE,
                                                         help="test file size in bytes"))
    IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE = args.image, args.work_dir, args.timeout, args.size
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
