#!/usr/bin/env python3
"""The application on a lab network (lab_network.py): a real DHCP and DNS
server (dnsmasq), the download server by its name, other NICs, a lossy and
a delayed link, several PCs at once, all inside a namespace of the test's
own.  The image is built for host download.test and a 4 MiB test file
(`make test` builds it as HttpsTestLab.efi).

  * PcsTest: three PCs at once on one server, all to "Pass 5, Fail 0": a
    virtio-net PC, one behind a link with 40 +- 10 ms delay each way, and an
    e1000 PC driven by the option ROM QEMU ships; the name resolved through
    the DHCP-provided DNS server; the report (tools/boot_log_report.py)
    reads the three logs.
  * LossTest: 2 % of the frames on the bridge dropped, still Pass 5.
  * PromptTest: DHCP offers without a DNS server, and a name answered with
    NXDOMAIN: each cycle ends at the retry prompt, Esc ends the run.
  * DhcpRetryTest: no DHCP server at the first bring-up; dnsmasq starts
    after its time-out, one R brings the address (a new DHCP exchange) and
    the cycle downloads and verifies the file.
  * ServerFaultsTest: the first cycle's attempts meet, one after another, a
    port a firewall drops (Request times out after 60 s), a closed port
    (the connection reset), and an empty file (200 with Content-Length 0:
    OVMF times its first Response out and hands back the status alone, so
    the cause names an empty file or a stall); each Cause line names the
    fault, and the next attempt gets the file.

  * NetbootTest: a lab without sticks.  Three diskless PCs at once boot the
    image built with LOG_UPLOAD (HttpsTestLabUpload.efi, --upload-image) by
    the firmware's HTTPS Boot from the lab server (dnsmasq answering the
    vendor class HTTPClient with the boot URL) and pass: one without a
    stick uploads its log; one with a stick uploads a log equal, byte for
    byte, to what the stick got up to the upload; the server refuses the
    third (it is outside the clients it takes), which still ends its run
    with the line that says so.  The report reads the upload folder.  What
    the firmware's boot left for the tester is read from the uploaded log.

    test_lab.py --image build/test/tests/e2e/HttpsTestLab.efi --work-dir DIR [--timeout S]
                [--upload-image build/test/tests/e2e/HttpsTestLabUpload.efi] [CLASS ...]

Needs root (network namespaces, taps).
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import lab_network  # noqa: E402
import qemu_harness  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
REPORT_TOOL = REPO / "tools" / "boot_log_report.py"
FILE_SIZE = 4 * 1024 * 1024
CYCLES = 5
PASS_ALL = f"Test cycle all done: Pass {CYCLES}, Fail 0"
DOWNLOAD_DONE = "Download completed successfully"
DHCP_TIMED_OUT = "Getting IP address from DHCP timedout"

IMAGE: Path = Path()
UPLOAD_IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 600.0


def context(run: lab_network.PcRun) -> str:
    result = run.result
    if result is None:
        return f"\n(PC {run.pc.number}: no result)"
    return (f"\n--- PC {run.pc.number} ({run.pc.nic.model}) serial ---\n{result.text}"
            f"\n--- boot.log ---\n{result.stick_log_text}\n--- qemu stderr ---\n{result.qemu_stderr}")


class LabTestCase(unittest.TestCase):
    def assertPassedAll(self, run: lab_network.PcRun) -> None:
        self.assertTrue(run.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(run)}")
        self.assertIn(PASS_ALL, run.result.text, context(run))
        self.assertEqual(run.result.exit_code, 0, context(run))
        self.assertEqual((run.result.stick_log_text or "").count("RunDownloadSequence(): File Verification SUCCESS"),
                         CYCLES, context(run))


class PcsTest(LabTestCase):
    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "pcs") as lab:
            lab.add_pc()
            lab.add_pc(delay_ms=40, jitter_ms=10)
            lab.add_pc(model="e1000")
            lab.start_dns_dhcp()
            lab.start_server(FILE_SIZE)
            cls.runs = lab_network.run_pcs(lab, IMAGE, WORK_DIR / "pcs", TIMEOUT)
            cls.dnsmasq = lab.dnsmasq_text()
            cls.requests = lab.server.requests(min_count=CYCLES * len(cls.runs))
        cls.logs = []
        for run in cls.runs:
            if run.result is not None and run.result.stick_log is not None:
                path = WORK_DIR / "pcs" / f"pc{run.pc.number}" / "boot.log"
                path.write_bytes(run.result.stick_log)
                cls.logs.append(path)

    def test_every_pc_passes_five_cycles_by_the_name(self):
        for run in self.runs:
            with self.subTest(pc=run.pc.number, model=run.pc.nic.model, delay=run.pc.delay_ms):
                self.assertPassedAll(run)
                self.assertIn(f"PrintStationAddress(): SUCCESS: 10.77.0.{100 + run.pc.number}\n", run.result.text,
                              context(run))
                # The name went to dnsmasq, the DNS server its own offer named.
                self.assertRegex(self.dnsmasq, rf"query\[A\] {re.escape(lab_network.SERVER_NAME)} "
                                               rf"from 10\.77\.0\.{100 + run.pc.number}\n")
        self.assertEqual({request["host"] for request in self.requests}, {lab_network.SERVER_NAME},
                         f"requests: {self.requests}")

    def test_report_reads_every_log(self):
        self.assertEqual(len(self.logs), len(self.runs), "a PC without its boot.log")
        report = subprocess.run([sys.executable, str(REPORT_TOOL), *map(str, self.logs)],
                                capture_output=True, text=True)
        self.assertEqual(report.returncode, 0, report.stdout + report.stderr)
        self.assertEqual(report.stderr, "", "the report found problems in the logs")
        for log in self.logs:
            self.assertIn(f"{log}: 1 run\n", report.stdout)
        self.assertEqual(report.stdout.count(": passed, Pass 5, Fail 0\n"), len(self.logs), report.stdout)
        self.assertEqual(report.stdout.count("verify SUCCESS"), CYCLES * len(self.logs), report.stdout)


class LossTest(LabTestCase):
    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "loss", loss_percent=2) as lab:
            lab.add_pc()
            lab.start_dns_dhcp()
            lab.start_server(FILE_SIZE)
            (cls.pc_run,) = lab_network.run_pcs(lab, IMAGE, WORK_DIR / "loss", TIMEOUT)
            cls.dropped = lab.dropped_frames()

    def test_lossy_link_still_passes(self):
        self.assertPassedAll(self.pc_run)
        self.assertGreater(self.dropped, 0, "the loss rule dropped nothing")


class PromptTest(LabTestCase):
    """Each case ends at the retry prompt; Esc ends the cycles and the run.
    The status the firmware gave at Request is in boot.log."""

    # name: (dnsmasq options, the status Request ends with: its number in
    # boot.log, its name on screen; the cause the application names).
    # Without a DNS server the firmware gives up at once; an NXDOMAIN answer
    # it takes as a time-out.
    CASES = {
        "no_dns_server": ({"dns_server": False}, 14, "EFI_NOT_FOUND", cause_lines.NO_DNS_SERVER),
        "name_not_found": ({"resolvable": False}, 18, "EFI_TIMEOUT",
                           cause_lines.name_not_resolved(lab_network.SERVER_NAME)),
    }
    # The first attempt and the automatic retries of the cycle.
    ATTEMPTS = 6

    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(len(cls.CASES)) as pool:
            futures = {name: pool.submit(cls.run_case, name, case[0]) for name, case in cls.CASES.items()}
            cls.runs = {name: future.result() for name, future in futures.items()}

    @staticmethod
    def run_case(name, options):
        with lab_network.LabNetwork(WORK_DIR / name) as lab:
            lab.add_pc()
            lab.start_dns_dhcp(**options)
            lab.start_server(FILE_SIZE)
            (run,) = lab_network.run_pcs(lab, IMAGE, WORK_DIR / name, TIMEOUT)
            run.dnsmasq = lab.dnsmasq_text()
        return run

    def test_each_ends_at_the_prompt_and_esc_ends_the_run(self):
        for name, (_, code, status, cause) in self.CASES.items():
            run = self.runs[name]
            with self.subTest(case=name):
                self.assertTrue(run.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(run)}")
                self.assertEqual(run.result.exit_code, 0, context(run))
                text = run.result.text
                self.assertIn("PrintStationAddress(): SUCCESS: 10.77.0.101\n", text, context(run))
                self.assertEqual(text.count(f"Making Http request Failed. Status = {status} "), self.ATTEMPTS,
                                 context(run))
                self.assertEqual(text.count(qemu_harness.RETRY_PROMPT), 1, context(run))
                self.assertIn(cause_lines.at_prompt(cause), text, context(run))
                self.assertIn("Test cycle all done: Pass 0, Fail 0", text, context(run))
                log = run.result.stick_log_text or ""
                self.assertEqual(log.count(f"FileDownloader(): ERROR: Making Http request Failed. Status = {code} "),
                                 self.ATTEMPTS, context(run))
                self.assertEqual(log.count(cause_lines.after_failed_attempt(cause)), self.ATTEMPTS, context(run))
                self.assertNotIn("File Verification SUCCESS", log)

    def test_dns_queries_as_the_case_makes_them(self):
        self.assertNotIn("query[A]", self.runs["no_dns_server"].dnsmasq, "no DNS server, no query")
        self.assertRegex(self.runs["name_not_found"].dnsmasq,
                         rf"config {re.escape(lab_network.SERVER_NAME)} is NXDOMAIN")


class DhcpRetryTest(LabTestCase):
    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "dhcp_retry") as lab:
            pc = lab.add_pc()
            server = lab.start_server(FILE_SIZE)
            capture = lab.start_dhcp_capture()
            config = lab.qemu_config(pc, IMAGE, WORK_DIR / "dhcp_retry" / "pc1")
            with qemu_harness.QemuRun(config) as vm:
                cls.timed_out = vm.wait_for_serial(DHCP_TIMED_OUT, timeout=TIMEOUT)
                lab.start_dns_dhcp()   # the DHCP server comes up late
                cls.asked = vm.wait_for_serial(qemu_harness.RETRY_PROMPT, timeout=TIMEOUT)
                cls.xids_before = lab_network.dhcp_discover_xids(capture.read_text(errors="replace"))
                vm.send_key("r")
                vm.wait_for_serial(f"{DOWNLOAD_DONE}|{DHCP_TIMED_OUT}[^$]*{DHCP_TIMED_OUT}", timeout=TIMEOUT,
                                   regex=True)
                cls.downloaded = DOWNLOAD_DONE in vm.serial_text()
                server.stop()   # the next cycle then fails at once and asks
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.pc_run = lab_network.PcRun(pc, vm, cls.prompt_seen, vm.wait(timeout=60))
            cls.dnsmasq = lab.dnsmasq_text()
            cls.xids = lab_network.dhcp_discover_xids(capture.read_text(errors="replace"))

    def test_one_r_brings_the_address_by_a_new_exchange(self):
        run = self.pc_run
        self.assertTrue(self.timed_out and self.asked, f"no DHCP time-out and prompt{context(run)}")
        self.assertTrue(self.downloaded, f"no completed download after one R{context(run)}")
        text = run.result.text
        self.assertEqual(text.count(DHCP_TIMED_OUT), 1, context(run))
        self.assertIn("PrintStationAddress(): SUCCESS: 10.77.0.101\n", text, context(run))
        log = run.result.stick_log_text or ""
        self.assertIn("IfConfigSetDhcpPolicy(): INFO: SetData() static policy first, for a new DHCP exchange\n", log)
        self.assertIn("RunDownloadSequence(): File Verification SUCCESS", log)
        self.assertRegex(self.dnsmasq, r"DHCPACK\(br0\) 10\.77\.0\.101 ", self.dnsmasq)
        # The DISCOVERs after the R belong to an exchange of their own.
        self.assertTrue(self.xids_before, "no DISCOVER before the R")
        after = self.xids[len(self.xids_before):]
        self.assertTrue(set(after) - set(self.xids_before), f"DISCOVER ids before R {self.xids_before}, after {after}")


class NetbootTest(LabTestCase):
    # PC 1 (10.77.0.101) is outside the clients the server takes uploads from.
    UPLOAD_CLIENTS = "10.77.0.102/31"
    STICK_PC = 3

    @classmethod
    def setUpClass(cls):
        work_dir = WORK_DIR / "netboot"
        with lab_network.LabNetwork(work_dir) as lab:
            for _ in range(3):
                lab.add_pc()
            lab.start_dns_dhcp(boot_url=lab_network.BOOT_URL)
            lab.start_server(FILE_SIZE, boot_image=UPLOAD_IMAGE, upload_clients=cls.UPLOAD_CLIENTS)
            cls.runs = lab_network.run_pcs(
                lab, UPLOAD_IMAGE, work_dir, TIMEOUT,
                options_of=lambda pc: {"netboot": True,
                                       "log_stick": qemu_harness.LogStick() if pc.number == cls.STICK_PC else None})
            cls.dnsmasq = lab.dnsmasq_text()
            cls.requests = lab.server.requests(min_count=(CYCLES + 2) * len(cls.runs))
            cls.uploads = sorted(lab.upload_dir.glob("*.log"))

    def uploaded(self, run):
        """The upload of `run` (its name from its MAC), or None."""
        mac = run.pc.mac.replace(":", "")
        found = [path for path in self.uploads if path.name.startswith(mac + "-")]
        return found[0] if len(found) == 1 else None

    def test_diskless_pcs_boot_by_https_pass_and_upload(self):
        for run in self.runs:
            with self.subTest(pc=run.pc.number):
                if run.pc.number == self.STICK_PC:
                    self.assertPassedAll(run)
                else:
                    self.assertTrue(run.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(run)}")
                    self.assertIn(PASS_ALL, run.result.text, context(run))
                    self.assertEqual(run.result.exit_code, 0, context(run))
                upload = self.uploaded(run)
                if run.pc.number == 1:
                    self.assertIsNone(upload, self.uploads)
                    self.assertIn("LogUpload(): Log upload failed: the server answered ERROR HTTP_STATUS_403_FORBIDDEN: "
                                  "the folder takes no upload of this name\n", run.result.text, context(run))
                    continue
                self.assertIsNotNone(upload, f"uploads: {self.uploads}{context(run)}")
                self.assertRegex(upload.name, r"^[0-9a-f]{12}-\d{8}T\d{6}Z-1\.log$")
                self.assertIn(f"LogUpload(): Log uploaded to {lab_network.UPLOAD_URL}/{upload.name}\n", run.result.text)
        # The firmware fetched the tester itself (its own user agent), once a PC.
        boots = [r for r in self.requests if r["uri"] == "/boot/HttpsTest.efi" and r["method"] == "GET"]
        self.assertEqual(len(boots), len(self.runs), self.requests)
        self.assertGreaterEqual(self.dnsmasq.count("vendor class: HTTPClient"), len(self.runs), self.dnsmasq)

    def test_upload_equals_the_stick_log_byte_for_byte(self):
        run = self.runs[self.STICK_PC - 1]
        stick = run.result.stick_log or b""
        upload = self.uploaded(run)
        self.assertIsNotNone(upload, context(run))
        cut = stick.find(b"LogUpload(): PUT ")
        self.assertGreater(cut, 0, context(run))
        self.assertEqual(upload.read_bytes(), stick[:cut])

    def test_what_the_firmware_boot_left_behind(self):
        # The first discovery of the run: the interface the firmware's boot
        # brought up holds no address, its policy is Static (0) and the
        # boot's DNS server is still set; the tester's own DHCP then gets the
        # PC's address.
        log = self.uploaded(self.runs[1]).read_text(errors="replace")
        first = log[:log.index("RunDownloadSequence(): Found network device")]
        self.assertIn("IfConfigGetInterfaceInfo2(): No IP assigned\n", first)
        self.assertIn("IfConfigGetInterfaceInfo2(): SUCCESS: GetData() Ip4Config2DataTypePolicy [0]\n", first)
        self.assertIn("IfConfigGetInterfaceInfo2(): # of DNS server[1]\n", first)
        self.assertIn("PrintStationAddress(): SUCCESS: 10.77.0.102\n", log)

    def test_report_reads_the_upload_folder(self):
        self.assertTrue(self.uploads, "no upload")
        report = subprocess.run([sys.executable, str(REPORT_TOOL), str(self.uploads[0].parent)],
                                capture_output=True, text=True)
        self.assertEqual(report.returncode, 0, report.stdout + report.stderr)
        self.assertEqual(report.stderr, "")
        self.assertEqual(report.stdout.count(": passed, Pass 5, Fail 0\n"), 2, report.stdout)


class ServerFaultsTest(LabTestCase):
    """One boot whose first cycle meets three faults of the server in a row,
    each set up while the attempt before it fails and lifted for the next;
    the automatic retries then get the file, and the run passes."""

    SILENT = "Making Http request Failed. Status = EFI_TIMEOUT "
    REFUSED = "Making Http request Failed. Status = EFI_CONNECTION_RESET "
    # OVMF waits its 5 s for body bytes of an empty file and hands back the
    # status 200 (3) without the head's length.
    EMPTY = "Response() call failed. Status EFI_TIMEOUT Response Token Status 3\n"

    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "faults") as lab:
            pc = lab.add_pc()
            lab.start_dns_dhcp()
            server = lab.start_server(FILE_SIZE)
            cls.nft(lab, "add table inet faults",
                    "add chain inet faults input { type filter hook input priority 0; }",
                    "add rule inet faults input tcp dport 443 drop")
            served = Path(server.instance_dir) / "docroot" / "dlzone" / "netprov" / "efi_staging" / "testfile1g.dat"
            config = lab.qemu_config(pc, IMAGE, WORK_DIR / "faults" / "pc1")
            with qemu_harness.QemuRun(config) as vm:
                cls.steps = [vm.wait_for_serial(cls.SILENT, timeout=TIMEOUT)]
                cls.nft(lab, "flush chain inet faults input",
                        "add rule inet faults input tcp dport 443 reject with tcp reset")
                cls.steps.append(vm.wait_for_serial(cls.REFUSED, timeout=TIMEOUT))
                cls.nft(lab, "delete table inet faults")
                target = os.readlink(served)
                served.unlink()
                served.write_bytes(b"")
                cls.steps.append(vm.wait_for_serial(cls.EMPTY, timeout=TIMEOUT))
                served.unlink()
                served.symlink_to(target)
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.pc_run = lab_network.PcRun(pc, vm, cls.prompt_seen, vm.wait(timeout=60))

    @staticmethod
    def nft(lab, *rules):
        result = subprocess.run(lab.exec_args(qemu_harness._tool("nft"), "-f", "-"), input="\n".join(rules) + "\n",
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise lab_network.LabError(f"nft failed: {result.stderr.strip()}")

    def test_each_fault_has_its_cause_and_the_retries_get_the_file(self):
        run = self.pc_run
        self.assertEqual(self.steps, [True, True, True], f"a fault was not met{context(run)}")
        self.assertPassedAll(run)
        log = run.result.stick_log_text or ""
        # In the order the faults came, each right after its failed attempt.
        expected = [cause_lines.after_failed_attempt(cause_lines.PORT_SILENT),
                    cause_lines.after_failed_attempt(cause_lines.PORT_REFUSED),
                    cause_lines.after_failed_attempt(cause_lines.EMPTY_OR_STALLED)]
        found = [log.find(part) for part in expected]
        self.assertTrue(all(at >= 0 for at in found) and found == sorted(found), f"{found}{context(run)}")
        # Only the first cycle met faults.  (Once, the attempt after the file
        # came back ended EFI_ABORTED and the next one passed: a brief TLS
        # abort of the firmware, a transient the report names as such.)
        first_pass = log.find("RunDownloadSequence(): File Verification SUCCESS")
        self.assertGreater(first_pass, found[-1], context(run))
        self.assertNotIn("Cause: ", log[first_pass:], context(run))
        # The silent port: our own look-up found the name, and the Request took the TCP connect's minute.
        self.assertIn(f"IfConfigLookUpName(): INFO: [{lab_network.SERVER_NAME}] resolves to {lab_network.SERVER_IP}\n",
                      log)
        seconds = re.search(r"Request failed after (\d+) s\n", log)
        self.assertTrue(seconds and int(seconds.group(1)) >= 20, context(run))


def main() -> int:
    global IMAGE, UPLOAD_IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE

    def add_arguments(parser):
        parser.add_argument("--size", type=int, default=FILE_SIZE,
                            help="test file size in bytes: the file whose digest the image is built with")
        parser.add_argument("--upload-image", type=Path, default=None,
                            help="the lab image built with LOG_UPLOAD (NetbootTest)")

    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-lab-", add_arguments=add_arguments)
    IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE = args.image, args.work_dir, args.timeout, args.size
    UPLOAD_IMAGE = args.upload_image or args.image
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
