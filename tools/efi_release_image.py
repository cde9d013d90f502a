#!/usr/bin/env python3
"""Make the release EFI image: mark it NX-compatible after checking that it
keeps what the mark promises.

    efi_release_image.py CONVERTED.efi RELEASE.efi

Firmware that maps images W^X (code read-only and executable, data writable
and never executable) honours DllCharacteristics NX_COMPAT (0x0100); newer
signing policies ask for it. An image may carry the mark only when
  * every section starts on a 4 KiB boundary (the page the firmware maps),
  * no section is both writable and executable,
  * no run-time relocation lands in an executable section: neither the PE
    base relocations nor the ELF-style RELA fix-ups that the image's own
    start-up code applies from the .dynamic section (writing there would
    fault once code pages are read-only),
and a signable image carries nothing past its last section (a symbol table
there makes signing tools warn about the gap), and is whole: a section
that runs past the end of the file, or relocations that cannot be read,
are findings too, never checks skipped. Any failure prints one line per
finding, leaves no RELEASE.efi (an older one goes) and exits with status 1;
so does an input that is no PE32+ image or an output that cannot be
written (a folder, a missing folder, the input itself). On success
RELEASE.efi is CONVERTED.efi with the flag set and the checksum refreshed.
"""

import argparse
import dataclasses
import struct
import sys
from pathlib import Path
from typing import List, Optional, Tuple

import output_files

PAGE_SIZE = 4096
DLL_NX_COMPAT = 0x0100
SCN_CNT_CODE = 0x00000020
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
PE32_PLUS_MAGIC = 0x20B
BASE_RELOCATION_DIRECTORY = 5
BASE_RELOCATION_ABSOLUTE = 0     # padding entry, fixes nothing
DT_NULL, DT_RELA, DT_RELASZ, DT_RELAENT = 0, 7, 8, 9
RELA_ENTRY = struct.Struct("<QQq")

# Offsets in the optional header (PE32+).
OPT_CHECKSUM = 64
OPT_DLL_CHARACTERISTICS = 70
OPT_SECTION_ALIGNMENT = 32
OPT_DATA_DIRECTORIES = 112


class ImageError(Exception):
    """The file is no PE32+ image this tool can read."""


@dataclasses.dataclass
class Section:
    name: str
    virtual_address: int
    virtual_size: int
    raw_size: int
    raw_offset: int
    characteristics: int

    @property
    def executable(self) -> bool:
        return bool(self.characteristics & (SCN_MEM_EXECUTE | SCN_CNT_CODE))

    @property
    def writable(self) -> bool:
        return bool(self.characteristics & SCN_MEM_WRITE)

    def holds(self, rva: int, size: int = 1) -> bool:
        return self.virtual_address <= rva and rva + size <= self.virtual_address + self.virtual_size


@dataclasses.dataclass
class PeImage:
    data: bytearray
    optional_header: int          # file offset of the optional header
    symbol_table: int             # PointerToSymbolTable
    symbol_count: int
    section_alignment: int
    sections: List[Section]

    def section_at(self, rva: int, size: int = 1):
        return next((s for s in self.sections if s.holds(rva, size)), None)

    def read(self, rva: int, size: int) -> bytes:
        """`size` bytes at `rva`, as stored in the file. Bytes that are not
        stored (past a section's raw data, or past the end of a truncated
        file) are an ImageError: read as zeros they would hide what the
        checks look for."""
        section = self.section_at(rva, size)
        if section is None:
            raise ImageError(f"RVA {rva:#x}+{size} lies in no section")
        start = rva - section.virtual_address
        stored = self.data[section.raw_offset:section.raw_offset + section.raw_size]
        if start + size > len(stored):
            raise ImageError(f"the {size} bytes at {rva:#x} in section {section.name} are not in the file "
                             f"(it stores {max(len(stored) - start, 0)} of them)")
        return bytes(stored[start:start + size])

    def directory(self, index: int):
        rva, size = struct.unpack_from("<II", self.data, self.optional_header + OPT_DATA_DIRECTORIES + 8 * index)
        return rva, size


def parse_pe(data: bytes) -> PeImage:
    """The headers and section table of a PE32+ image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise ImageError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ImageError("no PE signature")
    section_count, = struct.unpack_from("<H", data, pe + 6)
    symbol_table, symbol_count = struct.unpack_from("<II", data, pe + 12)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != PE32_PLUS_MAGIC:
        raise ImageError("not PE32+")
    sections = []
    table = optional + optional_size
    for index in range(section_count):
        fields = struct.unpack_from("<8sIIII12xI", data, table + 40 * index)
        name = fields[0].rstrip(b"\0").decode("latin-1")
        sections.append(Section(name, fields[2], fields[1], fields[3], fields[4], fields[5]))
    alignment, = struct.unpack_from("<I", data, optional + OPT_SECTION_ALIGNMENT)
    return PeImage(bytearray(data), optional, symbol_table, symbol_count, alignment, sections)


def base_relocation_targets(image: PeImage) -> List[int]:
    """RVAs the firmware's loader patches (PE base relocations)."""
    rva, size = image.directory(BASE_RELOCATION_DIRECTORY)
    blocks = image.read(rva, size) if size else b""
    targets, offset = [], 0
    while offset + 8 <= len(blocks):
        page, block_size = struct.unpack_from("<II", blocks, offset)
        if block_size < 8:
            raise ImageError(f"base relocation block at {rva + offset:#x} has size {block_size}")
        for entry_offset in range(offset + 8, min(offset + block_size, len(blocks)) - 1, 2):
            entry, = struct.unpack_from("<H", blocks, entry_offset)
            if entry >> 12 != BASE_RELOCATION_ABSOLUTE:
                targets.append(page + (entry & 0xFFF))
        offset += block_size
    return targets


def rela_targets(image: PeImage) -> List[int]:
    """RVAs the start-up code patches (RELA entries named by .dynamic)."""
    dynamic = next((s for s in image.sections if s.name == ".dynamic"), None)
    if dynamic is None:
        return []
    table = image.read(dynamic.virtual_address, dynamic.virtual_size)
    entries = {}
    for offset in range(0, len(table) - 15, 16):
        tag, value = struct.unpack_from("<qQ", table, offset)
        if tag == DT_NULL:
            break
        entries[tag] = value
    if not entries:
        # A linked shared object always has entries: zeros here are damage.
        raise ImageError("section .dynamic holds no entries (it reads as zeros)")
    if DT_RELA not in entries:
        return []
    entry_size = entries.get(DT_RELAENT, RELA_ENTRY.size)
    if entry_size < RELA_ENTRY.size:
        raise ImageError(f"DT_RELAENT {entry_size} is smaller than a RELA entry")
    relocations = image.read(entries[DT_RELA], entries.get(DT_RELASZ, 0))
    return [RELA_ENTRY.unpack_from(relocations, offset)[0]
            for offset in range(0, len(relocations) - entry_size + 1, entry_size)]


def nx_findings(image: PeImage) -> List[str]:
    """What keeps the image from being NX-compatible; empty when nothing does."""
    findings = []
    if image.section_alignment % PAGE_SIZE:
        findings.append(f"SectionAlignment is {image.section_alignment:#x}, not a multiple of 4 KiB")
    for section in image.sections:
        if section.virtual_address % PAGE_SIZE:
            findings.append(f"section {section.name} starts at {section.virtual_address:#x}, "
                            "not on a 4 KiB boundary")
        if section.writable and section.executable:
            findings.append(f"section {section.name} is both writable and executable")
    for kind, read_targets in (("base relocation", base_relocation_targets), ("RELA relocation", rela_targets)):
        try:
            targets = read_targets(image)
        except ImageError as error:
            findings.append(f"the {kind}s cannot be checked: {error}")
            continue
        for target in targets:
            section = image.section_at(target, 8)
            if section is None:
                findings.append(f"{kind} at {target:#x} lands in no section")
            elif section.executable:
                findings.append(f"{kind} at {target:#x} lands in the executable section {section.name}")
    return findings


def truncation_findings(image: PeImage) -> List[str]:
    """Sections whose stored data runs past the end of the file."""
    return [f"section {s.name} runs past the end of the file (to byte {s.raw_offset + s.raw_size}, "
            f"the file has {len(image.data)}): the image is truncated"
            for s in image.sections if s.raw_size and s.raw_offset + s.raw_size > len(image.data)]


def signing_findings(image: PeImage) -> List[str]:
    """What a signing tool would complain about: data past the last section."""
    findings = []
    if image.symbol_table or image.symbol_count:
        findings.append(f"a COFF symbol table ({image.symbol_count} symbols) is left: strip the image")
    end = max((s.raw_offset + s.raw_size for s in image.sections if s.raw_size), default=0)
    if len(image.data) > end:
        findings.append(f"{len(image.data) - end} bytes past the last section")
    return findings


def pe_checksum(data: bytes, checksum_offset: int) -> int:
    """The PE image checksum: 16-bit one's-complement-style sum of the file
    with the CheckSum field taken as zero, plus the file length."""
    padded = bytes(data[:checksum_offset]) + b"\0\0\0\0" + bytes(data[checksum_offset + 4:])
    if len(padded) % 2:
        padded += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data)


def mark_nx_compatible(image: PeImage) -> bytes:
    """The image bytes with NX_COMPAT set and the checksum refreshed."""
    data = image.data
    flags_at = image.optional_header + OPT_DLL_CHARACTERISTICS
    flags, = struct.unpack_from("<H", data, flags_at)
    struct.pack_into("<H", data, flags_at, flags | DLL_NX_COMPAT)
    checksum_at = image.optional_header + OPT_CHECKSUM
    struct.pack_into("<I", data, checksum_at, pe_checksum(data, checksum_at))
    return bytes(data)


def check_image(path: Path) -> Tuple[Optional[PeImage], List[str]]:
    """The image at `path` and what keeps it from being released, one line
    each naming `path`; no image when it cannot be read at all."""
    try:
        image = parse_pe(path.read_bytes())
        findings = truncation_findings(image) + nx_findings(image) + signing_findings(image)
    except OSError as error:
        return None, [f"cannot read {path}: {error.strerror}"]
    except (ImageError, struct.error) as error:
        return None, [f"{path} is not a readable PE32+ image: {error}"]
    return image, [f"{path}: {finding}" for finding in findings]


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Check an EFI image for NX compatibility and mark it so.")
    parser.add_argument("converted", type=Path, help="the image as converted from the linked object")
    parser.add_argument("release", type=Path, help="where the checked, NX-marked image goes")
    args = parser.parse_args(argv)
    try:
        output_files.check_outputs([args.release], [args.converted])
        image, problems = check_image(args.converted)
        if not problems:
            output_files.write_file(args.release, mark_nx_compatible(image))
            return 0
        # Whatever an earlier run wrote goes: it could be taken for this one.
        output_files.remove_old(args.release)
    except output_files.OutputError as error:
        print(f"error: {error}; nothing written", file=sys.stderr)
        return 1
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    unfit = f"{args.converted} is not fit for a release image (NX-compatible, signable); " if image else ""
    print(f"error: {unfit}{args.release} not written", file=sys.stderr)
    return 1

if __name__ == "__main__":
    sys.exit(main())
