#!/usr/bin/env python3
"""The report by PC model and BIOS version, on real logs of PCs of two
models (fixtures/identity, QEMU's SMBIOS values; one model with two BIOS
versions): the runs' PCs, the summary's failures by model and BIOS
version, the CSV columns, the JUnit properties, and older logs as
"unknown".  The page's filter by model is in test_report_page.

    python3 -m unittest -v test_report_identity      (from tests/tools)
"""

import csv
import json
import re
import unittest

import junitparser

from report_support import FIXTURES, run_tool, temporary_directory  # noqa: E402
from bootlog import identity, parser  # noqa: E402

IDENTITY = FIXTURES / "identity"
NAMES = ("pc_a_pass", "pc_a_untrusted", "pc_b_no_nic")
OLD_LOG = FIXTURES / "pass.log"


def expected(name):
    """(model, serial, BIOS version) of a fixture run, from the QEMU values it was booted with."""
    values = {}
    for argument in json.loads((IDENTITY / f"{name}.json").read_text())["smbios"]:
        values.update(re.findall(r"(\w+)=([^,]+)", argument))
    return f"{values['manufacturer']} {values['product']}", values["serial"], values["version"]


def log_path(name):
    return IDENTITY / f"{name}.log"


class RunIdentityTest(unittest.TestCase):
    def test_each_run_names_the_pc_it_came_from(self):
        for name in NAMES:
            with self.subTest(name):
                [run] = parser.read_log(str(log_path(name))).runs
                self.assertEqual((identity.pc_model(run), identity.serial(run), identity.bios_version(run)),
                                 expected(name))

    def test_older_logs_and_values_the_firmware_did_not_give_read_unknown(self):
        [old] = parser.read_log(str(OLD_LOG)).runs
        self.assertEqual((identity.pc_model(old), identity.serial(old), identity.bios_version(old)),
                         ("unknown",) * 3)
        directory = temporary_directory(self)
        text = log_path("pc_a_pass").read_text("latin-1")
        cases = [
            # (line replaced, by, the run's model, serial, BIOS version)
            ("System serial number: SN-A1", "System serial number: (none)", ("Lab Maker Lab PC 7", "unknown", "1.0.4")),
            ("System manufacturer: Lab Maker", "System manufacturer: (missing string)",
             ("Lab PC 7", "SN-A1", "1.0.4")),
            ("BIOS version: 1.0.4", "BIOS version: unknown", ("Lab Maker Lab PC 7", "SN-A1", "unknown")),
            # Trailing blanks of a firmware string are no part of it.
            ("BIOS version: 1.0.4", "BIOS version: 1.0.4   ", ("Lab Maker Lab PC 7", "SN-A1", "1.0.4")),
        ]
        for old_line, new_line, wanted in cases:
            with self.subTest(new_line):
                self.assertIn(old_line, text)
                path = directory / "boot.log"
                path.write_text(text.replace(old_line, new_line), "latin-1")
                [run] = parser.read_log(str(path)).runs
                self.assertEqual((identity.pc_model(run), identity.serial(run), identity.bios_version(run)), wanted)

    def test_identity_lines_change_nothing_else_of_the_run(self):
        # The same run without its identity lines reads the same, but for its PC.
        directory = temporary_directory(self)
        for name in NAMES:
            with self.subTest(name):
                text = log_path(name).read_text("latin-1")
                bare = directory / f"{name}.log"
                bare.write_text("".join(line for line in text.splitlines(keepends=True)
                                        if not line.startswith("LogPcIdentity(): ")), "latin-1")
                with_lines, without = parser.read_log(str(log_path(name))), parser.read_log(str(bare))
                self.assertEqual(with_lines.problems, [])
                self.assertEqual(without.problems, [])
                [run], [bare_run] = with_lines.runs, without.runs
                self.assertEqual([(c.outcome, c.cause, len(c.attempts)) for c in run.cycles],
                                 [(c.outcome, c.cause, len(c.attempts)) for c in bare_run.cycles])
                self.assertEqual(bare_run.identity, {})


class SummaryByModelTest(unittest.TestCase):
    def test_failures_by_pc_model_and_bios_version(self):
        logs = [log_path(name) for name in NAMES] + [OLD_LOG]
        result = run_tool(*logs, "--summary")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        start = lines.index("  failures by PC model and BIOS version:")
        model_a, _, _ = expected("pc_a_pass")
        model_b, _, _ = expected("pc_b_no_nic")
        # The most failures first: model B's five, model A's one on its newer
        # BIOS; model A's older BIOS and the old log without any.
        self.assertEqual([re.sub(r"; \d+ failures?: .*", "; failures", line) for line in lines[start + 1:start + 5]], [
            f"    {model_b}, BIOS 2.3: 1 PC, 1 run: 1 failed; failures",
            f"    {model_a}, BIOS 1.1.0: 1 PC, 1 run: 1 cancelled; failures",
            f"    {model_a}, BIOS 1.0.4: 1 PC, 1 run: 1 passed; no failure",
            "    unknown, BIOS unknown: 1 PC, 1 run: 1 passed; no failure",
        ])
        self.assertRegex(lines[start + 1], r"; 5 failures: no network adapter[^;]* x5$")
        self.assertRegex(lines[start + 2], r"; 1 failure: connection or TLS refused: ")
        self.assertTrue(lines[start + 5].startswith("  failing PCs"))

    def test_one_stick_on_two_models_counts_each_run_for_its_own(self):
        directory = temporary_directory(self)
        path = directory / "boot.log"
        path.write_bytes(log_path("pc_a_pass").read_bytes() + log_path("pc_b_no_nic").read_bytes())
        lines = run_tool(path, "--summary").stdout.splitlines()
        start = lines.index("  failures by PC model and BIOS version:")
        model_a, _, _ = expected("pc_a_pass")
        model_b, _, _ = expected("pc_b_no_nic")
        self.assertRegex(lines[start + 1], rf"^    {model_b}, BIOS 2.3: 1 PC, 1 run: 1 failed; 5 failures: ")
        self.assertEqual(lines[start + 2], f"    {model_a}, BIOS 1.0.4: 1 PC, 1 run: 1 passed; no failure")


class OutputsTest(unittest.TestCase):
    def setUp(self):
        self.directory = temporary_directory(self)
        self.both = self.directory / "two-models.log"
        self.both.write_bytes(log_path("pc_a_pass").read_bytes() + log_path("pc_b_no_nic").read_bytes())
        self.logs = [log_path(name) for name in NAMES] + [OLD_LOG, self.both]

    def test_csv_rows_carry_the_runs_model_serial_and_bios_version(self):
        path = self.directory / "report.csv"
        result = run_tool(*self.logs, "--csv", path, "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, newline="", encoding="utf-8") as handle:
            rows = list(csv.DictReader(handle))
        seen = {}
        for row in rows:
            seen.setdefault((row["file"], row["run"]), set()).add((row["model"], row["serial"], row["bios_version"]))
        for name in NAMES:
            self.assertEqual(seen[(str(log_path(name)), "1")], {expected(name)}, name)
        self.assertEqual(seen[(str(OLD_LOG), "1")], {("unknown",) * 3})
        self.assertEqual(seen[(str(self.both), "1")], {expected("pc_a_pass")})
        self.assertEqual(seen[(str(self.both), "2")], {expected("pc_b_no_nic")})

    def test_junit_suites_name_their_pc_in_properties(self):
        path = self.directory / "report.xml"
        result = run_tool(*self.logs, "--junit", path, "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr)
        suites = {suite.name: {prop.name: prop.value for prop in suite.properties()}
                  for suite in junitparser.JUnitXml.fromfile(str(path))}
        for name in NAMES:
            model, serial, bios = expected(name)
            self.assertEqual(suites[str(log_path(name))], {"model": model, "serial": serial, "bios_version": bios})
        self.assertEqual(suites[str(OLD_LOG)], {"model": "unknown", "serial": "unknown", "bios_version": "unknown"})
        (model_a, serial_a, bios_a), (model_b, serial_b, bios_b) = expected("pc_a_pass"), expected("pc_b_no_nic")
        self.assertEqual(suites[str(self.both)], {"model": f"{model_a}; {model_b}", "serial": f"{serial_a}; {serial_b}",
                                                  "bios_version": f"{bios_a}; {bios_b}"})


if __name__ == "__main__":
    unittest.main()
