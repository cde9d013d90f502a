"""The TLS audit in the report, from the logs of an audit image on both OVMF
generations (fixtures/tls_audit, written by tests/e2e/test_tls_audit_firmware.py)
and variants of them: the findings at the top of the summary, the audits by
firmware, each PC's section, a CSV row and a JUnit case per port (a failure
when the certificate was accepted, an error when the audit is void or a
check got no verdict); a log without an audit has none of it."""

import csv
import unittest
import xml.etree.ElementTree as ElementTree

from report_support import FIXTURES, run_tool, temporary_directory

AUDIT = FIXTURES / "tls_audit"
LOGS = [AUDIT / "ovmf-2022.11.log", AUDIT / "ovmf-2025.02.log"]
ACCEPTED = ["expired certificate", "not yet valid certificate", "1024-bit RSA key", "SHA-1 signature"]
PORTS = 10


def variant(test, name, replace):
    """The 2022.11 log with each (old, new) of `replace` done once, as `name`.log."""
    text = LOGS[0].read_text(encoding="latin-1")
    for old, new in replace:
        test.assertIn(old, text)
        text = text.replace(old, new, 1)
    path = temporary_directory(test) / f"{name}.log"
    path.write_text(text, encoding="latin-1")
    return path


def cut_after_control(text):
    """The lines of a void audit: the control refused, nothing after it but the void line."""
    start = text.index("TLS audit: good certificate (control): connected\n")
    end = text.index("TLS audit: 9 checks, 5 refused, 4 accepted\n") + len("TLS audit: 9 checks, 5 refused, 4 accepted\n")
    return text[:start] + ("TLS audit: good certificate (control): refused\nTLS audit: void: the control did not "
                           "connect (EFI_ABORTED [21]): the audit server is not set up on port 8443\n") + text[end:]


class AuditReportTest(unittest.TestCase):
    def test_findings_come_first_and_the_audits_by_firmware(self):
        result = run_tool(*LOGS, "--summary")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[1], "  TLS audit findings, by firmware:")
        # Each generation names itself in the identity lines; each has its four findings.
        firmwares = ["EDK II 0x00010000, BIOS 0.0.0", "Debian distribution of EDK II 0x00010000, BIOS 2025.02-8+deb13u1"]
        for firmware, log in zip(firmwares, LOGS):
            at = lines.index(f"    {firmware} ({log}):")
            self.assertEqual([line.strip() for line in lines[at + 1:at + 5]],
                             [line.strip() for line in lines[3:7]])
            self.assertTrue(all(line.startswith("      the firmware accepts ") for line in lines[at + 1:at + 5]))
        grouped = lines.index("  TLS audit by firmware:")
        self.assertLess(grouped, next(i for i, line in enumerate(lines) if line.startswith("  runs: ")))
        self.assertEqual(lines[grouped + 1:grouped + 5],
                         [f"    {firmwares[0]}:", f"      {LOGS[0]} run 1: 9 checks, 5 refused, 4 accepted",
                          f"    {firmwares[1]}:", f"      {LOGS[1]} run 1: 9 checks, 5 refused, 4 accepted"])

    def test_each_pc_has_its_audit_section(self):
        text = run_tool(LOGS[0]).stdout
        self.assertRegex(text, r"    TLS audit \(line \d+, PC clock 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d\): 9 checks, 5 refused, "
                               r"4 accepted\n")
        self.assertIn("      expired certificate (port 8444): ACCEPTED; valid 2020-01-01 to 2021-01-01\n", text)
        self.assertRegex(text, r"      forged signature \(port 8451\): refused; Request\(\) ended EFI_ABORTED \[21\] "
                               r"at \d+:\d\d:\d\d, \d s after the request\n")
        self.assertEqual(text.count("      Finding: the firmware accepts "), len(ACCEPTED))

    def test_csv_row_and_junit_case_per_port(self):
        out = temporary_directory(self)
        result = run_tool(*LOGS, "--csv", out / "r.csv", "--junit", out / "r.xml")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out / "r.csv", newline="") as handle:
            rows = [row for row in csv.DictReader(handle) if row["audit_check"]]
        self.assertEqual(len(rows), 2 * PORTS)
        self.assertEqual(sorted({row["audit_check"] for row in rows if row["audit_verdict"] == "ACCEPTED"}),
                         sorted(ACCEPTED))
        self.assertEqual({row["cycle"] for row in rows}, {""})
        suites = ElementTree.parse(out / "r.xml").getroot().findall("testsuite")
        for suite in suites:
            cases = [case for case in suite.findall("testcase") if case.get("classname").endswith(".tls_audit")]
            self.assertEqual(len(cases), PORTS)
            failed = [case.get("name") for case in cases if case.find("failure") is not None]
            self.assertEqual(failed, ACCEPTED)
            self.assertEqual({case.find("failure").get("type") for case in cases if case.find("failure") is not None},
                             {"CERTIFICATE_ACCEPTED"})
            self.assertEqual(suite.get("failures"), str(len(ACCEPTED)))
            self.assertEqual(suite.get("tests"), str(5 + PORTS))

    def test_a_void_audit_and_a_check_without_verdict_are_errors(self):
        void = temporary_directory(self) / "void.log"
        void.write_text(cut_after_control(LOGS[0].read_text(encoding="latin-1")), encoding="latin-1")
        inconclusive = variant(self, "inconclusive", [
            ("TLS audit: forged signature: refused\n",
             "TLS audit: forged signature: inconclusive (EFI_TIMEOUT [18])\n"),
            ("TLS audit: 9 checks, 5 refused, 4 accepted\n", "TLS audit: 9 checks, 4 refused, 4 accepted, 1 inconclusive\n")])
        out = temporary_directory(self)
        result = run_tool(void, inconclusive, "--junit", out / "r.xml")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"      {void} run 1: void: the control did not connect (EFI_ABORTED [21]): the audit server "
                      "is not set up on port 8443", result.stdout)
        self.assertIn(f"      {inconclusive} run 1: 9 checks, 4 refused, 4 accepted, 1 inconclusive", result.stdout)
        errors = {suite.get("name"): [(case.get("name"), case.find("error").get("type"))
                                      for case in suite.findall("testcase") if case.find("error") is not None]
                  for suite in ElementTree.parse(out / "r.xml").getroot().findall("testsuite")}
        self.assertEqual(errors[str(void)], [("good certificate (control)", "AUDIT_VOID")])
        self.assertEqual(errors[str(inconclusive)], [("forged signature", "AUDIT_INCONCLUSIVE")])

    def test_a_log_without_an_audit_shows_none(self):
        result = run_tool(FIXTURES / "causes" / "cut.log")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("TLS audit", result.stdout)


if __name__ == "__main__":
    unittest.main()
