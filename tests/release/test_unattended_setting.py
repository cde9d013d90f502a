#!/usr/bin/env python3
"""The UNATTENDED build setting: `make efi` (its check-settings step) and
the CMake configuration (cmake/BuildSettings.cmake) take and refuse the same
values, with a message naming the setting and the range, and a value taken
reaches the generated settings source as the number of seconds.

    test_unattended_setting.py
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import build_setting  # noqa: E402
import script_main  # noqa: E402

# (value, seconds the image gets, or None when the build must refuse it).
# make itself drops blanks before a value, so " 5" is 5 there.
CASES = [
    ("", 0), ("0", 0), ("1", 1), ("30", 30), ("3600", 3600),
    ("abc", None), ("-5", None), ("+5", None), ("1.5", None), ("0030", None), ("30s", None),
    ("3601", None), ("99999", None), ("99999999999999999999", None),
]


class UnattendedSettingTest(unittest.TestCase):
    def test_make_and_cmake_take_and_refuse_the_same_values(self):
        for value, seconds in CASES:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as build_dir:
                checked = build_setting.make_check("UNATTENDED", value)
                configured = build_setting.cmake_configure("UNATTENDED", value, Path(build_dir))
                if seconds is None:
                    self.assertNotEqual(checked.returncode, 0, checked.stdout)
                    self.assertIn("UNATTENDED", checked.stderr)
                    self.assertIn(value, checked.stderr)
                    self.assertIn("3600", checked.stderr)
                    self.assertNotEqual(configured.returncode, 0, configured.stdout)
                    message = " ".join(configured.stderr.split())
                    self.assertIn("HTTPS_TEST_UNATTENDED (UNATTENDED)", message)
                    self.assertIn(value, message)
                    self.assertIn("3600", message)
                else:
                    self.assertEqual(checked.returncode, 0, checked.stderr)
                    self.assertEqual(configured.returncode, 0, configured.stderr)
                    source = build_setting.generated_source(Path(build_dir))
                    self.assertIn(f"UINT32 gUnattendedWaitSeconds = {seconds};\n", source)


if __name__ == "__main__":
    sys.exit(script_main.run_tests(__doc__, lambda parser: None, lambda args: None))
