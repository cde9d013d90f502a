#!/usr/bin/env python3
"""The deterministic test file "testfile1g.dat" served to the application.

The application carries the expected SHA-256 of the file in its image, so the
digest must be known before the build and must be the same on every machine.
The content is therefore a pure function of the size:

    chunk i (i = 0, 1, ...) = SHAKE-256(b"testfile1g.dat/" + i as 8-byte
                              little-endian).digest(1048576)
    file = chunk 0 + chunk 1 + ..., cut to the size

Random-looking bytes make any misplaced or repeated range change the digest.

CLI:
    test_file.py --digest-only [--size N]     print the SHA-256 (64 hex digits)
    test_file.py [--size N] OUT               write OUT, print its SHA-256

Module:
    digest(size) -> str
    ensure_test_file(path, size) -> str   (writes only when missing or stale)
"""

import argparse
import hashlib
import os
import sys
import tempfile

FILE_NAME = "testfile1g.dat"
DEFAULT_SIZE = 32 * 1024 * 1024
CHUNK_SIZE = 1024 * 1024
_SEED = b"testfile1g.dat/"


def iter_chunks(size):
    """Yield the file's content for `size` bytes in chunks of at most 1 MiB."""
    index = 0
    remaining = size
    while remaining > 0:
        chunk = hashlib.shake_256(_SEED + index.to_bytes(8, "little")).digest(CHUNK_SIZE)
        if remaining < CHUNK_SIZE:
            chunk = chunk[:remaining]
        yield chunk
        remaining -= len(chunk)
        index += 1


def digest(size=DEFAULT_SIZE):
    """SHA-256 (lower-case hex) of the test file of `size` bytes, without writing it."""
    hasher = hashlib.sha256()
    for chunk in iter_chunks(size):
        hasher.update(chunk)
    return hasher.hexdigest()


def _stamp_path(path):
    return path + ".sha256"


def _read_stamp(path, size):
    """Digest recorded for an existing file of the right size, or None."""
    try:
        with open(_stamp_path(path)) as stamp:
            recorded_digest, recorded_size = stamp.read().split()
        if int(recorded_size) == size and os.path.getsize(path) == size:
            return recorded_digest
    except (OSError, ValueError):
        pass
    return None


def write_test_file(path, size=DEFAULT_SIZE):
    """Write the test file of `size` bytes to `path` atomically; return its digest."""
    directory = os.path.dirname(os.path.abspath(path))
    os.makedirs(directory, exist_ok=True)
    hasher = hashlib.sha256()
    fd, temp_path = tempfile.mkstemp(prefix=".testfile-", dir=directory)
    try:
        with os.fdopen(fd, "wb") as out:
            for chunk in iter_chunks(size):
                hasher.update(chunk)
                out.write(chunk)
        os.chmod(temp_path, 0o644)
        os.replace(temp_path, path)
    except BaseException:
        os.unlink(temp_path)
        raise
    hex_digest = hasher.hexdigest()
    with open(_stamp_path(path), "w") as stamp:
        stamp.write(f"{hex_digest} {size}\n")
    return hex_digest


def ensure_test_file(path, size=DEFAULT_SIZE):
    """Make sure `path` holds the test file of `size` bytes; return its digest.

    A file written earlier with the same size is reused (its digest is kept
    in a ".sha256" stamp beside it), so several servers can share one file.
    """
    recorded = _read_stamp(path, size)
    if recorded is not None:
        return recorded
    return write_test_file(path, size)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE,
                        help=f"file size in bytes (default {DEFAULT_SIZE})")
    parser.add_argument("--digest-only", action="store_true",
                        help="print the digest without writing a file")
    parser.add_argument("out", nargs="?", help="where to write the file")
    args = parser.parse_args(argv)
    if args.size < 0:
        parser.error("--size must not be negative")
    if args.digest_only:
        print(digest(args.size))
        return 0
    if not args.out:
        parser.error("give OUT or --digest-only")
    print(write_test_file(args.out, args.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
