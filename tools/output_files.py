"""The files the release tools write (firmware_ca.py, make_stick.py,
efi_release_image.py): every output is checked before any is written, is
made under a temporary name in its own folder and renamed into place when
complete, and gets the mode of any file the user makes (0666 less the
umask, not mkstemp's 0600), since it is copied to a stick or enrolled by
hand. A message names the user's path, never the temporary one.
"""

import contextlib
import os
import shutil
import tempfile
from pathlib import Path
from typing import Iterator, Sequence


class OutputError(Exception):
    """An output that cannot be written; the message names it."""


def check_outputs(outputs: Sequence[Path], inputs: Sequence[Path] = ()) -> None:
    """Raise OutputError for the first output that cannot be written: a
    folder, one whose folder is missing, no folder or not writable, one
    given twice, or one of the inputs."""
    seen = {}
    taken = {os.path.realpath(path) for path in inputs}
    for path in outputs:
        real = os.path.realpath(path)
        folder = Path(path).parent
        if Path(path).is_dir():
            raise OutputError(f"{path} is a folder: give a file name")
        if not folder.exists():
            raise OutputError(f"{path}: the folder {folder} does not exist")
        if not folder.is_dir():
            raise OutputError(f"{path}: {folder} is not a folder")
        if not os.access(folder, os.W_OK | os.X_OK):
            raise OutputError(f"{path}: the folder {folder} is not writable")
        if real in taken:
            raise OutputError(f"{path} is also an input: give another output file")
        if real in seen:
            also = f" (also as {seen[real]})" if str(seen[real]) != str(path) else ""
            raise OutputError(f"{path} is named twice as an output{also}: give each output its own file")
        seen[real] = path


def remove_old(path: Path) -> None:
    """Remove what an earlier run wrote at `path`, so a failed run leaves
    nothing that could be taken for a new output; a folder is left alone."""
    if Path(path).is_dir():
        return
    try:
        Path(path).unlink(missing_ok=True)
    except OSError as error:
        raise OutputError(f"cannot remove the old {path}: {error.strerror}") from None


@contextlib.contextmanager
def staged(path: Path) -> Iterator[Path]:
    """A temporary file name in `path`'s folder to write the output to (no
    file there yet, so whatever creates it gives it the usual mode, unlike
    mkstemp's 0600); renamed to `path` when the block ends, removed when it
    fails. OSError comes out as OutputError naming `path`."""
    path = Path(path)
    try:
        folder = Path(tempfile.mkdtemp(prefix=f".{path.name}.", dir=path.parent))
    except OSError as error:
        raise OutputError(f"cannot write {path}: {error.strerror}") from None
    try:
        temporary = folder / path.name
        yield temporary
        os.replace(temporary, path)
    except OSError as error:
        raise OutputError(f"cannot write {path}: {error.strerror}") from None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def write_file(path: Path, data: bytes) -> None:
    """Write `data` to `path` through `staged`."""
    with staged(path) as temporary:
        temporary.write_bytes(data)
