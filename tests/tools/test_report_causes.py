#!/usr/bin/env python3
"""The causes the boot.log report gives each failed attempt and cycle: read
from the log's "Cause: " lines (fixtures/causes/, the runs of fixtures/
written again by an application that writes them) or inferred for older
logs from the same lines the application decides from (the fixtures of
fixtures/, and variants of them with one failure line changed).

    python3 -m unittest -v test_report_causes      (from tests/tools)
"""

import csv
import html
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from report_support import FIXTURES, REPO, TOOL, temporary_directory  # noqa: E402
CAUSE_FIXTURES = FIXTURES / "causes"
from bootlog import causes, model, parser, status_names  # noqa: E402

UNTRUSTED = (FIXTURES / "untrusted.log").read_text("latin-1")
MISSING = (FIXTURES / "missing.log").read_text("latin-1")
REQUEST_FAILED = "FileDownloader(): ERROR: Making Http request Failed. Status = 21 Request Token Status = 0\n"
RETURNS_21 = "FileDownloader(): Returns with Status = 21\n"
IP_URL = "from https://10.0.2.100/"
NAME_URL = "from https://dl.lab.example/"
NO_DNS = "IfConfigGetInterfaceInfo2(): GetData() Ip4Config2DataTypeDnsServer returned zero DNS\n"
ONE_DNS = "IfConfigGetInterfaceInfo2(): DNS server[0] addr 10.0.2.3\n"


def ids(texts):
    return [causes.cause_id(text) for text in texts]


class WrittenTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = temporary_directory(self, "report-causes-")

    def read_text(self, text, name="boot.log"):
        path = self.directory / name
        path.write_text(text, "latin-1")
        log = parser.read_log(str(path))
        self.assertTrue(log.readable, [str(problem) for problem in log.problems])
        return log


class TableTest(unittest.TestCase):
    def test_every_cause_line_fits_and_reads_back_as_its_id(self):
        values = {"status": "EFI_INCOMPATIBLE_VERSION", "host": "a-very-long-host-name.lab.example.internal",
                  "code": 502, "step": "the transfer", "allocation": "the 1 MiB receive buffer",
                  "mac": "00:1b:21:3c:4d:5e"}
        for cause_id, template in causes.CAUSES.items():
            with self.subTest(cause_id):
                text = causes.text(cause_id, **{key: value for key, value in values.items()
                                                if "{" + key + "}" in template})
                self.assertLessEqual(len(causes.PREFIX + text), causes.LINE_LIMIT)
                self.assertEqual(causes.cause_id(text), cause_id)
        self.assertIsNone(causes.cause_id("a text of no cause"))

    def test_the_application_has_the_same_table(self):
        # sequence/FailureCause.cpp: { CAUSE_<ID>, u"Cause: <text>", { values } }, its values marked "%v".
        source = (REPO / "sequence" / "FailureCause.cpp").read_text()
        rows = re.findall(r'\{\s*CAUSE_(\w+),\s*u"Cause: ([^"]*)"', source)
        self.assertGreater(len(rows), 20)
        self.assertEqual({cause_id: text for cause_id, text in rows},
                         {cause_id: re.sub(r"\{\w+\}", "%v", template) for cause_id, template in causes.CAUSES.items()})

    def test_the_longest_host_fits_whole(self):
        # 49 characters: all that the download URL leaves for HOST.
        text = causes.text("NAME_NOT_RESOLVED", host="h" * 49)
        self.assertEqual("Cause: " + text, "Cause: DNS cannot resolve " + "h" * 49)
        self.assertEqual(causes.cause_id(text), "NAME_NOT_RESOLVED")

    def test_the_status_names_are_the_applications(self):
        """The names of output/StatusText.cpp and status_names.py agree, 100-106 included."""
        source = (REPO / "output" / "StatusText.cpp").read_text()
        names = {int(key): name for key, name in re.findall(r'\{\s*(\d+), u"(EFI_\w+)" \}', source)}
        self.assertIn(105, names)
        self.assertEqual({key: name for key, name in names.items() if key != 0}, status_names.EFI_ERROR_NAMES)


class InferredFromRealLogsTest(unittest.TestCase):
    """The logs the application wrote on OVMF, before it wrote Cause lines."""

    CASES = {
        # name: (the cycles' cause ids, each cycle's attempt cause ids)
        "pass": ([None] * 5, [[None]] * 5),
        "untrusted": (["TLS_REFUSED"], [["TLS_REFUSED"] * 6]),
        "no_nic": (["NO_INTERFACE"] * 5, [[]] * 5),
        "wrong_digest": (["DIGEST"] * 5, [[None]] * 5),
        "f6_cancel": (["CANCELLED"], [["CANCELLED"]]),
        "cut": ([None] * 5, [["CLOSED", None]] + [[None]] * 4),
        "stall": ([None] * 5, [["STALLED", None]] + [[None]] * 4),
        "operator_retry": ([None] * 5, [["CLOSED"] * 6 + [None]] + [[None]] * 4),
        "missing": (["HTTP_404"], [["HTTP_404"] * 6]),
        "range416": (["RANGE_REFUSED"], [["RANGE_REFUSED"] * 6]),
        "range200": ([None] * 5, [["CLOSED", None]] + [[None]] * 4),
    }

    def test_each_fixture_gets_the_causes_of_its_failures(self):
        for name, (cycle_ids, attempt_ids) in self.CASES.items():
            with self.subTest(name):
                log = parser.read_log(str(FIXTURES / f"{name}.log"))
                [run] = log.runs
                self.assertEqual(ids(cycle.cause for cycle in run.cycles), cycle_ids)
                self.assertEqual([ids(attempt.cause for attempt in cycle.attempts) for cycle in run.cycles],
                                 attempt_ids)
                every = [cycle for cycle in run.cycles if cycle.cause] + \
                        [attempt for cycle in run.cycles for attempt in cycle.attempts if attempt.cause]
                self.assertTrue(all(item.cause_inferred for item in every))

    def test_the_reports_show_the_causes_marked_inferred(self):
        directory = Path(tempfile.mkdtemp(prefix="report-causes-"))
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        table = directory / "attempts.csv"
        logs = [str(FIXTURES / "untrusted.log"), str(FIXTURES / "no_nic.log")]
        result = subprocess.run([sys.executable, str(TOOL), *logs, "--csv", str(table)], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        tls = causes.text("TLS_REFUSED")
        self.assertIn(f"cause: {tls} (inferred)\n      attempts 1-6: {tls} (inferred)\n", result.stdout)
        self.assertEqual(result.stdout.count(f"cause: {causes.text('NO_INTERFACE')} (inferred)"), 5)
        with table.open(newline="") as handle:
            rows = list(csv.DictReader(handle))
        untrusted = [row for row in rows if row["file"].endswith("untrusted.log")]
        self.assertEqual({(row["cause"], row["cause_inferred"], row["cycle_cause"]) for row in untrusted},
                         {(tls, "yes", tls)})
        no_nic = [row for row in rows if row["file"].endswith("no_nic.log")]
        self.assertEqual([(row["attempt"], row["cause"]) for row in no_nic], [("", causes.text("NO_INTERFACE"))] * 5)

    def test_the_page_shows_the_causes(self):
        directory = Path(tempfile.mkdtemp(prefix="report-causes-"))
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        result = subprocess.run([sys.executable, str(TOOL), str(FIXTURES / "untrusted.log"), "--html", str(directory),
                                 "--quiet"], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        page = (directory / "index.html").read_text()
        shown = html.escape(causes.text("TLS_REFUSED"))
        # The cause's group in the summary, the cycle's cause and each of its six attempts'.
        self.assertEqual(page.count(f"<td>{shown} (inferred)</td>"), 2)
        self.assertEqual(page.count(f"<td>{shown}</td><td>yes</td>"), 6)


class NoInterfaceVariantsTest(WrittenTestCase):
    """The real log of a PC without a NIC, with what a newer application
    writes when it looks further: the cause follows what it found."""

    NOT_FOUND = "IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() failed with status [14] EFI_NOT_FOUND\n"
    IF = "IfConfigGetInterfaceInfo2(): "
    ADAPTER = [IF + "Network adapters (Simple Network) [1]\n",
               IF + "Adapter [0] MAC [52:54:00:00:00:01] has no IPv4\n"]
    CONNECTED = [IF + "ConnectController() adapter [0] with status [14] EFI_NOT_FOUND\n",
                 IF + "Looking again for IPv4 interfaces\n", NOT_FOUND]
    RNG = IF + "Random-number source (EFI_RNG_PROTOCOL) [found]\n"
    NO_RNG = IF + "Random-number source (EFI_RNG_PROTOCOL) [not found]\n"
    CASES = {
        "before_the_look": ([], causes.text("NO_INTERFACE")),
        "no_adapter": ([IF + "Network adapters (Simple Network) [0]\n", NO_RNG], causes.text("NO_ADAPTER")),
        "adapter_without_stack": (ADAPTER + [RNG] + CONNECTED, causes.text("NO_IPV4_STACK", mac="52:54:00:00:00:01")),
        "no_rng": (ADAPTER + [NO_RNG] + CONNECTED, causes.text("NO_RNG")),
        "adapters_not_listed": ([IF + "ERROR: LocateHandleBuffer() Simple Network failed with status [9] "
                                 "EFI_OUT_OF_RESOURCES\n"], causes.text("NO_INTERFACE")),
    }

    def test_each_cycle_gets_the_cause_of_its_findings(self):
        base = (FIXTURES / "no_nic.log").read_text("latin-1")
        self.assertEqual(base.count(self.NOT_FOUND), 5)
        for name, (added, cause) in self.CASES.items():
            with self.subTest(name):
                log = self.read_text(base.replace(self.NOT_FOUND, self.NOT_FOUND + "".join(added)))
                self.assertEqual([(cycle.cause, cycle.cause_inferred) for cycle in log.runs[0].cycles],
                                 [(cause, True)] * 5)

    def test_findings_do_not_outlive_their_cycle(self):
        # The first cycle's adapter, then cycles whose discovery said nothing more.
        base = (FIXTURES / "no_nic.log").read_text("latin-1")
        text = base.replace(self.NOT_FOUND, self.NOT_FOUND + "".join(self.ADAPTER + [self.RNG] + self.CONNECTED), 1)
        cycles = self.read_text(text).runs[0].cycles
        self.assertEqual([cycle.cause for cycle in cycles],
                         [causes.text("NO_IPV4_STACK", mac="52:54:00:00:00:01")] + [causes.text("NO_INTERFACE")] * 4)


class InferredFromVariantsTest(WrittenTestCase):
    """One failure line of a real log changed: the cause follows it."""

    def first_attempt_cause(self, text):
        attempt = self.read_text(text).runs[0].cycles[0].attempts[0]
        self.assertTrue(attempt.cause_inferred)
        return attempt.cause

    @staticmethod
    def request_variant(status, host=IP_URL, dns=NO_DNS, failure=None):
        """The untrusted log with its Request failures ending with `status` (or
        with the line `failure`), for `host`, with the DNS line `dns`."""
        failure = failure or REQUEST_FAILED.replace("Status = 21 Request", f"Status = {status} Request")
        return (UNTRUSTED.replace(IP_URL, host).replace(NO_DNS, dns).replace(REQUEST_FAILED, failure)
                .replace(RETURNS_21, f"FileDownloader(): Returns with Status = {status}\n"))

    def test_request_failures(self):
        variant = self.request_variant
        gave_up = "FileDownloader(): ERROR: Request() timeout and canceled. Cancel Status = 0\n"
        cases = [
            ("TLS_REFUSED", UNTRUSTED),
            ("NO_DNS_SERVER", variant(14, NAME_URL)),
            ("NO_DNS_SERVER", variant(18, NAME_URL)),
            ("NAME_NOT_RESOLVED", variant(18, NAME_URL, ONE_DNS)),
            # A name with DNS servers, but not a time-out: not the name's fault.
            ("UNKNOWN", variant(7, NAME_URL, ONE_DNS)),
            # No CA list in the firmware: EFI_NOT_FOUND at once with an IP literal (or a resolvable name).
            ("TLS_REFUSED", variant(14)),
            ("TLS_REFUSED", variant(14, NAME_URL, ONE_DNS)),
            # A time-out to an IP literal: the port never answered the connection.
            ("PORT_SILENT", variant(18)),
            # A request that never completed is cancelled (EFI_ABORTED): it never connected, whatever the host.
            ("PORT_SILENT", variant(21, failure=gave_up)),
            ("PORT_SILENT", variant(21, NAME_URL, ONE_DNS, failure=gave_up)),
            # A closed port: the connection is reset at once.
            ("PORT_REFUSED", variant(105)),
            ("PORT_REFUSED", variant(105, NAME_URL, ONE_DNS)),
            ("NO_HTTP_ANSWER", variant(18, failure="FileDownloader(): ERROR: Response() timeout and canceled. Cancel "
                                                   "Status = 0\n")),
            ("OUT_OF_MEMORY", variant(9)),
        ]
        for expected, text in cases:
            with self.subTest(expected):
                self.assertEqual(causes.cause_id(self.first_attempt_cause(text)), expected)
        unknown = self.first_attempt_cause(cases[4][1])
        self.assertEqual(unknown, "Request failed (EFI_DEVICE_ERROR): see the lines above")
        resolved = self.first_attempt_cause(cases[3][1])
        self.assertEqual(resolved, "DNS cannot resolve dl.lab.example")

    def test_response_failures(self):
        not_found = "[ERROR HTTP_STATUS_404_NOT_FOUND]"
        refused = "FileDownloader(): ERROR: Response() Remote host returned error.\n"
        cases = [
            ("HTTP 503: the server is busy or in maintenance: retries follow",
             MISSING.replace(not_found, "[ERROR HTTP_STATUS_503_SERVICE_UNAVAILABLE]")),
            ("HTTP 500: the server failed: check the server's error log",
             MISSING.replace(not_found, "[ERROR HTTP_STATUS_500_INTERNAL_SERVER_ERROR]")),
            ("HTTP 301: a redirect the firmware does not follow: serve the file here",
             MISSING.replace(not_found, "[ERROR HTTP_STATUS_301_MOVED_PERMANENTLY]")),
            ("HTTP 403 refused the download: check the server's access rules",
             MISSING.replace(not_found, "[ERROR HTTP_STATUS_403_FORBIDDEN]")),
            (causes.text("NO_LENGTH"),
             MISSING.replace(refused, "FileDownloader(): ERROR: Response carries no usable Content-Length\n")),
            (causes.text("RANGE_MISMATCH"),
             MISSING.replace(refused, "FileDownloader(): ERROR: Range mismatch: asked bytes=0-, got Content-Range "
                                      "[none] Content-Length [100]\n")),
            (causes.text("BODY_OVERRUN"),
             MISSING.replace(refused, "FileDownloader(): ERROR: Response body of 4096 bytes does not fit the 352 "
                                      "bytes left of the file\n")),
            (causes.text("OUT_OF_MEMORY"),
             MISSING.replace(refused, "FileDownloader(): ERROR: AllocateZeroPool for contents failed\n")),
        ]
        for expected, text in cases:
            with self.subTest(expected):
                if "HTTP 4" in expected or "HTTP 3" in expected or "HTTP 5" in expected:
                    self.assertEqual(self.first_attempt_cause(text), expected)
                else:
                    # Those failures come with a status the server sent fine.
                    text = text.replace(not_found, "[SUCCESS HTTP_STATUS_200_OK]")
                    self.assertEqual(self.first_attempt_cause(text), expected)

    def test_interface_bring_up_failures(self):
        head, _, rest = UNTRUSTED.partition("RunDownloadSequence(): [eth0] SUCCESS Initialize.")
        tail = rest[rest.index("PrivateIfConfigResetAll()"):]
        cases = [
            ("DHCP timout [18]", causes.text("DHCP_TIMEOUT")),
            ("Media check no connection [12]", causes.text("NO_LINK")),
            # The status name whole: no value is ever cut.
            ("DHCP error [9]", "DHCP could not start (EFI_OUT_OF_RESOURCES): check the NIC driver"),
        ]
        for failure, expected in cases:
            with self.subTest(failure):
                log = self.read_text(f"{head}RunDownloadSequence(): ERROR: [eth0] {failure}\n{tail}")
                [cycle] = log.runs[0].cycles
                self.assertEqual((cycle.outcome, cycle.cause, cycle.cause_inferred),
                                 (model.CANCELLED, expected, True))


def failures(log):
    """(cause, inferred) of every failure of a log in the order they happened:
    each failed attempt's, and a cycle's own one (verification, no interface)."""
    found = []
    for run in log.runs:
        for cycle in run.cycles:
            failed = [attempt for attempt in cycle.attempts if causes.failed(attempt)]
            found += [(attempt.cause, attempt.cause_inferred) for attempt in failed]
            last_attempt_failed = bool(failed) and cycle.attempts[-1] is failed[-1]
            if cycle.outcome != model.PASS and cycle.cause and not last_attempt_failed:
                found.append((cycle.cause, cycle.cause_inferred))
    return found


def logged_causes(path):
    """The texts of a log's "Cause: " lines, in order."""
    return [line[len(causes.PREFIX):].rstrip() for line in path.read_text("latin-1").splitlines()
            if line.startswith(causes.PREFIX)]


class CauseLinesTest(WrittenTestCase):
    """The logs the application wrote on OVMF with its Cause lines: they are the causes."""

    # A run without Cause lines (fixtures/) -> the same run with them (fixtures/causes/).
    SAME_RUN = {"untrusted": "untrusted", "missing": "missing", "range416": "range416", "f6_cancel": "f6_cancel",
                "no_nic": "no_nic", "wrong_digest": "wrong_digest", "cut": "cut", "stall": "stall",
                "range200": "range200", "operator_retry": "operator_retry"}
    # Runs of today's application alone (OVMF 2025.02 without an RNG device).
    TODAY_ONLY = {"no_rng"}
    # Where today's application names a narrower cause than an older log can
    # tell (it looks for adapters): the older log's cause -> today's.
    NARROWER = {causes.text("NO_INTERFACE"): causes.text("NO_ADAPTER")}
    NEW = sorted(CAUSE_FIXTURES.glob("*.log"))

    def test_each_cause_line_is_the_cause_of_the_failure_before_it(self):
        self.assertEqual(sorted(path.stem for path in self.NEW), sorted(set(self.SAME_RUN.values()) | self.TODAY_ONLY))
        for path in self.NEW:
            with self.subTest(path.name):
                log = parser.read_log(str(path))
                self.assertEqual([str(problem) for problem in log.problems], [])
                logged = logged_causes(path)
                self.assertTrue(logged)
                self.assertEqual(failures(log), [(cause, False) for cause in logged])
                for cycle in log.runs[0].cycles:
                    self.assertEqual(cycle.cause_inferred, False)

    def test_the_application_decides_as_the_report_infers_for_older_logs(self):
        def shown(log, narrower=None):
            def cause(text):
                return (narrower or {}).get(text, text)
            return [(cause(cycle.cause), [cause(attempt.cause) for attempt in cycle.attempts])
                    for cycle in log.runs[0].cycles]

        for old, new in self.SAME_RUN.items():
            with self.subTest(old):
                with_lines = CAUSE_FIXTURES / f"{new}.log"
                logged = shown(parser.read_log(str(with_lines)))
                self.assertEqual(shown(parser.read_log(str(FIXTURES / f"{old}.log")), self.NARROWER), logged)
        for path in self.NEW:
            with self.subTest(path.name):
                logged = shown(parser.read_log(str(path)))
                # The same log without its Cause lines: inferred from the very lines the application decided from.
                without = "".join(line for line in path.read_text("latin-1").splitlines(keepends=True)
                                  if not line.startswith(causes.PREFIX))
                self.assertEqual(shown(self.read_text(without)), logged)

    def test_the_reports_show_the_logged_causes_unmarked(self):
        table = self.directory / "attempts.csv"
        page = self.directory / "page"
        result = subprocess.run([sys.executable, str(TOOL), *map(str, self.NEW), "--csv", str(table),
                                 "--html", str(page)], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([line for line in result.stdout.splitlines() if "(inferred)" in line], [])
        tls, closed = causes.text("TLS_REFUSED"), causes.text("CLOSED")
        self.assertIn(f"cause: {tls}\n      attempts 1-6: {tls}\n", result.stdout)
        self.assertIn(f"      attempts 1-6: {closed}\n", result.stdout)
        # A failure the automatic retry recovered is a transient, not a set-up
        # fault (the cut of cut.log); one the operator had to retry is not.
        self.assertIn(f"      attempt 1: {causes.TRANSIENT}: {closed}\n", result.stdout)
        self.assertNotIn(f"      attempt 6: {causes.TRANSIENT}", result.stdout)
        transients = result.stdout[result.stdout.index(f"  {causes.TRANSIENT} (not set-up faults), by cause:"):
                                   result.stdout.index("  failing PCs")]
        self.assertIn(f"    {closed}: 2 attempts on 2 PCs: ", transients)
        self.assertIn(f"    {causes.text('STALLED')}: 1 attempt on 1 PC: ", transients)
        self.assertNotIn(closed, result.stdout[result.stdout.index("  failures by cause:"):
                                               result.stdout.index(f"  {causes.TRANSIENT}")])
        self.assertEqual(result.stdout.count(f"cause: {causes.text('NO_ADAPTER')}\n"), 5)
        self.assertEqual(result.stdout.count(f"cause: {causes.text('NO_RNG')}\n"), 5)
        # The summary groups the failed cycles by the logged causes.
        summary = result.stdout[result.stdout.index("  failures by cause:"):]
        groups = {"TLS_REFUSED": 1, "HTTP_404": 1, "RANGE_REFUSED": 1, "CANCELLED": 1, "NO_ADAPTER": 5,
                  "NO_RNG": 5, "DIGEST": 5}
        for cause_id, cycles in groups.items():
            self.assertIn(f"    {causes.text(cause_id)}: {cycles} cycle", summary)
        with table.open(newline="") as handle:
            rows = list(csv.DictReader(handle))
        for path in self.NEW:
            with self.subTest(path.name):
                log = parser.read_log(str(path))
                mine = [row for row in rows if row["file"] == str(path)]
                shown = [(row["cause"], row["cause_inferred"]) for row in mine if row["cause"]]
                self.assertEqual(shown, [(cause, "") for cause, _ in failures(log)] if path.stem != "wrong_digest"
                                 else [])
                self.assertEqual([row["cycle_cause"] for row in mine if row["cycle_cause"]],
                                 [cycle.cause for cycle in log.runs[0].cycles if cycle.cause
                                  for _ in (cycle.attempts or [None])])
        text = (page / "index.html").read_text()
        self.assertEqual(text.count("(inferred)"), 0)
        self.assertEqual(text.count(f"<td>{html.escape(tls)}</td><td></td>"), 6)
        self.assertEqual(text.count(f"<td>{html.escape(closed)}</td><td></td>"), 6 + 1 + 1)
        for cause_id in groups:
            self.assertIn(f"<td>{html.escape(causes.text(cause_id))}</td>", text)

    def test_a_line_wins_over_the_inference_and_is_not_marked(self):
        unknown = "Request failed (EFI_ABORTED): see the lines above"
        text = (CAUSE_FIXTURES / "untrusted.log").read_text("latin-1").replace(
            f"Cause: {causes.text('TLS_REFUSED')}\n", f"Cause: {unknown}\n")
        [cycle] = self.read_text(text).runs[0].cycles
        self.assertEqual((cycle.cause, cycle.cause_inferred), (unknown, False))
        path = self.directory / "boot.log"
        result = subprocess.run([sys.executable, str(TOOL), str(path)], capture_output=True, text=True, timeout=120)
        self.assertIn(f"cause: {unknown}\n      attempts 1-6: {unknown}\n", result.stdout)

    def test_a_cause_line_with_no_failure_before_it_is_named(self):
        text = (FIXTURES / "pass.log").read_text("latin-1").replace(
            "FileDownloader(): Returns with Status = 0\n",
            "FileDownloader(): Returns with Status = 0\nCause: " + causes.text("STALLED") + "\n", 1)
        log = self.read_text(text)
        self.assertEqual([cycle.cause for cycle in log.runs[0].cycles], [None] * 5)
        self.assertEqual(len(log.problems), 1)
        self.assertIn("a Cause line with no failure before it", str(log.problems[0]))


if __name__ == "__main__":
    unittest.main()
