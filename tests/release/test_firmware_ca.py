#!/usr/bin/env python3
"""tools/firmware_ca.py: the CA certificate as the DER file a setup menu
enrols and as the signature list OVMF reads; bad input writes nothing."""

import base64
import dataclasses
import resource
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from typing import Optional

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


def make_leaf(directory: Path, name: str, ca: str) -> None:
    """A server's certificate `name`.pem signed by `ca`, without CA:TRUE."""
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
            f"/CN={name}", "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=directory)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key", "-days", "30",
            "-out", f"{name}.pem", cwd=directory)


def make_expired(directory: Path, name: str, source: str) -> None:
    """`source`.pem with its notAfter (the second UTCTime) set to 1 January
    2021; the signature no longer fits, which the tool does not check."""
    der = openssl("x509", "-in", f"{source}.pem", "-outform", "DER", cwd=directory)
    not_after = der.index(b"\x17\x0d", der.index(b"\x17\x0d") + 15) + 2
    der = der[:not_after] + b"210101000000Z" + der[not_after + 13:]
    body = base64.encodebytes(der).decode()
    (directory / f"{name}.pem").write_text(f"-----BEGIN CERTIFICATE-----\n{body}-----END CERTIFICATE-----\n")


@dataclasses.dataclass
class Run:
    """One run of the tool: its arguments (OUT: the output folder, REL: the
    same relative to the working folder), exit status, a piece of stderr,
    the files left in OUT with their modes, and the process's umask and
    file size limit (RLIMIT_FSIZE: a disk that fills up)."""
    arguments: list
    status: int
    message: str
    left: dict = dataclasses.field(default_factory=dict)
    umask: int = 0o022
    file_limit: Optional[int] = None


def place(text: str, places: dict) -> str:
    """`text` with each placeholder of `places` replaced by its path."""
    for placeholder, path in places.items():
        text = text.replace(placeholder, path)
    return text


class FirmwareCaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._temp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls._temp.name)
        make_ca(cls.dir, "one")
        make_ca(cls.dir, "two")
        make_ca(cls.dir, "three")
        make_leaf(cls.dir, "leaf", "one")
        make_expired(cls.dir, "expired", "one")
        # The oracle: openssl's own DER form of each certificate.
        cls.der = {name: openssl("x509", "-in", f"{name}.pem", "-outform", "DER", cwd=cls.dir)
                   for name in ("one", "two", "three")}

    @classmethod
    def tearDownClass(cls):
        cls._temp.cleanup()

    def run_tool(self, *args, umask: int = 0o022, file_limit: Optional[int] = None) -> subprocess.CompletedProcess:
        def limit_file_size():
            if file_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        return subprocess.run([*TOOL, *map(str, args)], capture_output=True, text=True, cwd=self.dir,
                              umask=umask, preexec_fn=limit_file_size)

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

    def test_runs_as_a_user_makes_them(self):
        """Each run: its exit status, a piece of its message, and the files
        (with their modes) left in a fresh output folder."""
        pem = (self.dir / "one.pem").read_text()
        key = (self.dir / "one.key").read_text()
        body_start = pem.index("\n") + 1
        bad_inputs = {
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
            "der": (self.der["one"], "holds a DER certificate; give it in PEM form"),
        }
        one, two, leaf, expired = (self.dir / f"{name}.pem" for name in ("one", "two", "leaf", "expired"))
        usual = {"ca.der": 0o644, "ca.esl": 0o644}
        cases = {
            # The good certificate first: nothing is written for it either.
            **{f"input {name}": Run([one, self.dir / f"{name}.pem", "--der", "OUT/ca.der", "--siglist", "OUT/ca.esl"],
                                    1, f"{self.dir / name}.pem: {reason}")
               for name, (_, reason) in bad_inputs.items()},
            "input missing": Run([self.dir / "absent.pem", "--siglist", "OUT/ca.esl"], 1,
                                 "absent.pem: cannot read: No such file or directory"),
            "no output asked for": Run([one], 2, "nothing to write"),
            "signature list's folder missing": Run([one, two, "--der", "OUT/ca.der", "--siglist", "OUT/no/ca.esl"],
                                                   1, "OUT/no/ca.esl: the folder OUT/no does not exist"),
            "same file for both": Run([one, "--der", "OUT/ca", "--siglist", "REL/ca"], 1,
                                      "REL/ca is named twice as an output (also as OUT/ca)"),
            "numbered DER file is the list": Run([one, two, "--der", "OUT/ca.der", "--siglist", "OUT/ca-2.der"],
                                                 1, "OUT/ca-2.der is named twice as an output"),
            "output is the input": Run(["OUT/in.pem", "--der", "OUT/in.pem"], 1, "OUT/in.pem is also an input",
                                       {"in.pem": 0o644}),
            "output is a folder": Run([one, "--siglist", "OUT"], 1, "OUT is a folder: give a file name"),
            # The DER file (371 bytes) fits, the list (415) does not: the DER file goes again.
            "disk full at the second file": Run([one, "--der", "OUT/ca.der", "--siglist", "OUT/ca.esl"], 1,
                                                "cannot write OUT/ca.esl: File too large; nothing written",
                                                file_limit=400),
            "usual mode": Run([one, "--der", "OUT/ca.der", "--siglist", "OUT/ca.esl"], 0, "", usual),
            "umask kept": Run([one, "--der", "OUT/ca.der"], 0, "", {"ca.der": 0o600}, umask=0o077),
            "leaf": Run([leaf, "--siglist", "OUT/ca.esl"], 0, f"firmware_ca: warning: {leaf}: is no CA certificate",
                        {"ca.esl": 0o644}),
            "expired": Run([expired, "--siglist", "OUT/ca.esl"], 0,
                           f"firmware_ca: warning: {expired}: expired on 2021-01-01", {"ca.esl": 0o644}),
            "given twice": Run([one, two, one, "--der", "OUT/ca.der"], 0,
                               f"firmware_ca: warning: {one}: given twice; written once",
                               {"ca-1.der": 0o644, "ca-2.der": 0o644}),
        }
        for name, (content, _) in bad_inputs.items():
            bad = self.dir / f"{name}.pem"
            bad.write_bytes(content) if isinstance(content, bytes) else bad.write_text(content)
        for name, run in cases.items():
            with self.subTest(name):
                out = self.fresh_out_dir()
                if "in.pem" in run.left:
                    (out / "in.pem").write_text(pem)
                    (out / "in.pem").chmod(0o644)
                places = {"OUT": str(out), "REL": str(out.relative_to(self.dir))}
                result = self.run_tool(*(place(str(a), places) for a in run.arguments), umask=run.umask,
                                       file_limit=run.file_limit)
                stderr = " ".join(result.stderr.split())
                self.assertEqual(result.returncode, run.status, result.stderr)
                self.assertIn(place(run.message, places), stderr)
                self.assertNotIn("Traceback", stderr)
                # Messages name the user's files, never a hidden temporary one.
                self.assertNotIn("/.", stderr)
                self.assertEqual({p.name: p.stat().st_mode & 0o777 for p in out.iterdir()}, run.left)
                if name == "given twice":
                    self.assertEqual([(out / f"ca-{n}.der").read_bytes() for n in (1, 2)],
                                     [self.der["one"], self.der["two"]])

if __name__ == "__main__":
    unittest.main()
