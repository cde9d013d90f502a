#!/usr/bin/env python3
"""tools/make_stick.py (what `make stick` runs): a FAT file system without
a partition table that mtools reads as it is, holding the image as
\\EFI\\BOOT\\BOOTX64.EFI and an empty \\VarnikLog; bad input makes no stick.

    test_make_stick.py --image HttpsTest.efi
"""

import os
import shutil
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

    def test_runs_as_a_user_makes_them(self):
        """Each run, with a stick image of an earlier run in place: its exit
        status, a piece of its message, and what is left in the stick's folder."""
        text_file = self.dir / "notes.txt"
        text_file.write_text("not an image")
        for name in ("a:b.efi", "-n.efi", "HttpsTest.efi"):
            shutil.copyfile(IMAGE, self.dir / name)
        # A copy step that fails after the file system is made, naming the image it writes.
        failing = self.dir / "bin"
        failing.mkdir()
        (failing / "mcopy").write_text('#!/bin/sh\necho "no room left in $2" >&2\nexit 1\n')
        (failing / "mcopy").chmod(0o755)
        stick = str(self.stick)
        # name: (arguments, exit status, message, files left in the stick's folder, PATH first)
        cases = {
            "missing image": (["--image", "absent.efi"], 1, "cannot read the EFI image absent.efi", set(), None),
            "no PE image": (["--image", text_file], 1, "is not an x86-64 EFI image", set(), None),
            "too small for FAT32": (["--image", IMAGE, "--size-mib", "8"], 1, "FAT32 needs 34 to", set(), None),
            "output is a folder": (["--image", IMAGE, "--output", self.stick.parent], 1,
                                   f"--output {self.stick.parent} is a folder: give the stick image's file name",
                                   {"stick.img"}, None),
            "output is the image": (["--image", self.stick, "--output", self.stick], 1,
                                    f"--output {stick} is the --image itself", {"stick.img"}, None),
            "copy fails": (["--image", "HttpsTest.efi"], 1,
                           f"cannot copy HttpsTest.efi onto {stick}: mcopy: no room left in {stick}", set(), failing),
            "name with a drive letter": (["--image", "a:b.efi"], 0, "boot file", {"stick.img"}, None),
            "name like an option": (["--image", "./-n.efi"], 0, "boot file", {"stick.img"}, None),
        }
        for name, (arguments, status, message, left, path_first) in cases.items():
            with self.subTest(name):
                self.stick.parent.mkdir(exist_ok=True)
                self.stick.write_bytes(b"the stick of an earlier run")
                if "--output" not in arguments:
                    arguments = [*arguments, "--output", self.stick]
                env = dict(os.environ, PATH=f"{path_first}:{os.environ['PATH']}") if path_first else None
                result = subprocess.run([sys.executable, str(MAKE_STICK), *map(str, arguments)],
                                        capture_output=True, text=True, cwd=self.dir, env=env)
                output = " ".join((result.stdout + result.stderr).split())
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, output)
                self.assertNotIn("Traceback", output)
                self.assertEqual({p.name for p in self.stick.parent.iterdir()}, left)
                if status == 0:
                    copy = mtools("mtype", "-i", stick, "::/EFI/BOOT/BOOTX64.EFI")
                    self.assertEqual(copy.stdout, IMAGE.read_bytes())
                shutil.rmtree(self.stick.parent)


class MakeStickSettingsTest(unittest.TestCase):
    """`make stick` with refused settings leaves no stick image of earlier settings behind."""

    def test_refused_settings_remove_the_old_stick_first(self):
        repo = MAKE_STICK.parents[1]
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "HOST", "SHA256", "UNATTENDED")}
        digest = "a" * 64
        cases = ((["HOST=download.test", f"SHA256={digest}", "UNATTENDED=abc"], "UNATTENDED must be"),
                 (["HOST=https://download.test", f"SHA256={digest}"], "drop the https://"))
        for settings, words in cases:
            with self.subTest(settings=settings), tempfile.TemporaryDirectory() as build:
                old = Path(build) / "stick" / "stick.img"
                old.parent.mkdir()
                old.write_bytes(b"a stick of other settings")
                done = subprocess.run(["make", "-s", "-C", str(repo), "stick", f"BUILD={build}", *settings],
                                      capture_output=True, text=True, timeout=120, env=environment)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(words, " ".join((done.stdout + done.stderr).split()))
                self.assertFalse(old.exists())


def main() -> int:
    def take_image(image: Path) -> None:
        global IMAGE
        IMAGE = image
    return script_main.run_tests_on_image(__doc__, "an EFI image to put on the stick", take_image)


if __name__ == "__main__":
    sys.exit(main())
