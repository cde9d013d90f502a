#!/usr/bin/env python3
"""The TLS_AUDIT build setting: `make efi` (its check-settings step) and the
CMake configuration (cmake/BuildSettings.cmake) take and refuse the same
first ports, CMake also audit ports that take in the download's own port;
a value taken reaches the generated settings source as the first port.

    test_tls_audit_setting.py
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import build_setting  # noqa: E402
import script_main  # noqa: E402

# (value, first port the image gets, or None when both must refuse it).
CASES = [
    ("", 0), ("0", 0), ("1", 1), ("8443", 8443), ("65526", 65526),
    ("65527", None), ("65535", None), ("99999", None), ("-1", None), ("08443", None), ("84a3", None),
    ("8443 8444", None),
]


class TlsAuditSettingTest(unittest.TestCase):
    def test_make_and_cmake_take_and_refuse_the_same_values(self):
        for value, port in CASES:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as build_dir:
                checked = build_setting.make_check("TLS_AUDIT", value)
                configured = build_setting.cmake_configure("TLS_AUDIT", value, Path(build_dir))
                if port is None:
                    self.assertNotEqual(checked.returncode, 0, checked.stdout)
                    self.assertIn("TLS_AUDIT", checked.stderr)
                    self.assertIn("65526", checked.stderr)
                    self.assertNotEqual(configured.returncode, 0, configured.stdout)
                    message = " ".join(configured.stderr.split())
                    self.assertIn("HTTPS_TEST_TLS_AUDIT (TLS_AUDIT)", message)
                    self.assertIn("65526", message)
                else:
                    self.assertEqual(checked.returncode, 0, checked.stderr)
                    self.assertEqual(configured.returncode, 0, configured.stderr)
                    source = build_setting.generated_source(Path(build_dir))
                    self.assertIn(f"UINT32 gTlsAuditFirstPort = {port};\n", source)

    def test_audit_ports_must_leave_out_the_download_port(self):
        for host, value in (("downloads.example.com", "440"), ("10.0.2.100:8450", "8443")):
            with self.subTest(host=host), tempfile.TemporaryDirectory() as build_dir:
                configured = build_setting.cmake_configure("TLS_AUDIT", value, Path(build_dir), host)
                self.assertNotEqual(configured.returncode, 0, configured.stdout)
                self.assertIn("take in the download's port", " ".join(configured.stderr.split()))
        with tempfile.TemporaryDirectory() as build_dir:
            configured = build_setting.cmake_configure("TLS_AUDIT", "8443", Path(build_dir), "10.0.2.100:443")
            self.assertEqual(configured.returncode, 0)


if __name__ == "__main__":
    sys.exit(script_main.run_tests(__doc__, lambda parser: None, lambda args: None))
