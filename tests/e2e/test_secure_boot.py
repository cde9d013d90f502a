#!/usr/bin/env python3
"""The image on a PC that enforces Secure Boot (OVMF's Secure Boot test set
under QEMU), booted the way a validation engineer uses it: from a stick made
by tools/make_stick.py (what `make stick` runs) as the machine's only disk,
program and trace log on that one stick. The firmware generation is the
harness's (HTTPS_TEST_FIRMWARE); each has its own test certificate for the
same snakeoil key, and only its own is trusted.

  * signed with the certificate that the firmware's db trusts: the five
    cycles run to "Pass 5, Fail 0" against the local HTTPS server and
    \\VarnikLog\\boot.log on the stick holds their trace; on 2025.02 on its
    strict-NX code (OVMF_CODE_4M.secboot.strictnx.fd), which maps memory
    W^X;
  * refused, in one boot: the image signed with the other generation's
    certificate on the stick, the unsigned one on the SATA disk; the
    firmware refuses both and the application never runs.

    test_secure_boot.py --image build/test/HttpsTest.efi --signed-image SIGNED.efi
        --other-signed-image OTHER.efi --work-dir DIR

The images must be built for host 10.0.2.100 and the test file's digest
(`make test` does this and signs the copies with each generation's test
certificate).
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
# What OVMF's boot manager prints when a boot file is not trusted, e.g.
# BdsDxe: failed to load Boot0002 "UEFI QEMU QEMU USB HARDDRIVE ..." from ...: Access Denied
# (the SATA disk is "UEFI QEMU HARDDISK ...").
REFUSAL = r'failed to load Boot[0-9A-F]{{4}} "[^"]*{device}[^"]*" from [^\n]*: Access Denied'
USB_DEVICE, SATA_DEVICE = "USB", "QEMU HARDDISK"
REFUSAL_TIMEOUT = 180.0

IMAGE: Path = Path()
SIGNED_IMAGE: Path = Path()
OTHER_SIGNED_IMAGE: Path = Path()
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


def stick_config(image: Path, work_dir: Path, extra_args=(), disk_image: Path = None) -> qemu_harness.QemuConfig:
    """Secure Boot enforced, the stick with `image`, and the SATA disk with
    `disk_image` where one is given; on firmware that has strict-NX code, that."""
    config = qemu_harness.QemuConfig(image=disk_image or image, work_dir=work_dir, boot_disk=disk_image is not None,
                                     stick_image=make_stick(image, work_dir), secure_boot=True,
                                     extra_args=list(extra_args))
    config.strict_nx = qemu_harness.firmware(config.firmware).has_strict_nx
    return config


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


class RefusedImagesTest(unittest.TestCase):
    def test_firmware_refuses_the_other_generations_signature_and_the_unsigned_image(self):
        work_dir = WORK_DIR / "refused"
        work_dir.mkdir(parents=True, exist_ok=True)
        config = stick_config(OTHER_SIGNED_IMAGE, work_dir, disk_image=IMAGE)
        config.strict_nx = False
        with qemu_harness.QemuRun(config) as vm:
            refused = [vm.wait_for_serial(REFUSAL.format(device=device), timeout=REFUSAL_TIMEOUT, regex=True)
                       for device in (USB_DEVICE, SATA_DEVICE)]
            # The boot manager waits after the refusals: no full run is needed.
            vm.kill()
            result = vm.wait(timeout=10)
        self.assertEqual(refused, [True, True],
                         f"the refusals of the stick's (other certificate) and the disk's (unsigned) boot file "
                         f"within {REFUSAL_TIMEOUT:.0f} s{context(result)}")
        self.assertNotIn(BANNER, result.text, context(result))
        self.assertIsNone(result.stick_log, context(result))


def add_arguments(parser) -> None:
    parser.add_argument("--signed-image", type=Path, required=True,
                        help="the image signed with the booted firmware's test certificate")
    parser.add_argument("--other-signed-image", type=Path, required=True,
                        help="the image signed with the other generation's test certificate")


def main() -> int:
    global IMAGE, SIGNED_IMAGE, OTHER_SIGNED_IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(
        __doc__, TIMEOUT, "httpstest-secure-boot-",
        add_arguments=add_arguments)
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    SIGNED_IMAGE, OTHER_SIGNED_IMAGE = args.signed_image.resolve(), args.other_signed_image.resolve()
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
