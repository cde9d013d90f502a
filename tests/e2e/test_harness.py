"""The harness's firmware generations, without booting: which files each
one's QEMU command line takes, where the RNG device goes, and the clear
error for a generation it does not know."""

import os
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))
import qemu_harness  # noqa: E402

RNG = "virtio-rng-pci"


class CommandLineTest(unittest.TestCase):
    def command(self, **options):
        """The QEMU arguments of a run with these QemuConfig options (one NIC in slot 3)."""
        with tempfile.TemporaryDirectory() as scratch:
            image = Path(scratch) / "app.efi"
            image.write_bytes(b"MZ")
            config = qemu_harness.QemuConfig(
                image=image, work_dir=Path(scratch),
                extra_args=["-netdev", "user,id=n0,restrict=on", "-device", "virtio-net-pci,netdev=n0,addr=0x3"],
                **options)
            run = qemu_harness.QemuRun(config)
            try:
                return run.command("null")
            finally:
                run.close()

    def pflash_code(self, args):
        return next(a for a in args if a.startswith("if=pflash") and "readonly=on" in a)

    def test_each_generation_boots_its_own_files_with_the_rng_device_where_it_needs_one(self):
        fetched = qemu_harness.firmware_2025_dir()
        cases = [
            ("2022.11", {"firmware": "2022.11"}, "/usr/share/OVMF/OVMF_CODE_4M.fd", False),
            ("2022.11 secure boot", {"firmware": "2022.11", "secure_boot": True},
             "/usr/share/OVMF/OVMF_CODE_4M.snakeoil.fd", False),
            ("2022.11 with rng", {"firmware": "2022.11", "rng": True}, "/usr/share/OVMF/OVMF_CODE_4M.fd", True),
            ("2025.02", {"firmware": "2025.02"}, f"{fetched}/OVMF_CODE_4M.fd", True),
            ("2025.02 without rng", {"firmware": "2025.02", "rng": False}, f"{fetched}/OVMF_CODE_4M.fd", False),
            ("2025.02 strict NX", {"firmware": "2025.02", "strict_nx": True},
             f"{fetched}/OVMF_CODE_4M.secboot.strictnx.fd", True),
        ]
        for name, options, code, rng in cases:
            with self.subTest(name):
                args = self.command(**options)
                self.assertEqual(self.pflash_code(args), f"if=pflash,format=raw,readonly=on,file={code}")
                self.assertEqual(RNG in args, rng)
                if rng:
                    # Last, after the NIC that asked for its slot: QEMU gives it the next free one.
                    self.assertEqual(args[-2:], ["-device", RNG])
                secure = options.get("secure_boot") or options.get("strict_nx")
                self.assertEqual("q35,smm=on,accel=tcg" in args, bool(secure))

    def test_the_environment_chooses_the_default_generation(self):
        with mock.patch.dict(os.environ, {qemu_harness.FIRMWARE_ENV: "2025.02"}):
            self.assertIn(RNG, self.command())
        with mock.patch.dict(os.environ, {qemu_harness.FIRMWARE_ENV: ""}):
            self.assertNotIn(RNG, self.command())

    def test_an_unknown_generation_or_missing_strict_nx_is_a_clear_error(self):
        for options, words in (({"firmware": "2024.05"}, "unknown firmware generation '2024.05'.*2022.11, 2025.02"),
                               ({"firmware": "2022.11", "strict_nx": True}, "OVMF 2022.11 has no strict-NX code")):
            with self.subTest(options):
                with self.assertRaisesRegex(qemu_harness.HarnessError, words):
                    self.command(**options)

    def test_a_missing_2025_folder_says_how_to_fetch_it(self):
        with mock.patch.dict(os.environ, {qemu_harness.FIRMWARE_2025_DIR_ENV: "/nonexistent/ovmf"}):
            with self.assertRaisesRegex(qemu_harness.HarnessError, "OVMF 2025.02: .* /nonexistent/ovmf .*make deps"):
                self.command(firmware="2025.02")

    def test_each_generation_has_its_own_secure_boot_certificate(self):
        key_2022, cert_2022 = qemu_harness.secure_boot_keys("2022.11")
        key_2025, cert_2025 = qemu_harness.secure_boot_keys("2025.02")
        self.assertEqual(key_2022.read_bytes(), key_2025.read_bytes(), "the same snakeoil key")
        self.assertNotEqual(cert_2022.read_bytes(), cert_2025.read_bytes())


if __name__ == "__main__":
    unittest.main()
