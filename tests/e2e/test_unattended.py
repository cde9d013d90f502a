#!/usr/bin/env python3
"""The unattended image on real firmware (OVMF under QEMU), left to run the
way a lab leaves a PC overnight: booted from the stick that also holds the
log, without `-no-reboot`, so that the application's cold reset boots the
PC again, and nobody at the keyboard.

  * Against the local HTTPS server: two whole runs in a row, the second
    started by the cold reset that ended the first, both in the one
    \\VarnikLog\\boot.log on the stick.
  * Against a server that answers 404: every retry prompt gives up by
    itself, each cycle counts as failed, the run reaches its summary,
    restarts by itself, and the next run begins (QEMU is stopped then).

    test_unattended.py --image build/test/HttpsTest.efi --unattended-image U.efi --size N --wait S \\
                       --work-dir DIR [--timeout S]

The unattended image must be built for host 10.0.2.100, the digest of the
test file of N bytes and UNATTENDED=S (`make test` builds it beside the
test image).
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import https_server  # noqa: E402
import qemu_harness  # noqa: E402

CYCLES = 5
ATTEMPTS_PER_CYCLE = 6   # the first attempt and five automatic retries
RETRY_PROMPT = qemu_harness.RETRY_PROMPT

UNATTENDED_IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 420.0
FILE_SIZE = 2 * 1024 * 1024
WAIT = 3


def banner_line() -> str:
    return f"|        Unattended: prompts give up after {WAIT} s"


def gave_up_line() -> str:
    return f"RunDownloadSequence(): No key within {WAIT} s: cycle failed unattended"


def restart_line() -> str:
    return f"UefiMain(): No key within {WAIT} s: cold reset unattended"


def wait_for_count(vm: qemu_harness.QemuRun, text: str, count: int, timeout: float) -> bool:
    """Wait until `text` has appeared `count` times on the serial console."""
    deadline = time.monotonic() + timeout
    while vm.serial_text().count(text) < count:
        if not vm.running() or time.monotonic() >= deadline:
            return False
        time.sleep(0.1)
    return True


def boot_until(work_dir: Path, scenario: str, text: str, count: int) -> tuple:
    """Boot the unattended image against a server of `scenario` and stop
    QEMU once `text` has appeared `count` times on the console; nobody
    presses a key.  Returns whether it appeared, the result and the
    server's requests."""
    server = https_server.HttpsServer(work_dir / "server", scenario=scenario, file_size=FILE_SIZE)
    server.start()
    try:
        if bytes.fromhex(server.file_digest) not in UNATTENDED_IMAGE.read_bytes():
            raise AssertionError(f"{UNATTENDED_IMAGE} was not built for the digest {server.file_digest} of the "
                                 f"{FILE_SIZE}-byte test file")
        # The stick boots the PC and keeps the log, as on a lab PC.
        config = qemu_harness.QemuConfig(image=UNATTENDED_IMAGE, work_dir=work_dir / "qemu", boot_disk=False,
                                         log_stick=qemu_harness.LogStick(boot_image=True), reboot=True,
                                         extra_args=server.qemu_args())
        with qemu_harness.QemuRun(config) as vm:
            seen = wait_for_count(vm, text, count, TIMEOUT)
            result = vm.wait(timeout=0)
        requests = server.requests()
    finally:
        server.stop()
    return seen, result, requests


class TwoRunsWithoutAKeyTest(qemu_harness.RunTestCase):
    @classmethod
    def setUpClass(cls):
        # Stopped right after the second run's restart line: the reset that
        # follows boots a third run, which writes nothing for seconds.
        cls.seen, cls.result, cls.requests = boot_until(WORK_DIR / "two-runs", "normal", restart_line(), 2)

    def test_both_runs_pass_and_restart_by_themselves(self):
        self.assertTrue(self.seen, f"no second restart within {TIMEOUT:.0f} s{self.context()}")
        text = self.result.text
        self.assertEqual(text.count(f"Test cycle all done: Pass {CYCLES}, Fail 0"), 2, self.context())
        self.assertEqual(text.count(banner_line()), 2, self.context())
        self.assertNotIn(RETRY_PROMPT, text, self.context())
        # The second run's banner follows the first run's reset.
        self.assertInOrder(text, [qemu_harness.RESTART_PROMPT, f"No key: restarting in {WAIT} s", restart_line(),
                                  banner_line(), "Start downloading.", qemu_harness.RESTART_PROMPT, restart_line()])
        fresh = [r for r in self.requests if r["range"] == "bytes=0-"]
        self.assertEqual(len(fresh), 2 * CYCLES, f"requests: {self.requests}")

    def test_one_log_holds_both_runs(self):
        log = self.log()
        self.assertEqual(log.count("UefiMain(): Start\n"), 2, self.context())
        self.assertEqual(log.count(banner_line() + "\n"), 2, self.context())
        self.assertEqual(log.count("RunDownloadSequence(): File Verification SUCCESS\n"), 2 * CYCLES, self.context())
        self.assertInOrder(log, ["UefiMain(): Start\n", restart_line() + "\n", "UefiMain(): Start\n",
                                 restart_line() + "\n"])
        # The countdown is for the screen; the log has the one line.
        self.assertNotIn("restarting in", log)


class EveryPromptGivesUpTest(qemu_harness.RunTestCase):
    @classmethod
    def setUpClass(cls):
        # Stopped once the next run has shown its banner.
        cls.seen, cls.result, cls.requests = boot_until(WORK_DIR / "not-found", "missing", banner_line(), 2)

    def test_every_cycle_fails_at_its_prompt_and_the_next_run_starts(self):
        self.assertTrue(self.seen, f"no second run within {TIMEOUT:.0f} s{self.context()}")
        text = self.result.text
        self.assertEqual(text.count(RETRY_PROMPT), CYCLES, self.context())
        self.assertEqual(text.count(gave_up_line()), CYCLES, self.context())
        self.assertEqual(text.count(f"No key: giving up in {WAIT} s"), CYCLES, self.context())
        self.assertNotIn("User canceled.", text, self.context())
        self.assertInOrder(text, [RETRY_PROMPT, gave_up_line(), "Download Failed.",
                                  "tested: Wait for the next download",
                                  f"Test cycle all done: Pass 0, Fail {CYCLES}", qemu_harness.RESTART_PROMPT,
                                  restart_line(), banner_line()])
        file_requests = [r for r in self.requests if r["uri"].endswith("testfile1g.dat")]
        self.assertEqual(len(file_requests), CYCLES * ATTEMPTS_PER_CYCLE, f"requests: {self.requests}")
        self.assertEqual({r["status"] for r in file_requests}, {404})

    def test_log_says_nobody_answered(self):
        log = self.log()
        self.assertEqual(log.count(gave_up_line() + "\n"), CYCLES, self.context())
        self.assertInOrder(log, ["UefiMain(): Start\n", banner_line() + "\n", gave_up_line() + "\n",
                                 restart_line() + "\n", "UefiMain(): Start\n"])
        self.assertNotIn("giving up in", log)


def main() -> int:
    global UNATTENDED_IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE, WAIT

    def add_arguments(parser):
        parser.add_argument("--unattended-image", required=True, type=Path,
                            help="the image built with UNATTENDED=--wait and the digest of the --size file")
        parser.add_argument("--size", type=int, default=FILE_SIZE, help="test file size in bytes")
        parser.add_argument("--wait", type=int, default=WAIT, help="the image's UNATTENDED seconds")

    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-unattended-",
                                                   timeout_help="seconds each boot may take to reach its end",
                                                   add_arguments=add_arguments)
    # --image, the ordinary test image every real-firmware script is given, is not booted here.
    WORK_DIR, TIMEOUT = args.work_dir, args.timeout
    UNATTENDED_IMAGE, FILE_SIZE, WAIT = args.unattended_image.resolve(), args.size, args.wait
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
