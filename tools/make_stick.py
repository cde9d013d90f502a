#!/usr/bin/env python3
"""Write the image of a bootable USB stick for a PC: the EFI application as
the removable-media boot file and the empty log folder beside it.

    make_stick.py --image HttpsTest.efi --output build/stick/stick.img [--size-mib 64]

The result is a plain FAT32 file system without a partition table (UEFI
firmware boots such removable media as they are), holding
\\EFI\\BOOT\\BOOTX64.EFI and the empty folder \\VarnikLog, where the
application writes its trace boot.log. Write it to the whole device, e.g.
`dd if=stick.img of=/dev/sdX bs=4M conv=fsync`; `mdir -i stick.img ::/`
lists it as it is. Made with mkfs.vfat and mtools: no root, no loop device.
An older stick image at the output goes first and the new one is renamed
into place only when complete, so after a failed run there is none.
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

import output_files

BOOT_DIR = "EFI/BOOT"
BOOT_FILE = "EFI/BOOT/BOOTX64.EFI"
LOG_DIR = "VarnikLog"
VOLUME_LABEL = "HTTPSTEST"
DEFAULT_SIZE_MIB = 64
# FAT32 needs at least 65525 clusters: 33 MiB at one 512-byte sector each.
MIN_SIZE_MIB = 34
MAX_SIZE_MIB = 32 * 1024


class StickError(Exception):
    """The stick image cannot be made; the message says why."""


def _tool(name: str) -> str:
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if path is None:
        raise StickError(f"{name} not found: install the Debian packages dosfstools and mtools (make deps)")
    return path


def _run(what: str, *command: str, temporary: Path, output: Path) -> None:
    """Run a dosfstools/mtools command on the stick image being made at
    `temporary`; on failure say `what` failed, naming `output`."""
    # mtools refuses images whose size is no whole number of its assumed
    # tracks unless told not to check.
    result = subprocess.run([_tool(command[0]), *command[1:]], capture_output=True, text=True,
                            env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    if result.returncode != 0:
        detail = (result.stderr.strip() or result.stdout.strip()).replace(str(temporary), str(output))
        raise StickError(f"{what}: {command[0]}: {detail}")


def check_efi_image(image: Path) -> None:
    """Refuse anything that is not an x86-64 PE image, before a stick is made with it."""
    try:
        with open(image, "rb") as handle:
            head = handle.read(4096)
    except OSError as error:
        raise StickError(f"cannot read the EFI image {image}: {error.strerror}") from None
    pe = int.from_bytes(head[0x3C:0x40], "little") if len(head) >= 0x40 else 0
    if head[:2] != b"MZ" or head[pe:pe + 4] != b"PE\0\0" or head[pe + 4:pe + 6] != b"\x64\x86":
        raise StickError(f"{image} is not an x86-64 EFI image (PE32+)")


def make_stick(image: Path, output: Path, size_mib: int = DEFAULT_SIZE_MIB) -> Path:
    """Write the stick image `output` holding `image` as its boot file. An
    older `output` goes first, so a failed run leaves no stick image that
    could be taken for the new one."""
    if output.is_dir():
        raise StickError(f"--output {output} is a folder: give the stick image's file name, "
                         f"e.g. {output / 'stick.img'}")
    if os.path.realpath(output) == os.path.realpath(image):
        raise StickError(f"--output {output} is the --image itself: give the stick image another name")
    output_files.remove_old(output)
    if not MIN_SIZE_MIB <= size_mib <= MAX_SIZE_MIB:
        raise StickError(f"--size-mib {size_mib}: FAT32 needs {MIN_SIZE_MIB} to {MAX_SIZE_MIB} MiB")
    check_efi_image(image)
    try:
        output.parent.mkdir(parents=True, exist_ok=True)
    except OSError as error:
        raise StickError(f"cannot make the folder {output.parent}: {error.strerror}") from None
    output_files.check_outputs([output])
    # Absolute paths: mtools reads "a:..." as a drive and "-..." as an option.
    source = os.path.abspath(image)
    with output_files.staged(output) as temporary:
        made = dict(temporary=temporary, output=output)
        _run(f"cannot make the file system of {output}", "mkfs.vfat", "-F", "32", "-s", "1",
             "-n", VOLUME_LABEL, "-C", str(temporary), str(size_mib * 1024), **made)
        for folder in ("EFI", BOOT_DIR, LOG_DIR):
            _run(f"cannot make the folder {folder} on {output}", "mmd", "-i", str(temporary), f"::/{folder}", **made)
        _run(f"cannot copy {image} onto {output}", "mcopy", "-i", str(temporary), source,
             f"::/{BOOT_FILE}", **made)
    return output


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Write a bootable USB stick image with the EFI application.")
    parser.add_argument("--image", required=True, type=Path, help="the EFI application (signed or not)")
    parser.add_argument("--output", required=True, type=Path, help="the stick image to write")
    parser.add_argument("--size-mib", type=int, default=DEFAULT_SIZE_MIB,
                        help=f"file system size in MiB (default {DEFAULT_SIZE_MIB})")
    args = parser.parse_args(argv)
    try:
        make_stick(args.image, args.output, args.size_mib)
    except (StickError, output_files.OutputError) as error:
        print(f"make_stick: error: {error}", file=sys.stderr)
        return 1
    print(f"Stick image: {args.output} ({args.size_mib} MiB FAT32, no partition table), "
          f"boot file \\{BOOT_FILE.replace('/', chr(92))} from {args.image}, empty \\{LOG_DIR}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
