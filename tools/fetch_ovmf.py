#!/usr/bin/env python3
"""Fetch OVMF 2025.02 (Debian 13's `ovmf` package) beside the system's OVMF.

Debian 12 carries only OVMF 2022.11. The newer firmware is Debian 13's
arch-all `ovmf` package: this tool gives apt a private source list for the
suite `trixie` of the mirror the machine already uses (private lists, cache
and an empty status file), lets apt fetch and verify the package
(`apt-get update`, `apt-get download`), unpacks it with `dpkg-deb -x` and
copies the firmware files and the Secure Boot test key into DEST, following
the package's symbolic links. Nothing is installed: the system's OVMF stays.

A second run with the files in place does nothing. DEST/VERSION names the
package version the files came from.

    fetch_ovmf.py --dest build/firmware/ovmf-2025.02
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Iterable, List, Optional, Tuple

SUITE = "trixie"
PACKAGE = "ovmf"
# The upstream release the package must carry; another one is refused.
RELEASE = "2025.02"
DEFAULT_KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
SOURCES_LIST = Path("/etc/apt/sources.list")
SOURCES_PARTS = Path("/etc/apt/sources.list.d")
OS_RELEASE = Path("/etc/os-release")
VERSION_FILE = "VERSION"

# Files taken from the package: (path inside it, name in DEST).
FILES = (
    ("usr/share/OVMF/OVMF_CODE_4M.fd", "OVMF_CODE_4M.fd"),
    ("usr/share/OVMF/OVMF_VARS_4M.fd", "OVMF_VARS_4M.fd"),
    ("usr/share/OVMF/OVMF_CODE_4M.secboot.fd", "OVMF_CODE_4M.secboot.fd"),
    ("usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd", "OVMF_CODE_4M.secboot.strictnx.fd"),
    ("usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd", "OVMF_CODE_4M.snakeoil.fd"),
    ("usr/share/OVMF/OVMF_VARS_4M.snakeoil.fd", "OVMF_VARS_4M.snakeoil.fd"),
    ("usr/share/ovmf/PkKek-1-snakeoil.key", "PkKek-1-snakeoil.key"),
    ("usr/share/ovmf/PkKek-1-snakeoil.pem", "PkKek-1-snakeoil.pem"),
)


class FetchError(Exception):
    """The firmware could not be fetched; the message says why."""


def present(dest: Path) -> Optional[str]:
    """The package version of a complete earlier fetch into `dest`, else None."""
    version_file = dest / VERSION_FILE
    if not version_file.is_file() or not all((dest / name).is_file() for _, name in FILES):
        return None
    return version_file.read_text().strip() or None


def system_codename(os_release: Path = OS_RELEASE) -> str:
    """The installed Debian release's code name (VERSION_CODENAME)."""
    try:
        text = os_release.read_text()
    except OSError as error:
        raise FetchError(f"cannot read {os_release}: {error.strerror}") from None
    match = re.search(r'^VERSION_CODENAME="?([a-z]+)"?$', text, re.MULTILINE)
    if match is None:
        raise FetchError(f"{os_release} names no VERSION_CODENAME: not a Debian system?")
    return match.group(1)


def one_line_entries(text: str) -> Iterable[Tuple[str, List[str], Optional[str]]]:
    """(URI, suites, signed-by) of each `deb` line of a sources.list."""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        match = re.match(r"^deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)", line)
        if match is None:
            continue
        options, uri, suite = match.groups()
        signed_by = re.search(r"signed-by=(\S+)", options or "")
        yield uri, [suite], signed_by.group(1) if signed_by else None


def deb822_entries(text: str) -> Iterable[Tuple[str, List[str], Optional[str]]]:
    """(URI, suites, signed-by) of each `deb` stanza of a .sources file."""
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        for line in stanza.splitlines():
            match = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
            if match and not line.startswith("#"):
                fields[match.group(1).lower()] = match.group(2).strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        signed_by = fields.get("signed-by")
        for uri in fields.get("uris", "").split():
            yield uri, fields.get("suites", "").split(), signed_by if signed_by and "\n" not in signed_by else None


def system_mirror(codename: str) -> Tuple[str, str]:
    """The URI and keyring of the machine's own Debian archive: the first
    `deb` source that carries the installed release's suite."""
    entries = []
    if SOURCES_LIST.is_file():
        entries += one_line_entries(SOURCES_LIST.read_text(errors="replace"))
    for path in sorted(SOURCES_PARTS.glob("*.list")):
        entries += one_line_entries(path.read_text(errors="replace"))
    for path in sorted(SOURCES_PARTS.glob("*.sources")):
        entries += deb822_entries(path.read_text(errors="replace"))
    for uri, suites, signed_by in entries:
        if codename in suites:
            return uri, signed_by or DEFAULT_KEYRING
    raise FetchError(f"no apt source for the suite {codename} in {SOURCES_LIST} or {SOURCES_PARTS}: "
                     "give the Debian mirror with --mirror URL")


def apt_options(root: Path) -> List[str]:
    """apt's options for the private source list, lists, cache and status under `root`."""
    return ["-o", f"Dir::Etc::SourceList={root / 'sources.list'}",
            "-o", f"Dir::Etc::SourceParts={root / 'sources.list.d'}",
            "-o", f"Dir::State::Lists={root / 'lists'}",
            "-o", f"Dir::Cache={root / 'cache'}",
            "-o", f"Dir::State::status={root / 'status'}"]


def apt(root: Path, *args: str, cwd: Optional[Path] = None, earlier: str = "") -> str:
    """Run apt-get with the private directories and return its complaints;
    a failure becomes a FetchError with them and those of an `earlier` run
    (apt-get update only warns when the mirror cannot be reached)."""
    command = ["apt-get", "-q", *apt_options(root), *args]
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    complaints = "; ".join(line.strip() for line in (result.stdout + result.stderr).splitlines()
                           if line.startswith(("E:", "W:", "Err:")))
    if result.returncode != 0:
        raise FetchError(f"apt-get {' '.join(args)} failed: "
                         + "; ".join(part for part in (earlier, complaints) if part))
    return complaints


def download(root: Path, mirror: str, keyring: str) -> Path:
    """Fetch the package's .deb into `root` through apt; return its path."""
    for directory in ("sources.list.d", "lists/partial", "cache/archives/partial"):
        (root / directory).mkdir(parents=True, exist_ok=True)
    (root / "status").write_text("")
    (root / "sources.list").write_text(f"deb [signed-by={keyring}] {mirror} {SUITE} main\n")
    warnings = apt(root, "update")
    apt(root, "download", PACKAGE, cwd=root, earlier=warnings)
    debs = sorted(root.glob(f"{PACKAGE}_*.deb"))
    if not debs:
        raise FetchError(f"apt-get download {PACKAGE} left no .deb in {root}")
    return debs[-1]


def package_version(deb: Path) -> str:
    """The version field of the .deb; refused unless it is release RELEASE."""
    result = subprocess.run(["dpkg-deb", "--field", str(deb), "Version"], capture_output=True, text=True)
    version = result.stdout.strip()
    if result.returncode != 0 or not version:
        raise FetchError(f"dpkg-deb cannot read {deb.name}: {result.stderr.strip()}")
    if not version.startswith(RELEASE + "-"):
        raise FetchError(f"{SUITE}'s {PACKAGE} is now {version}, not release {RELEASE}: "
                         "the tests are written for that release")
    return version


def unpack(deb: Path, root: Path, dest: Path, version: str) -> None:
    """Extract the .deb and put FILES (links followed) and VERSION into `dest`."""
    tree = root / "tree"
    result = subprocess.run(["dpkg-deb", "-x", str(deb), str(tree)], capture_output=True, text=True)
    if result.returncode != 0:
        raise FetchError(f"dpkg-deb -x {deb.name} failed: {result.stderr.strip()}")
    staging = root / "dest"
    staging.mkdir()
    for inside, name in FILES:
        source = tree / inside
        if not source.is_file():
            raise FetchError(f"{deb.name} has no {inside}")
        shutil.copyfile(source, staging / name)   # follows the package's links, as cp -L
    (staging / VERSION_FILE).write_text(version + "\n")
    if dest.exists():
        shutil.rmtree(dest)
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.move(str(staging), str(dest))


def fetch(dest: Path, mirror: Optional[str]) -> str:
    """Fetch and unpack unless already there; return the package version."""
    version = present(dest)
    if version is not None:
        return version
    uri, keyring = (mirror, DEFAULT_KEYRING) if mirror else system_mirror(system_codename())
    dest.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=".fetch-ovmf-", dir=dest.parent) as scratch:
        root = Path(scratch)
        # apt's download user must reach the partial files it writes.
        os.chmod(root, 0o755)
        deb = download(root, uri, keyring)
        version = package_version(deb)
        unpack(deb, root, dest, version)
    return version


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dest", required=True, type=Path, help="the folder for the firmware files")
    parser.add_argument("--mirror", help="the Debian mirror's URL (default: the one apt already uses)")
    args = parser.parse_args(argv)
    dest = args.dest.resolve()
    already = present(dest)
    try:
        version = fetch(dest, args.mirror)
    except (FetchError, OSError) as error:
        print(f"fetch_ovmf: error: cannot fetch OVMF {RELEASE} (Debian {SUITE}'s {PACKAGE}): {error}",
              file=sys.stderr)
        return 1
    state = "present" if already else "fetched"
    print(f"fetch_ovmf: OVMF {RELEASE} {state} ({PACKAGE} {version}) in {dest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
