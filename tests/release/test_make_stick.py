#!/usr/bin/env python3
"""tools/make_stick.py (what `make stick` runs): a FAT file system without
a partition table that mtools reads as it is, holding the image as
\\EFI\\BOOT\\BOOTX64.EFI and an empty \\VarnikLog; bad input makes no stick.

    test_make_stick.py --image HttpsTest.efi
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import script_main  # noqa: E402

MAKE_STICK = Path(__file__).resolve().parents[2] / "tools" / "make_stick.py"

IMAGE: Path = Path()


def mtools(*command: str) -> subprocess.CompletedProcess:
    """An mtools command with all of its checks: the stick must pass them as it is."""
    env = {name: value for name, value in os.environ.items() if name != "MTOOLS_SKIP_CHECK"}
    return subprocess.run(command, capture_output=True, env=env)


class MakeStickTest(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory()
        self.dir = Path(self._temp.name)
        self.stick = self.dir / "stick" / "stick.img"

    def tearDown(self):
        self._temp.cleanup()

    def make(self, image: Path, *extra: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, str(MAKE_STICK), "--image", str(image), "--output",
                               str(self.stick), *extra], capture_output=True, text=True)

    def test_stick_holds_boot_file_and_empty_log_folder(self):
        result = self.make(IMAGE)
        self.assertEqual(result.returncode, 0, result.stderr)
        listing = mtools("mdir", "-/", "-b", "-i", str(self.stick), "::/")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertEqual(sorted(listing.stdout.decode().split()),
                         ["::/EFI/", "::/EFI/BOOT/", "::/EFI/BOOT/BOOTX64.EFI", "::/VarnikLog/"])
        copy = mtools("mtype", "-i", str(self.stick), "::/EFI/BOOT/BOOTX64.EFI")
        self.assertEqual(copy.stdout, IMAGE.read_bytes())
        # The file system starts in the first sector: no partition table.
        first_sector = self.stick.read_bytes()[:512]
        self.assertEqual(first_sector[82:90], b"FAT32   ")
        self.assertEqual(first_sector[510:512], b"\x55\xaa")
        self.assertEqual(self.stick.stat().st_size, 64 * 1024 * 1024)

    def test_bad_input_makes_no_stick(self):
        text_file = self.dir / "notes.txt"
        text_file.write_text("not an image")
        cases = {
            "missing image": ((self.dir / "absent.efi",), "cannot read the EFI image"),
            "no PE image": ((text_file,), "is not an x86-64 EFI image"),
            "too small for FAT32": ((IMAGE, "--size-mib", "8"), "FAT32 needs 34 to"),
        }
        for name, ((image, *extra), message) in cases.items():
            with self.subTest(name):
                result = self.make(image, *extra)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(self.stick.exists())


def main() -> int:
    def take_image(image: Path) -> None:
        global IMAGE
        IMAGE = image
    return script_main.run_tests_on_image(__doc__, "an EFI image to put on the stick", take_image)


if __name__ == "__main__":
    sys.exit(main())
