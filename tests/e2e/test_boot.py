#!/usr/bin/env python3
"""The image boots on real firmware (OVMF under QEMU): the application's
banner appears, and after the key prompt a key ends the run with a cold reset.

    test_boot.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import qemu_harness  # noqa: E402

BANNER_LINE = "|        DEBUG MODE, Version 1.0.004 (Jun 20, 2024)"

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 150.0


class BootTest(unittest.TestCase):
    def test_boots_shows_banner_and_resets_after_key(self):
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "boot")
        with qemu_harness.QemuRun(config) as vm:
            prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
            result = vm.wait(timeout=60)
        context = f"\n--- serial ---\n{result.text}\n--- qemu stderr ---\n{result.qemu_stderr}"

        self.assertTrue(prompt_seen, f"no key prompt within {TIMEOUT:.0f} s{context}")
        self.assertIn(BANNER_LINE, result.text, context)
        # The SATA boot disk is no USB volume: the trace is dropped in silence.
        self.assertNotIn("GetUsbFileHandle", result.text, context)
        # -no-reboot turns the application's ResetSystem into a clean exit.
        self.assertFalse(result.timed_out, context)
        self.assertEqual(result.exit_code, 0, context)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-boot-")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
