#!/usr/bin/env python3
"""The report's summary (text and --summary): PCs by the station-address
rule, runs by status, failures grouped by cause with their PCs, the failing
PCs worst first; and a soak, a log of many runs, read as one series.

    python3 -m unittest -v test_report_summary      (from tests/tools)
"""

import unittest

from report_support import FIXTURES, run_tool, temporary_directory  # noqa: E402
from bootlog import parser, summary  # noqa: E402

ADDRESS = "10.0.2.15"


def fixture(name):
    return (FIXTURES / f"{name}.log").read_text("latin-1")


class WrittenTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = temporary_directory(self, "report-summary-")

    def write(self, name, *runs):
        """A log of the fixture runs given as (fixture name, station address)."""
        path = self.directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes("".join(fixture(run).replace(ADDRESS, address) for run, address in runs).encode("latin-1"))
        return path


class SummaryTextTest(unittest.TestCase):
    def test_summary_comes_first_and_names_the_failing_pcs_worst_first(self):
        logs = [FIXTURES / f"{name}.log" for name in ("pass", "wrong_digest", "f6_cancel", "no_nic", "untrusted")]
        logs.append(FIXTURES / "bad" / "truncated.log")
        result = run_tool(*logs, "--summary")
        self.assertEqual(result.returncode, 0, result.stderr)
        name = {path.stem: str(path) for path in logs}
        self.assertEqual(result.stdout.splitlines(), [
            "Summary: 6 logs, 6 PCs (one per log file, one per station address when a file's runs name several)",
            "  runs: 6: 1 passed, 2 failed, 2 cancelled, 1 incomplete",
            "  cycles: 20: 7 pass, 10 fail, 2 cancelled, 1 incomplete",
            "  failures by cause:",
            f"    digest differs: wrong SHA256 in the build, other file, or bytes damaged (inferred): 5 cycles in 1 run on 1 PC: {name['wrong_digest']}",
            f"    no IPv4 interface: turn on the network stack in firmware setup (inferred): 5 cycles in 1 run on 1 PC: {name['no_nic']}",
            f"    cancelled by the operator (F6) (inferred): 1 cycle in 1 run on 1 PC: {name['f6_cancel']}",
            f"    connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST (inferred): 1 cycle in 1 run on 1 PC: {name['untrusted']}",
            f"    the log ends mid-run (PC reset or log cut off): 1 cycle in 1 run on 1 PC: {name['truncated']}",
            # Logs written before the application named its PC.
            "  failures by PC model and BIOS version:",
            "    unknown, BIOS unknown: 6 PCs, 6 runs: 1 passed, 2 failed, 2 cancelled, 1 incomplete; 13 failures: "
            "connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST; "
            "no IPv4 interface: turn on the network stack in firmware setup x5; cancelled by the operator (F6); "
            "digest differs: wrong SHA256 in the build, other file, or bytes damaged x5; "
            "the log ends mid-run (PC reset or log cut off)",
            "  failing PCs, worst first: 5 of 6",
            f"    {name['untrusted']}: cancelled, no byte received; 1 run: 1 cancelled; -; "
            "connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST",
            f"    {name['no_nic']}: failed, no byte received; 1 run: 1 failed; -; "
            "no IPv4 interface: turn on the network stack in firmware setup x5",
            f"    {name['f6_cancel']}: cancelled; 1 run: 1 cancelled; 1.85 MB/s; cancelled by the operator (F6)",
            f"    {name['wrong_digest']}: failed; 1 run: 1 failed; 1.68-2.80 MB/s; "
            "digest differs: wrong SHA256 in the build, other file, or bytes damaged x5",
            f"    {name['truncated']}: incomplete; 1 run: 1 incomplete; ~2.06-2.40 MB/s; "
            "the log ends mid-run (PC reset or log cut off)",
            "  passing PCs: 1",
            f"    {name['pass']}: passed; 1 run: 1 passed; 2.10-2.58 MB/s",
        ])
        # Without --summary the runs follow, each PC's in the same order.
        full = run_tool(*logs).stdout
        self.assertTrue(full.startswith(result.stdout + "\n"))
        headers = [line.split(":")[0] for line in full.split("\n\n", 1)[1].splitlines() if not line.startswith(" ")]
        self.assertEqual(headers, [name[key] for key in ("untrusted", "no_nic", "f6_cancel", "wrong_digest",
                                                         "truncated", "pass")])

    def test_summary_and_quiet_exclude_each_other(self):
        result = run_tool(FIXTURES / "pass.log", "--summary", "--quiet")
        self.assertEqual(result.returncode, 2)
        self.assertIn("not allowed with argument", result.stderr)


class PcRuleTest(WrittenTestCase):
    def test_a_pc_is_a_file_unless_its_runs_name_several_station_addresses(self):
        # (runs of one file as (fixture, address), the PCs expected as (address, run numbers))
        cases = [
            ([("pass", "10.1.1.1"), ("cut", "10.1.1.1")], [("10.1.1.1", [1, 2])]),
            ([("pass", "10.1.1.1"), ("pass", "10.1.1.2")], [("10.1.1.1", [1]), ("10.1.1.2", [2])]),
            # A run without an interface belongs to the PC of the run before it, or else after it.
            ([("pass", "10.1.1.1"), ("no_nic", ""), ("pass", "10.1.1.2")], [("10.1.1.1", [1, 2]), ("10.1.1.2", [3])]),
            ([("no_nic", ""), ("pass", "10.1.1.2"), ("pass", "10.1.1.3")], [("10.1.1.2", [1, 2]), ("10.1.1.3", [3])]),
            ([("no_nic", ""), ("no_nic", "")], [(None, [1, 2])]),
        ]
        for index, (runs, expected) in enumerate(cases):
            with self.subTest(runs):
                log = parser.read_log(str(self.write(f"case{index}/boot.log", *runs)))
                pcs = summary.pcs_of(log, "boot.log")
                self.assertEqual([(pc.address, [run.number for run in pc.runs]) for pc in pcs], expected)
                self.assertEqual([pc.name for pc in pcs],
                                 ["boot.log"] if len(expected) == 1 else [f"boot.log ({a})" for a, _ in expected])

    def test_the_same_address_in_two_files_is_two_pcs(self):
        paths = [self.write(f"pc{number}/boot.log", ("pass", "10.0.2.15")) for number in (1, 2)]
        result = summary.summarize([parser.read_log(str(path)) for path in paths],
                                   summary.short_names([str(path) for path in paths]))
        self.assertEqual([pc.name for pc in result.pcs], ["pc1/boot.log", "pc2/boot.log"])


class CauseGroupTest(unittest.TestCase):
    def test_failures_group_by_the_cycles_cause_with_the_reason_when_it_has_none(self):
        logs = [parser.read_log(str(FIXTURES / f"{name}.log")) for name in ("wrong_digest", "no_nic", "untrusted")]
        wrong_digest, no_nic, untrusted = logs
        # Causes set over the parser's: logged for one cycle, inferred for others; the rest keep the parser's.
        wrong_digest.runs[0].cycles[0].cause, wrong_digest.runs[0].cycles[0].cause_inferred = "bad file", False
        for cycle in no_nic.runs[0].cycles[:2]:
            cycle.cause, cycle.cause_inferred = "bad file", True
        untrusted.runs[0].cycles[0].cause, untrusted.runs[0].cycles[0].cause_inferred = "server not trusted", True
        # A cycle without a cause is grouped by the reason it ended with.
        no_nic.runs[0].cycles[4].cause = None
        result = summary.summarize(logs, ["wrong_digest", "no_nic", "untrusted"])
        groups = [(group.cause, group.inferred, group.cycles, group.runs, [pc.name for pc in group.pcs])
                  for group in result.causes]
        self.assertEqual(groups, [
            ("bad file", False, 3, 2, ["no_nic", "wrong_digest"]),
            ("digest differs: wrong SHA256 in the build, other file, or bytes damaged", True, 4, 1, ["wrong_digest"]),
            ("no IPv4 interface: turn on the network stack in firmware setup", True, 2, 1, ["no_nic"]),
            ("network device not found", False, 1, 1, ["no_nic"]),
            ("server not trusted", True, 1, 1, ["untrusted"]),
        ])


class SoakTest(WrittenTestCase):
    def test_a_log_of_many_runs_shows_one_line_per_run_and_its_failures_by_cause(self):
        path = self.write("boot.log", ("pass", ADDRESS), ("wrong_digest", ADDRESS), ("no_nic", ""),
                          ("cut", ADDRESS))
        lines = run_tool(path).stdout.split("\n\n", 1)[1].splitlines()
        self.assertEqual(lines[:8], [
            f"{path}: 4 runs",
            "  soak: 4 runs: 2 passed, 2 failed",
            "    run 1 3:22:24 passed, Pass 5, Fail 0, 2.10-2.58 MB/s",
            "    run 2 3:22:23 failed, Pass 0, Fail 5, 1.68-2.80 MB/s; digest differs: wrong SHA256 in the build, other file, or bytes damaged",
            "    run 3 - failed, Pass 0, Fail 5, -; no IPv4 interface: turn on the network stack in firmware setup",
            "    run 4 3:22:24 passed, Pass 5, Fail 0, 1.60-2.10 MB/s",
            "  soak failures by cause:",
            "    digest differs: wrong SHA256 in the build, other file, or bytes damaged: 1 run (2)",
        ])
        self.assertEqual(lines[8:10], ["    no IPv4 interface: turn on the network stack in firmware setup: 1 run (3)", "  run 1 (line 1, first clock "
                                                                               "3:22:24): passed, Pass 5, Fail 0"])

    def test_two_runs_are_not_a_soak(self):
        path = self.write("boot.log", ("pass", ADDRESS), ("wrong_digest", ADDRESS))
        self.assertNotIn("soak", run_tool(path).stdout)


if __name__ == "__main__":
    unittest.main()
