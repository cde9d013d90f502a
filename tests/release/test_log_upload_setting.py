#!/usr/bin/env python3
"""The LOG_UPLOAD build setting: the CMake configuration
(cmake/BuildSettings.cmake) takes an https URL of a folder and writes it,
without its trailing '/', into the generated settings source; it refuses
anything else (another scheme, a query, escapes, '.' or '..' segments, a
bad host, too long) with a message naming the setting; empty means no upload.

    test_log_upload_setting.py
"""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import build_setting  # noqa: E402
import script_main  # noqa: E402

# (value, the URL the image gets, "" for no upload, or None when refused).
CASES = [
    ("", ""),
    ("https://download.test/upload", "https://download.test/upload"),
    ("https://download.test/upload/", "https://download.test/upload"),
    ("https://10.77.0.1:8443/lab/logs_2027", "https://10.77.0.1:8443/lab/logs_2027"),
    ("https://[fd77:9::1]/up", "https://[fd77:9::1]/up"),
    ("http://download.test/upload", None),
    ("https://download.test/up?x=1", None),
    ("https://download.test/up#x", None),
    ("https://download.test/a%2e", None),
    ("https://download.test/a b", None),
    ("https://download.test/../etc", None),
    ("https://download.test/./up", None),
    ("https://-bad-.test/up", None),
    ("https://user@download.test/up", None),
    ("https://download.test/" + "a" * 90, None),
]


class LogUploadSettingTest(unittest.TestCase):
    def test_takes_folder_urls_and_refuses_the_rest(self):
        for value, url in CASES:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as build_dir:
                configured = build_setting.cmake_configure("LOG_UPLOAD", value, Path(build_dir), "download.test")
                if url is None:
                    self.assertNotEqual(configured.returncode, 0, configured.stdout)
                    self.assertIn("HTTPS_TEST_LOG_UPLOAD (LOG_UPLOAD)", " ".join(configured.stderr.split()))
                    continue
                self.assertEqual(configured.returncode, 0, configured.stderr)
                source = build_setting.generated_source(Path(build_dir))
                definition = f'u"{url}"' if url else "NULL"
                self.assertIn(f"CONST CHAR16 *gLogUploadUrl = {definition};\n", source)


if __name__ == "__main__":
    sys.exit(script_main.run_tests(__doc__, lambda parser: None, lambda args: None))
