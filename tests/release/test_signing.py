#!/usr/bin/env python3
"""The signing step of the build (cmake/SignImage.cmake): the signed image
is still a PE32+ EFI application and sbverify accepts it with the
certificate; a missing or unfit key or certificate stops the step with a
message naming it, and no signed image is left.

    test_signing.py --image HttpsTest.efi
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import script_main  # noqa: E402

SIGN_SCRIPT = Path(__file__).resolve().parents[2] / "cmake" / "SignImage.cmake"
TEST_KEY = Path("/usr/share/ovmf/PkKek-1-snakeoil.key")
TEST_CERT = Path("/usr/share/ovmf/PkKek-1-snakeoil.pem")
TEST_KEY_PASSPHRASE = "snakeoil"

IMAGE: Path = Path()


def openssl(*args: str, cwd: Path) -> None:
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._temp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls._temp.name)
        openssl("pkey", "-in", str(TEST_KEY), "-passin", f"pass:{TEST_KEY_PASSPHRASE}", "-out", "key.pem",
                cwd=cls.dir)
        # A certificate of another key: signing with the pair mixed up.
        openssl("req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=other", "-days", "30",
                "-keyout", "other.key", "-out", "other.pem", cwd=cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls._temp.cleanup()

    def sign(self, key: Path, cert: Path) -> subprocess.CompletedProcess:
        self.output = self.dir / "HttpsTest.signed.efi"
        return subprocess.run(["cmake", f"-DSBSIGN={shutil.which('sbsign')}", f"-DSBVERIFY={shutil.which('sbverify')}",
                               f"-DKEY={key}", f"-DCERT={cert}", f"-DIMAGE={IMAGE}", f"-DOUTPUT={self.output}",
                               "-P", str(SIGN_SCRIPT)], capture_output=True, text=True)

    def test_signed_image_is_an_efi_application_that_sbverify_accepts(self):
        result = self.sign(self.dir / "key.pem", TEST_CERT)
        self.assertEqual(result.returncode, 0, result.stderr)
        kind = subprocess.run(["file", "-b", str(self.output)], capture_output=True, text=True).stdout
        self.assertTrue(kind.startswith("PE32+ executable (EFI application) x86-64"), kind)
        verify = subprocess.run(["sbverify", "--cert", str(TEST_CERT), str(self.output)],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        self.assertIn("Signature verification OK", verify.stdout + verify.stderr)
        # The image itself is clean to sign: no gap the signing tool warns about.
        self.assertNotIn("data remaining", result.stdout + result.stderr)
        unsigned = subprocess.run(["sbverify", "--cert", str(TEST_CERT), str(IMAGE)], capture_output=True)
        self.assertNotEqual(unsigned.returncode, 0)

    def test_unfit_key_or_certificate_stops_with_its_name(self):
        cases = {
            "missing key": (self.dir / "absent.pem", TEST_CERT, "SIGN_KEY '{key}' does not exist"),
            "missing certificate": (self.dir / "key.pem", self.dir / "absent.pem",
                                    "SIGN_CERT '{cert}' does not exist"),
            "key with passphrase": (TEST_KEY, TEST_CERT, "SIGN_KEY '{key}' is protected by a passphrase"),
            "certificate as key": (TEST_CERT, TEST_CERT, "SIGN_KEY '{key}' holds no PEM private key"),
            "key as certificate": (self.dir / "key.pem", self.dir / "key.pem",
                                   "SIGN_CERT '{cert}' holds no PEM certificate"),
            "pair mixed up": (self.dir / "key.pem", self.dir / "other.pem", "SIGN_KEY '{key}' and SIGN_CERT"),
        }
        for name, (key, cert, message) in cases.items():
            with self.subTest(name):
                (self.dir / "HttpsTest.signed.efi").write_bytes(b"signed by an earlier build")
                result = self.sign(key, cert)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message.format(key=key, cert=cert), " ".join(result.stderr.split()))
                self.assertFalse(self.output.exists())
                self.assertEqual(list(self.dir.glob("*.unverified")), [])


def main() -> int:
    def take_image(image: Path) -> None:
        global IMAGE
        IMAGE = image
    return script_main.run_tests_on_image(__doc__, "the unsigned EFI image", take_image)


if __name__ == "__main__":
    sys.exit(main())
