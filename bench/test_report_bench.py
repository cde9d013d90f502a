#!/usr/bin/env python3
"""The report benchmark's page section, from a small lab (the figures themselves come from `make bench-report`)."""

import contextlib
import io
import json
import re
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import report_bench  # noqa: E402


class ReportBenchTest(unittest.TestCase):
    def test_section_replaces_its_old_self_and_names_every_output(self):
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            page = scratch / "benchmarks.md"
            old = f"{report_bench.BEGIN}\nold figures\n{report_bench.END}"
            page.write_text(f"# Benchmarks\n\nabove\n\n{old}\n\nbelow\n")
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                for _ in range(2):
                    status = report_bench.main(["--work-dir", str(scratch / "work"), "--logs", "12", "--repeats", "1",
                                                "--json", str(scratch / "report.json"), "--page", str(page)])
                    self.assertEqual(status, 0)
            text = page.read_text()
            self.assertTrue(text.startswith("# Benchmarks\n\nabove\n\n" + report_bench.BEGIN))
            self.assertTrue(text.endswith(report_bench.END + "\n\nbelow\n"))
            self.assertEqual(text.count(report_bench.BEGIN), 1)
            self.assertNotIn("old figures", text)
            figures = json.loads((scratch / "report.json").read_text())
            names = ["text (terminal report)", "CSV", "HTML"] + (["JUnit XML"] if figures["junit"] else [])
            self.assertEqual([entry["name"] for entry in figures["outputs"]], names)
            for name in names:
                self.assertRegex(text, rf"\n\| {re.escape(name)} \| \d+\.\d \(")
            self.assertEqual("JUnit XML: not measured" in text, not figures["junit"])
            self.assertGreater(figures["lines"], 12 * 40)

    def test_an_output_that_fails_is_an_error(self):
        with self.assertRaises(report_bench.BenchError):
            report_bench.measure([sys.executable, "-c", "raise SystemExit(3)"])


if __name__ == "__main__":
    unittest.main()
