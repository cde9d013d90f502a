#!/usr/bin/env python3
"""The image boots on real firmware (OVMF under QEMU): the application's
banner appears, and after the key prompt a key ends the run with a cold reset.

    test_boot.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]
"""

import argparse
import sys
import tempfile
import time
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
            prompt_seen = vm.wait_for_serial("Press any key to restart.", timeout=TIMEOUT)
            if prompt_seen:
                time.sleep(0.5)
                vm.send_key("ret")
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, type=Path)
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--timeout", type=float, default=TIMEOUT)
    args, rest = parser.parse_known_args()
    IMAGE = args.image
    WORK_DIR = args.work_dir or Path(tempfile.mkdtemp(prefix="httpstest-boot-"))
    TIMEOUT = args.timeout
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
