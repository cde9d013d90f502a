#!/usr/bin/env python3
"""The IP build setting: `make efi` (its check-settings step) and the CMake
configuration (cmake/BuildSettings.cmake) take and refuse the same values,
HOST included (an image reaches only literals of its own IP version), with
a message naming the setting, and a value taken reaches the generated
settings source as the IP version.

    test_ip_setting.py
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import build_setting  # noqa: E402
import script_main  # noqa: E402

# (IP, HOST, the version the image gets, or the setting the refusal names).
CASES = [
    ("", "downloads.example.com", 4), ("4", "10.0.0.1:8443", 4), ("6", "[fd77:9::1]", 6),
    ("6", "[fd77:9::1]:8443", 6), ("6", "download.test", 6),
    ("5", "download.test", "IP"), ("v6", "download.test", "IP"), ("66", "download.test", "IP"),
    ("6", "10.0.0.1", "HOST"), ("6", "10.0.0.1:443", "HOST"), ("", "[fd77:9::1]", "HOST"),
    ("4", "[fd77:9::1]:8443", "HOST"),
]


class IpSettingTest(unittest.TestCase):
    def test_make_and_cmake_take_and_refuse_the_same_values(self):
        for ip, host, expected in CASES:
            with self.subTest(ip=ip, host=host), tempfile.TemporaryDirectory() as build_dir:
                checked = build_setting.make_check("IP", ip, host)
                configured = build_setting.cmake_configure("IP", ip, Path(build_dir), host)
                if isinstance(expected, str):
                    self.assertNotEqual(checked.returncode, 0, checked.stdout)
                    self.assertIn(f"{expected} ", checked.stderr)
                    self.assertNotEqual(configured.returncode, 0, configured.stdout)
                    message = " ".join(configured.stderr.split())
                    self.assertIn(f"HTTPS_TEST_{expected} ({expected})", message)
                else:
                    self.assertEqual(checked.returncode, 0, checked.stderr)
                    self.assertEqual(configured.returncode, 0, configured.stderr)
                    source = build_setting.generated_source(Path(build_dir))
                    self.assertIn(f"UINT32 gIpVersion = {expected};\n", source)


if __name__ == "__main__":
    sys.exit(script_main.run_tests(__doc__, lambda parser: None, lambda args: None))
