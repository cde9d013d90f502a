#!/usr/bin/env python3
"""The boot.log report on the logs of an IPv6 image (fixtures/ipv6, written
on OVMF in the IPv6 lab): each run says which IP version it used (the
banner's "Network: IPv6" line; a log without it is IPv4), the summary
counts the runs by IP version, the CSV carries it in a column of its own
and JUnit puts an IPv6 run in a class of its own; an IPv6 bring-up failure
is read as a bring-up failure with its cause.

    python3 -m unittest -v test_report_ipv6      (from tests/tools)
"""

import csv
import io
import unittest

import report_support  # noqa: E402
from bootlog import csv_report, junit_report, parser  # noqa: E402

FIXTURES = report_support.FIXTURES / "ipv6"
IPV6_PASSED = FIXTURES / "by_name.log"
IPV6_NO_ROUTER = FIXTURES / "no_router_advertisement.log"
IPV4_PASSED = report_support.FIXTURES / "pass.log"


class Ipv6LogTest(unittest.TestCase):
    def test_each_run_knows_its_ip_version(self):
        self.assertEqual([run.ip_version for run in parser.read_log(str(IPV6_PASSED)).runs], [6])
        self.assertEqual({run.ip_version for run in parser.read_log(str(IPV4_PASSED)).runs}, {4})
        passed = parser.read_log(str(IPV6_PASSED))
        self.assertEqual([(run.final_status, run.passes, run.fails) for run in passed.runs], [("passed", 5, 0)])
        self.assertTrue(all(cycle.station_address.startswith("fd77:9::") for cycle in passed.runs[0].cycles))

    def test_an_ipv6_bring_up_failure_keeps_its_cause(self):
        (run,) = parser.read_log(str(IPV6_NO_ROUTER)).runs
        self.assertEqual(run.ip_version, 6)
        (cycle,) = run.cycles
        self.assertEqual(cycle.cause, "no IPv6 router advertisement: check the router (or radvd) on the LAN")
        self.assertFalse(cycle.cause_inferred)
        self.assertEqual(len(cycle.bring_up_failures), 1)

    def test_the_outputs_carry_and_group_by_it(self):
        result = report_support.run_tool(IPV6_PASSED, IPV6_NO_ROUTER, IPV4_PASSED)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("  runs by IP version: IPv4: 1 passed, IPv6: 1 passed, 1 cancelled\n", result.stdout)
        self.assertIn("): passed, Pass 5, Fail 0, IPv6\n", result.stdout)
        only_ipv4 = report_support.run_tool(IPV4_PASSED, "--summary")
        self.assertNotIn("by IP version", only_ipv4.stdout)
        logs = [parser.read_log(str(path)) for path in (IPV6_PASSED, IPV4_PASSED)]
        rows = list(csv.DictReader(io.StringIO(self.csv_text(logs))))
        self.assertEqual({row["ip_version"] for row in rows if row["file"] == str(IPV6_PASSED)}, {"6"})
        self.assertEqual({row["ip_version"] for row in rows if row["file"] == str(IPV4_PASSED)}, {"4"})
        classes = {case.get("classname") for case in junit_report.document(logs).getroot().iter("testcase")}
        self.assertIn(junit_report.class_name(str(IPV6_PASSED), logs[0].runs[0]), classes)
        self.assertTrue(any(name.endswith(".run1_IPv6") for name in classes), classes)
        self.assertTrue(any(name.endswith(".run1") for name in classes), classes)

    def csv_text(self, logs):
        path = report_support.temporary_directory(self) / "report.csv"
        csv_report.write(logs, str(path))
        return path.read_text()


if __name__ == "__main__":
    unittest.main()
