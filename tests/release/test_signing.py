#!/usr/bin/env python3
"""The signing step of the build (cmake/SignImage.cmake): the signed image
is still a PE32+ EFI application and sbverify accepts it with the
certificate; a missing or unfit key or certificate stops the step with a
message naming it, and no signed image is left.

    test_signing.py --image HttpsTest.efi
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import script_main  # noqa: E402

SOURCE = Path(__file__).resolve().parents[2]
SIGN_SCRIPT = SOURCE / "cmake" / "SignImage.cmake"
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
        # A 4096-bit pair whose certificate file is `openssl x509 -text` output:
        # its PEM block starts past the first 4 KiB.
        openssl("req", "-x509", "-new", "-newkey", "rsa:4096", "-nodes", "-subj", "/CN=big", "-days", "30",
                "-keyout", "big.key", "-out", "big.pem", cwd=cls.dir)
        openssl("x509", "-in", "big.pem", "-text", "-out", "big-text.pem", cwd=cls.dir)
        openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-subj", "/CN=ec", "-days", "30", "-keyout", "ec.key", "-out", "ec.pem", cwd=cls.dir)
        test_cert = TEST_CERT.read_text()
        other = (cls.dir / "other.pem").read_text()
        (cls.dir / "chain.pem").write_text(test_cert + other)
        (cls.dir / "chain-reversed.pem").write_text(other + test_cert)
        (cls.dir / "huge.pem").write_text(test_cert + "x" * (2 << 20))
        cls.spaced = cls.dir / "dir with space"
        cls.spaced.mkdir()
        shutil.copyfile(cls.dir / "key.pem", cls.spaced / "key.pem")
        shutil.copyfile(TEST_CERT, cls.spaced / "cert.pem")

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

    def test_signing_runs_as_a_user_makes_them(self):
        """Each run, with a signed image of an earlier build in place: its
        exit status, a piece of its message (a warning only where the row
        names one), and whether a signed image is left."""
        d = self.dir
        cases = {
            "signed": (d / "key.pem", TEST_CERT, 0, "Signed and verified"),
            "paths with spaces": (self.spaced / "key.pem", self.spaced / "cert.pem", 0, "Signed and verified"),
            "certificate after its text, 4096 bits": (d / "big.key", d / "big-text.pem", 0, "Signed and verified"),
            "chain in order": (d / "key.pem", d / "chain.pem", 0, "Signed and verified"),
            "EC key": (d / "ec.key", d / "ec.pem", 0,
                       "warning: SIGN_KEY '{key}' is no RSA key (EC, say): PCs check Secure Boot signatures "
                       "with RSA keys, RSA-2048 in practice"),
            "missing key": (d / "absent.pem", TEST_CERT, 1, "SIGN_KEY '{key}' does not exist"),
            "missing certificate": (d / "key.pem", d / "absent.pem", 1, "SIGN_CERT '{cert}' does not exist"),
            "key with passphrase": (TEST_KEY, TEST_CERT, 1, "SIGN_KEY '{key}' is protected by a passphrase"),
            "certificate as key": (TEST_CERT, TEST_CERT, 1, "SIGN_KEY '{key}' holds no PEM private key"),
            "key as certificate": (d / "key.pem", d / "key.pem", 1, "SIGN_CERT '{cert}' holds no PEM certificate"),
            "huge certificate file": (d / "key.pem", d / "huge.pem", 1,
                                      f"SIGN_CERT '{{cert}}' is {(d / 'huge.pem').stat().st_size} bytes, more "
                                      "than any PEM key or certificate file (1 MiB at most)"),
            "pair mixed up": (d / "key.pem", d / "other.pem", 1,
                              "SIGN_KEY '{key}' and SIGN_CERT '{cert}' do not belong together (the certificate "
                              "is not the key's): give the certificate made for this key"),
            "chain in the wrong order": (d / "key.pem", d / "chain-reversed.pem", 1,
                                         "SIGN_KEY '{key}' does not belong to the first of the 2 certificates in "
                                         "SIGN_CERT '{cert}', and sbsign signs with the first: put the "
                                         "certificate of SIGN_KEY first"),
        }
        for name, (key, cert, status, message) in cases.items():
            with self.subTest(name):
                (self.dir / "HttpsTest.signed.efi").write_bytes(b"signed by an earlier build")
                result = self.sign(key, cert)
                output = " ".join((result.stdout + result.stderr).split())
                self.assertEqual(result.returncode, status, output)
                self.assertIn(message.format(key=key, cert=cert), output)
                self.assertEqual("warning:" in output, "warning:" in message, output)
                # sbsign's own "key values mismatch" is translated, not shown.
                self.assertNotIn("X509_check_private_key", output)
                self.assertEqual(self.output.exists(), status == 0)
                self.assertEqual(list(self.dir.glob("*.unverified")), [])

    def test_paths_with_spaces_reach_the_signing_step_whole(self):
        """make efi hands SIGN_KEY/SIGN_CERT to CMake as one absolute path
        each, and the build's signing target passes them on as they are."""
        fake = self.dir / "fake-cmake"
        fake.write_text("#!/usr/bin/env python3\nimport json, os, sys\n"
                        "open(os.environ['FAKE_CMAKE_LOG'], 'a').write(json.dumps(sys.argv[1:]) + '\\n')\n")
        fake.chmod(0o755)
        log = self.dir / "cmake-calls.log"
        log.unlink(missing_ok=True)
        make = subprocess.run(["make", "-s", "-C", str(SOURCE), "efi", "HOST=h", f"SHA256={'a' * 64}",
                               f"SIGN_KEY={self.spaced / 'key.pem'}", "SIGN_CERT=keys dir/cert.pem",
                               f"CMAKE={fake}", f"BUILD={self.dir / 'make-build'}"],
                              capture_output=True, text=True, env=dict(os.environ, FAKE_CMAKE_LOG=str(log)))
        self.assertEqual(make.returncode, 0, make.stderr)
        configure = json.loads(log.read_text().splitlines()[0])
        self.assertIn(f"-DHTTPS_TEST_SIGN_KEY={self.spaced / 'key.pem'}", configure)
        self.assertIn(f"-DHTTPS_TEST_SIGN_CERT={SOURCE / 'keys dir' / 'cert.pem'}", configure)

        # A project of the signing target alone, signing a copy of the image.
        project = self.dir / "project with space"
        project.mkdir(exist_ok=True)
        (project / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.20)\nproject(SigningOnly NONE)\n"
            f'set(HTTPS_TEST_EFI_IMAGE "{IMAGE}")\nadd_custom_target(efi_image)\n'
            f'include("{SOURCE / "cmake" / "Signing.cmake"}")\n')
        build = project / "build"
        for command in (["cmake", "-S", str(project), "-B", str(build), "-G", "Ninja",
                         f"-DHTTPS_TEST_SIGN_KEY={self.spaced / 'key.pem'}",
                         f"-DHTTPS_TEST_SIGN_CERT={self.spaced / 'cert.pem'}"],
                        ["cmake", "--build", str(build)]):
            result = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        verify = subprocess.run(["sbverify", "--cert", str(TEST_CERT), str(build / "HttpsTest.signed.efi")],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)

def main() -> int:
    def take_image(image: Path) -> None:
        global IMAGE
        IMAGE = image
    return script_main.run_tests_on_image(__doc__, "the unsigned EFI image", take_image)


if __name__ == "__main__":
    sys.exit(main())
