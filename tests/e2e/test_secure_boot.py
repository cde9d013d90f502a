#!/usr/bin/env python3
"""The image on a PC that enforces Secure Boot (OVMF's Secure Boot test set
under QEMU), booted the way a validation engineer uses it: from a stick made
by tools/make_stick.py (what `make stick` runs) as the machine's only disk,
program and trace log on that one stick.

  * signed with the test key that the firmware's db trusts: the five
    cycles run to "Pass 5, Fail 0" against the local HTTPS server and
    \\VarnikLog\\boot.log on the stick holds their trace;
  * unsigned: the firmware refuses it and the application never runs.

    test_secure_boot.py --image build/test/HttpsTest.efi --signed-image SIGNED.efi --work-dir DIR

Both images must be built for host 10.0.2.100 and the test file's digest
(`make test` does this and signs the copy with the test key).
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import https_server  # noqa: E402
import pc_identity  # noqa: E402
import qemu_harness  # noqa: E402

MAKE_STICK = Path(__file__).resolve().parents[2] / "tools" / "make_stick.py"
CYCLES = 5
BANNER = "DEBUG MODE, Version"
# What OVMF's boot manager prints when the stick's boot file is not trusted:
# BdsDxe: failed to load Boot0002 "UEFI QEMU QEMU USB HARDDRIVE ..." from ...: Access Denied
REFUSAL = r'failed to load Boot[0-9A-F]{4} "[^"]*USB[^"]*" from [^\n]*: Access Denied'
REFUSAL_TIMEOUT = 180.0

IMAGE: Path = Path()
SIGNED_IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 600.0


def make_stick(image: Path, work_dir: Path) -> Path:
    """The stick image for `image`, made by the same tool as `make stick`."""
    stick = work_dir / "stick.img"
    result = subprocess.run([sys.executable, str(MAKE_STICK), "--image", str(image), "--output", str(stick)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"make_stick.py failed: {result.stderr}")
    return stick


def stick_config(image: Path, work_dir: Path, extra_args=()) -> qemu_harness.QemuConfig:
    """Secure Boot enforced, the stick with `image` as the only disk."""
    return qemu_harness.QemuConfig(image=image, work_dir=work_dir, boot_disk=False,
                                   stick_image=make_stick(image, work_dir), secure_boot=True,
                                   extra_args=list(extra_args))


def context(result: qemu_harness.RunResult) -> str:
    return (f"\n--- serial ---\n{result.text}\n--- boot.log ---\n{result.stick_log_text}"
            f"\n--- qemu stderr ---\n{result.qemu_stderr}")


class SignedImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        server = https_server.HttpsServer(WORK_DIR / "server")
        server.start()
        try:
            work_dir = WORK_DIR / "signed"
            work_dir.mkdir(parents=True, exist_ok=True)
            with qemu_harness.QemuRun(stick_config(SIGNED_IMAGE, work_dir, server.qemu_args())) as vm:
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.result = vm.wait(timeout=60)
        finally:
            server.stop()

    def test_five_cycles_pass_and_the_run_ends_in_reset(self):
        self.assertTrue(self.prompt_seen, f"no key prompt within {TIMEOUT:.0f} s{context(self.result)}")
        self.assertIn(f"Test cycle all done: Pass {CYCLES}, Fail 0", self.result.text, context(self.result))
        self.assertEqual(self.result.exit_code, 0, context(self.result))

    def test_trace_is_on_the_boot_stick(self):
        log = self.result.stick_log_text
        self.assertIsNotNone(log, f"no \\VarnikLog\\boot.log on the stick{context(self.result)}")
        self.assertEqual(log.count("RunDownloadSequence(): File Verification SUCCESS"), CYCLES,
                         context(self.result))

    def test_log_says_secure_boot_is_on(self):
        self.assertEqual(pc_identity.facts(self.result.stick_log_text or "").get("Secure Boot"), "on",
                         context(self.result))


class UnsignedImageTest(unittest.TestCase):
    def test_firmware_refuses_the_unsigned_image(self):
        work_dir = WORK_DIR / "unsigned"
        work_dir.mkdir(parents=True, exist_ok=True)
        with qemu_harness.QemuRun(stick_config(IMAGE, work_dir)) as vm:
            refused = vm.wait_for_serial(REFUSAL, timeout=REFUSAL_TIMEOUT, regex=True)
            # The boot manager waits after the refusal: no full run is needed.
            vm.kill()
            result = vm.wait(timeout=10)
        self.assertTrue(refused, f"no refusal of the USB boot file within {REFUSAL_TIMEOUT:.0f} s{context(result)}")
        self.assertNotIn(BANNER, result.text, context(result))
        self.assertIsNone(result.stick_log, context(result))


def main() -> int:
    global IMAGE, SIGNED_IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(
        __doc__, TIMEOUT, "httpstest-secure-boot-",
        add_arguments=lambda parser: parser.add_argument("--signed-image", type=Path, required=True,
                                                         help="the image signed with the test key"))
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    SIGNED_IMAGE = args.signed_image.resolve()
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
