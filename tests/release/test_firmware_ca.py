#!/usr/bin/env python3
"""tools/firmware_ca.py: the CA certificate as the DER file a setup menu
enrols and as the signature list OVMF reads; bad input writes nothing."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import firmware_ca  # noqa: E402

TOOL = [sys.executable, str(TOOLS / "firmware_ca.py")]


def openssl(*args: str, cwd: Path) -> bytes:
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True).stdout


def make_ca(directory: Path, name: str) -> None:
    """A self-signed certificate `name`.pem with its key `name`.key (EC: quick to make)."""
    openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-subj", f"/CN={name}", "-days", "30", "-keyout", f"{name}.key", "-out", f"{name}.pem",
            cwd=directory)


class FirmwareCaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._temp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls._temp.name)
        make_ca(cls.dir, "one")
        make_ca(cls.dir, "two")
        make_ca(cls.dir, "three")
        # The oracle: openssl's own DER form of each certificate.
        cls.der = {name: openssl("x509", "-in", f"{name}.pem", "-outform", "DER", cwd=cls.dir)
                   for name in ("one", "two", "three")}

    @classmethod
    def tearDownClass(cls):
        cls._temp.cleanup()

    def run_tool(self, *args) -> subprocess.CompletedProcess:
        return subprocess.run([*TOOL, *map(str, args)], capture_output=True, text=True, cwd=self.dir)

    def fresh_out_dir(self) -> Path:
        return Path(tempfile.mkdtemp(dir=self.dir))

    def test_one_certificate_gives_der_and_signature_list(self):
        out = self.fresh_out_dir()
        result = self.run_tool(self.dir / "one.pem", "--der", out / "ca.der", "--siglist", out / "ca.esl")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((out / "ca.der").read_bytes(), self.der["one"])
        siglist = (out / "ca.esl").read_bytes()
        # EFI_CERT_X509_GUID in its in-memory byte order, list size, no
        # header, one signature of owner GUID + certificate.
        size = len(self.der["one"])
        self.assertEqual(siglist[:16].hex(), "a159c0a5e494a74a87b5ab155c2bf072")
        self.assertEqual(firmware_ca.LIST_HEADER.unpack_from(siglist)[1:], (28 + 16 + size, 0, 16 + size))
        self.assertEqual(len(siglist), 28 + 16 + size)
        self.assertEqual(firmware_ca.parse_signature_list(siglist), [self.der["one"]])

    def test_chain_file_and_several_files_keep_their_order(self):
        chain = self.dir / "chain.pem"
        chain.write_bytes((self.dir / "two.pem").read_bytes() + (self.dir / "three.pem").read_bytes())
        out = self.fresh_out_dir()
        result = self.run_tool(self.dir / "one.pem", chain, "--der", out / "ca.der", "--siglist", out / "ca.esl")
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = [self.der["one"], self.der["two"], self.der["three"]]
        self.assertEqual(firmware_ca.parse_signature_list((out / "ca.esl").read_bytes()), expected)
        # One certificate per DER file, as setup menus enrol them.
        self.assertEqual(sorted(p.name for p in out.glob("*.der")), ["ca-1.der", "ca-2.der", "ca-3.der"])
        self.assertEqual([(out / f"ca-{n}.der").read_bytes() for n in (1, 2, 3)], expected)

    def test_bad_input_names_the_file_and_writes_nothing(self):
        pem = (self.dir / "one.pem").read_text()
        key = (self.dir / "one.key").read_text()
        body_start = pem.index("\n") + 1
        cases = {
            "empty": ("", "is empty"),
            "blank": ("\n  \n", "is empty"),
            "key": (key, "holds a private key"),
            "cert-and-key": (pem + key, "holds a private key"),
            "text": ("hello, not a certificate\n", "holds no PEM certificate"),
            "request": (openssl("req", "-new", "-key", "one.key", "-subj", "/CN=x", cwd=self.dir).decode(),
                        "block 1 is a CERTIFICATE REQUEST, not a CERTIFICATE"),
            "bad-base64": (pem[:body_start] + "!!" + pem[body_start:], "certificate 1 is damaged"),
            # A shortened certificate: whole base64 groups, broken DER.
            "truncated": (pem[:body_start] + pem[body_start + 64:], "certificate 1 is damaged"),
        }
        cases["der"] = (self.der["one"], "holds a DER certificate; give it in PEM form")
        for name, (content, reason) in cases.items():
            with self.subTest(name):
                bad = self.dir / f"{name}.pem"
                if isinstance(content, bytes):
                    bad.write_bytes(content)
                else:
                    bad.write_text(content)
                out = self.fresh_out_dir()
                # The good certificate first: nothing is written for it either.
                result = self.run_tool(self.dir / "one.pem", bad, "--der", out / "ca.der",
                                       "--siglist", out / "ca.esl")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{bad}: {reason}", result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(list(out.iterdir()), [])

    def test_missing_file_and_missing_output_are_clear_errors(self):
        out = self.fresh_out_dir()
        result = self.run_tool(self.dir / "absent.pem", "--siglist", out / "ca.esl")
        self.assertEqual(result.returncode, 1)
        self.assertIn("absent.pem: cannot read: No such file or directory", result.stderr)
        self.assertEqual(list(out.iterdir()), [])
        result = self.run_tool(self.dir / "one.pem")
        self.assertEqual(result.returncode, 2)
        self.assertIn("nothing to write", result.stderr)


if __name__ == "__main__":
    unittest.main()
