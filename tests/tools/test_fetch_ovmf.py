"""tools/fetch_ovmf.py without the network: which apt source it takes for
the mirror, when an earlier fetch counts as done, and its clear error when
the mirror cannot be reached (a local port nothing listens on)."""

import io
import socket
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import fetch_ovmf  # noqa: E402

DEB822 = """\
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
"""


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class MirrorTest(unittest.TestCase):
    def mirror(self, list_text: str = "", parts: dict = None, codename: str = "bookworm"):
        """system_mirror over a sources.list and sources.list.d made of the texts."""
        with tempfile.TemporaryDirectory() as scratch:
            root = Path(scratch)
            (root / "sources.list").write_text(list_text)
            (root / "parts").mkdir()
            for name, text in (parts or {}).items():
                (root / "parts" / name).write_text(text)
            with mock.patch.object(fetch_ovmf, "SOURCES_LIST", root / "sources.list"), \
                    mock.patch.object(fetch_ovmf, "SOURCES_PARTS", root / "parts"):
                return fetch_ovmf.system_mirror(codename)

    def test_the_source_of_the_installed_release_is_taken(self):
        cases = [
            ("deb822 file", "", {"debian.sources": DEB822},
             ("http://deb.debian.org/debian", "/usr/share/keyrings/debian-archive-keyring.gpg")),
            ("one-line, security first", "deb http://sec.example/debian-security bookworm-security main\n"
             "deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main\n", {},
             ("http://mirror.example/debian", "/k.gpg")),
            ("commented line skipped", "# deb http://old.example/debian bookworm main\n"
             "deb http://mirror.example/debian bookworm main contrib\n", {},
             ("http://mirror.example/debian", fetch_ovmf.DEFAULT_KEYRING)),
            ("disabled stanza skipped", "", {"a.sources": "Types: deb\nURIs: http://off.example/debian\n"
                                                          "Suites: bookworm\nEnabled: no\n",
                                             "b.sources": DEB822},
             ("http://deb.debian.org/debian", "/usr/share/keyrings/debian-archive-keyring.gpg")),
        ]
        for name, list_text, parts, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.mirror(list_text, parts), expected)

    def test_no_source_for_the_release_says_so(self):
        with self.assertRaisesRegex(fetch_ovmf.FetchError, "no apt source for the suite bullseye.*--mirror"):
            self.mirror("deb-src http://mirror.example/debian bookworm main\n", {"x.sources": DEB822},
                        codename="bullseye")


class PresentTest(unittest.TestCase):
    def test_a_fetch_counts_only_when_every_file_and_the_version_are_there(self):
        with tempfile.TemporaryDirectory() as scratch:
            dest = Path(scratch)
            for _, name in fetch_ovmf.FILES:
                (dest / name).write_bytes(b"x")
            self.assertIsNone(fetch_ovmf.present(dest), "no VERSION yet: an interrupted fetch")
            (dest / fetch_ovmf.VERSION_FILE).write_text("2025.02-8+deb13u1\n")
            self.assertEqual(fetch_ovmf.present(dest), "2025.02-8+deb13u1")
            (dest / fetch_ovmf.FILES[-1][1]).unlink()
            self.assertIsNone(fetch_ovmf.present(dest))


class UnreachableMirrorTest(unittest.TestCase):
    def test_one_clear_line_and_status_1(self):
        with tempfile.TemporaryDirectory() as scratch:
            err, out = io.StringIO(), io.StringIO()
            with redirect_stderr(err), redirect_stdout(out):
                status = fetch_ovmf.main(["--dest", str(Path(scratch) / "fw"),
                                          "--mirror", f"http://127.0.0.1:{free_port()}/debian"])
            self.assertEqual(status, 1)
            self.assertRegex(err.getvalue(), r"^fetch_ovmf: error: cannot fetch OVMF 2025\.02 .*"
                                             r"(Could not connect|Connection refused|Failed to fetch)")
            self.assertNotIn("Traceback", err.getvalue())
            self.assertFalse((Path(scratch) / "fw").exists(), "nothing left behind")


if __name__ == "__main__":
    unittest.main()
