#!/usr/bin/env python3
"""tools/efi_release_image.py: an image is marked NX-compatible only when it
keeps what the flag promises and carries nothing past its last section.

    test_release_image.py [--converted HttpsTest.converted.efi --release HttpsTest.efi]

Small PE32+ images made here show each fault; the build's own images, when
given, show the checksum against objcopy's and the flag on the release image.
"""

import dataclasses
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from typing import List, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
import script_main  # noqa: E402

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import efi_release_image as release  # noqa: E402

CODE = 0x60000020       # code, execute, read
DATA = 0xC0000040       # initialized data, read, write
RODATA = 0x40000040     # initialized data, read
DIR64 = 10

CONVERTED: Optional[Path] = None
RELEASE: Optional[Path] = None


@dataclasses.dataclass
class Fixture:
    """A small image laid out as the build lays out the real one."""
    text_flags: int = CODE
    data_rva: int = 0x3000
    section_alignment: int = 0x1000
    base_relocation_target: int = 0x3000
    rela_target: int = 0x3008
    symbol_count: int = 0
    trailing: bytes = b""
    dynamic_zeros: bool = False
    cut_at: Optional[int] = None     # file length; the sections lie 0x200 apart from 0x400

    def build(self) -> bytes:
        rela = struct.pack("<QQq", self.rela_target, 8, 0x1000)
        dynamic = struct.pack("<qQqQqQqQ", 7, 0x5000, 8, len(rela), 9, 24, 0, 0)
        if self.dynamic_zeros:
            dynamic = bytes(len(dynamic))
        page = self.base_relocation_target & ~0xFFF
        base_relocations = struct.pack("<IIHH", page, 12, DIR64 << 12 | (self.base_relocation_target & 0xFFF), 0)
        sections = [(".text", 0x1000, self.text_flags, b"\xc3" * 64),
                    (".reloc", 0x2000, RODATA, base_relocations),
                    (".data", self.data_rva, DATA, b"\0" * 64),
                    (".dynamic", 0x4000, DATA, dynamic),
                    (".rela", 0x5000, RODATA, rela)]
        return (build_pe(sections, self.section_alignment, self.symbol_count) + self.trailing)[:self.cut_at]


def build_pe(sections: List[tuple], section_alignment: int, symbol_count: int) -> bytes:
    """A PE32+ EFI application with the given (name, rva, flags, content) sections."""
    file_alignment = 0x200
    headers = bytearray(0x400)
    headers[:2] = b"MZ"
    struct.pack_into("<I", headers, 0x3C, 0x40)
    headers[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", headers, 0x44, 0x8664, len(sections), 0,
                     0x10000 if symbol_count else 0, symbol_count, 240, 0x206)
    optional = 0x58
    struct.pack_into("<H", headers, optional, 0x20B)
    struct.pack_into("<II", headers, optional + 32, section_alignment, file_alignment)
    struct.pack_into("<H", headers, optional + 68, 10)            # EFI application
    struct.pack_into("<I", headers, optional + 108, 16)
    struct.pack_into("<II", headers, optional + 112 + 8 * 5, 0x2000, 12)
    body = bytearray()
    for index, (name, rva, flags, content) in enumerate(sections):
        raw = content.ljust(-(-len(content) // file_alignment) * file_alignment, b"\0")
        struct.pack_into("<8sIIII12xI", headers, optional + 240 + 40 * index, name.encode(), len(content), rva,
                         len(raw), len(headers) + len(body), flags)
        body += raw
    return bytes(headers + body)


def dll_characteristics(image: bytes) -> int:
    return struct.unpack_from("<H", image, release.parse_pe(image).optional_header + 70)[0]


class ReleaseImageTest(unittest.TestCase):
    def setUp(self):
        self._temp = tempfile.TemporaryDirectory()
        self.dir = Path(self._temp.name)

    def tearDown(self):
        self._temp.cleanup()

    def run_tool(self, image: Optional[bytes], output: str = "out.efi") -> subprocess.CompletedProcess:
        if image is not None:
            (self.dir / "in.efi").write_bytes(image)
        return subprocess.run([sys.executable, str(TOOLS / "efi_release_image.py"), "in.efi", output],
                              capture_output=True, text=True, cwd=self.dir)

    def test_sound_image_is_marked_and_keeps_its_content(self):
        image = Fixture().build()
        self.assertEqual(dll_characteristics(image), 0)
        result = self.run_tool(image)
        self.assertEqual(result.returncode, 0, result.stderr)
        marked = (self.dir / "out.efi").read_bytes()
        self.assertEqual(dll_characteristics(marked), 0x0100)
        # Only the checksum and the flag's byte differ.
        optional = release.parse_pe(marked).optional_header
        allowed = {optional + 64, optional + 65, optional + 66, optional + 67, optional + 71}
        changed = {i for i in range(len(image)) if image[i] != marked[i]}
        self.assertTrue(changed <= allowed, sorted(changed))
        self.assertEqual(release.pe_checksum(marked, optional + 64),
                         struct.unpack_from("<I", marked, optional + 64)[0])

    def test_runs_as_a_user_makes_them(self):
        """Each run, with an image of an earlier run at out.efi and a folder
        sub: its exit status, a piece of its message, and the files left."""
        # name: (input or None for none, output, exit status, message, files left)
        cases = {
            "writable code": (Fixture(text_flags=CODE | 0x80000000),
                              "section .text is both writable and executable"),
            "section off the page": (Fixture(data_rva=0x3800), "section .data starts at 0x3800, not on a 4 KiB"),
            "small alignment": (Fixture(section_alignment=0x200), "SectionAlignment is 0x200"),
            "fix-up in code": (Fixture(rela_target=0x1010),
                               "RELA relocation at 0x1010 lands in the executable section .text"),
            "base relocation in code": (Fixture(base_relocation_target=0x1020),
                                        "base relocation at 0x1020 lands in the executable section .text"),
            "fix-up outside": (Fixture(rela_target=0x9000), "RELA relocation at 0x9000 lands in no section"),
            "symbols": (Fixture(symbol_count=235), "a COFF symbol table (235 symbols) is left: strip the image "
                        "error: in.efi is not fit for a release image (NX-compatible, signable); out.efi not written"),
            "trailing data": (Fixture(trailing=b"x" * 100), "100 bytes past the last section"),
            # Cut after .data: .dynamic and .rela are gone, and with them the fix-up in code.
            "truncated": (Fixture(rela_target=0x1010, cut_at=0xA00),
                          "section .dynamic runs past the end of the file (to byte 3072, the file has 2560): "
                          "the image is truncated"),
            "truncated in .dynamic": (Fixture(rela_target=0x1010, cut_at=0xA10),
                                      "the RELA relocations cannot be checked: the 64 bytes at 0x4000 in section "
                                      ".dynamic are not in the file (it stores 16 of them)"),
            ".dynamic of zeros": (Fixture(dynamic_zeros=True),
                                  "the RELA relocations cannot be checked: section .dynamic holds no entries"),
        }
        cases = {name: (fixture.build(), "out.efi", 1, finding, {"in.efi"}) for name, (fixture, finding) in cases.items()}
        cases.update({
            "sound image": (Fixture().build(), "out.efi", 0, "", {"in.efi", "out.efi"}),
            "not PE": (b"just text", "out.efi", 1, "in.efi is not a readable PE32+ image: no MZ header "
                       "error: out.efi not written", {"in.efi"}),
            "cut headers": (Fixture().build()[:0x60], "out.efi", 1, "is not a readable PE32+ image", {"in.efi"}),
            "input missing": (None, "out.efi", 1, "cannot read in.efi: No such file or directory", set()),
            "output folder missing": (Fixture().build(), "no/out.efi", 1,
                                      "no/out.efi: the folder no does not exist; nothing written",
                                      {"in.efi", "out.efi"}),
            "output is a folder": (Fixture().build(), "sub", 1, "sub is a folder: give a file name",
                                   {"in.efi", "out.efi"}),
            "output is the input": (Fixture().build(), "in.efi", 1, "in.efi is also an input",
                                    {"in.efi", "out.efi"}),
        })
        for name, (image, output, status, message, left) in cases.items():
            with self.subTest(name):
                for old in self.dir.iterdir():
                    shutil.rmtree(old) if old.is_dir() else old.unlink()
                (self.dir / "out.efi").write_bytes(b"an image of an earlier build")
                (self.dir / "sub").mkdir()
                result = self.run_tool(image, output)
                stderr = " ".join(result.stderr.split())
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, stderr)
                self.assertNotIn("Traceback", stderr)
                self.assertEqual({p.name for p in self.dir.iterdir()} - {"sub"}, left)
                if image is not None:
                    self.assertEqual((self.dir / "in.efi").read_bytes(), image)

    def test_build_images_checksum_matches_objcopy_and_release_is_marked(self):
        if CONVERTED is None or RELEASE is None:
            self.skipTest("no build images given (--converted, --release)")
        converted = CONVERTED.read_bytes()
        checksum_at = release.parse_pe(converted).optional_header + 64
        self.assertEqual(release.pe_checksum(converted, checksum_at),
                         struct.unpack_from("<I", converted, checksum_at)[0])
        dump = subprocess.run(["objdump", "-p", str(RELEASE)], capture_output=True, text=True, check=True).stdout
        self.assertRegex(dump, r"DllCharacteristics\s+00000100")
        self.assertEqual(release.signing_findings(release.parse_pe(RELEASE.read_bytes())), [])


def main() -> int:
    def add(parser):
        parser.add_argument("--converted", type=Path, help="the image as objcopy wrote it")
        parser.add_argument("--release", type=Path, help="the release image made from it")

    def take(args):
        global CONVERTED, RELEASE
        CONVERTED, RELEASE = args.converted, args.release
    return script_main.run_tests(__doc__, add, take)


if __name__ == "__main__":
    sys.exit(main())
