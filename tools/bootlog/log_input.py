"""A boot.log file's lines, with what is wrong with the file said plainly.

The application writes one byte per character and ends every line with a
line feed.  What else a file may hold is named: not a regular file (a FIFO
would block the reader), NUL bytes at its end (a stick whose file grew
before a reset stopped the write), UTF-16 text or CR-only line ends (a file
saved again by an editor).
"""

import errno
import os
import stat

from . import model

_KINDS = [(stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO (named pipe)"),
          (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
          (stat.S_ISSOCK, "a socket")]
UTF16_BOMS = (b"\xff\xfe", b"\xfe\xff")


def _kind(mode):
    for test, name in _KINDS:
        if test(mode):
            return name
    return "not a regular file"


def read_bytes(path, problems):
    """The file's bytes, or None with a fatal problem; never waits on a FIFO or device."""
    def refuse(text):
        problems.append(model.Problem(path, 0, text, fatal=True))

    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as error:
        refuse(f"cannot read: {error.strerror or error}")
        return None
    try:
        mode = os.fstat(descriptor).st_mode
        if not stat.S_ISREG(mode):
            refuse(f"not a regular file ({_kind(mode)}): not read")
            return None
        with os.fdopen(descriptor, "rb", closefd=False) as handle:
            return handle.read()
    except OSError as error:
        refuse(f"cannot read: {error.strerror or errno.errorcode.get(error.errno, error)}")
        return None
    finally:
        os.close(descriptor)


def _looks_utf16(content):
    """A UTF-16 text: a byte-order mark, or a NUL in every other byte of the start."""
    if content.startswith(UTF16_BOMS):
        return True
    sample = content[:200]
    if len(sample) < 4:
        return False
    evens, odds = sample[0::2], sample[1::2]
    return odds.count(0) > 0.9 * len(odds) or evens.count(0) > 0.9 * len(evens)


def _decode(path, content, problems):
    """The text of `content`, or None with a fatal problem."""
    def note(text, fatal=False):
        problems.append(model.Problem(path, 0, text, fatal=fatal))

    # Judged on what precedes NUL bytes at the end: a few bytes before a
    # cluster of NULs are not UTF-16.
    if _looks_utf16(content.rstrip(b"\0")):
        big_endian = content.startswith(b"\xfe\xff") or (not content.startswith(b"\xff\xfe") and content[0] == 0)
        try:
            text = content.decode("utf-16-be" if big_endian else "utf-16-le").lstrip("\ufeff")
        except UnicodeDecodeError:
            note("UTF-16 text that does not decode: not read", fatal=True)
            return None
        note("UTF-16 text, not the one byte per character the application writes (saved again by an "
             "editor?); read as UTF-16")
        return text
    stripped = content.rstrip(b"\0")
    if b"\0" in stripped:
        note("not a boot.log: binary data (NUL bytes amid the text)", fatal=True)
        return None
    if len(stripped) < len(content):
        nuls = len(content) - len(stripped)
        note(f"ends in {nuls:,} NUL byte{'s' if nuls != 1 else ''} (a write cut off by a reset?): "
             f"the lines before them are reported")
    # One byte per character, as the application writes them.
    return stripped.decode("latin-1")


def read_lines(path, problems):
    """The lines of the log at `path` (without line ends), or None when it cannot be reported."""
    content = read_bytes(path, problems)
    if content is None:
        return None
    if not content:
        problems.append(model.Problem(path, 0, "empty file: no run to report", fatal=True))
        return None
    text = _decode(path, content, problems)
    if text is None:
        return None
    if "\n" not in text and "\r" in text:
        problems.append(model.Problem(path, 0, "CR-only line ends (not the line feeds the application "
                                               "writes: saved again by an editor?); read with CR as the line end"))
        text = text.replace("\r", "\n")
    elif "\r\n" in text:
        # CR LF line ends (saved again on another system): the lines without the CR.
        text = text.replace("\r\n", "\n")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    elif lines:
        problems.append(model.Problem(path, len(lines), "the last line is cut off (no line feed)"))
    if not lines:
        problems.append(model.Problem(path, 0, "only NUL bytes: no run to report", fatal=True))
        return None
    return lines
