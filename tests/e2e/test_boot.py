#!/usr/bin/env python3
"""The image boots on real firmware (OVMF under QEMU), computes SHA-256 with
the linked OpenSSL at its load address, and ends the run with a cold reset.

    test_boot.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]
"""

import argparse
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import qemu_harness  # noqa: E402

ABC_DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 150.0


class BootTest(unittest.TestCase):
    def test_boots_prints_digest_and_resets(self):
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "boot")
        result = qemu_harness.run(config, timeout=TIMEOUT)
        context = f"\n--- serial ---\n{result.text}\n--- qemu stderr ---\n{result.qemu_stderr}"

        self.assertFalse(result.timed_out, f"QEMU still running after {TIMEOUT:.0f} s{context}")
        self.assertIn(f"SHA-256(abc) = {ABC_DIGEST}", result.text, context)
        # -no-reboot turns the application's ResetSystem into a clean exit.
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
