#!/usr/bin/env python3
"""The IPv6 image (IP=6) on a lab network with IPv6 (lab_network.py): router
advertisements and DHCPv6 from dnsmasq, the server on fd77:9::1 (and on
10.77.0.1: every PC here has an IPv4 network too, and the IPv6 image must
not take it), names by AAAA.  The images are built for a 4 MiB test file
(`make test` builds them as HttpsTestLab6*.efi).

  * DualStackTest: stateful DHCPv6 with DHCPv4 beside it; three PCs at once,
    by the literal [fd77:9::1], by the name download.test (AAAA, DNS server
    by DHCPv6) and by [fd77:9::1]:8443, all to "Pass 5, Fail 0"; the
    server's log shows each one's requests from its IPv6 address.
  * SlaacResumeTest: router advertisements only (SLAAC, no DHCPv6 at all),
    the server cutting the first transfer: the address from the prefix, the
    resume by Range over IPv6, Pass 5.
  * RetryTest: no router on the link at the first bring-up; dnsmasq starts
    after its time-out, and one R brings the address (a new configuration:
    the policy by way of manual) and the cycle downloads and verifies.
  * FaultTest: one PC each on a network without router advertisements, on
    one whose link-local address another host holds, on one whose router
    gives no usable address, and for a name with an A record only: each to
    the prompt with its own cause, Esc ends the run.

    test_lab6.py --image HttpsTestLab6.efi --name-image ... --port-image ... --no-aaaa-image ...
                 --work-dir DIR [--timeout S] [CLASS ...]

Needs root (network namespaces, taps).
"""

import concurrent.futures
import ipaddress
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import lab_network  # noqa: E402
import qemu_harness  # noqa: E402
from test_lab import context  # noqa: E402

FILE_SIZE = 4 * 1024 * 1024
CYCLES = 5
PASS_ALL = f"Test cycle all done: Pass {CYCLES}, Fail 0"
VERIFIED = "RunDownloadSequence(): File Verification SUCCESS"
PREFIX = ipaddress.ip_network(f"{lab_network.IP6_PREFIX}/64")
# The cut of SlaacResumeTest: after 1 MiB of the first transfer.
CUT_AFTER = 1024 * 1024

IMAGES = {}
WORK_DIR: Path = Path()
TIMEOUT = 900.0


def in_prefix(address: str) -> bool:
    """True for an IPv6 address of the lab's prefix (not IPv4, not link-local)."""
    try:
        return ipaddress.ip_address(address) in PREFIX
    except ValueError:
        return False


class Lab6TestCase(unittest.TestCase):
    def assertPassedAll(self, run: lab_network.PcRun) -> None:
        self.assertTrue(run.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(run)}")
        self.assertIn(PASS_ALL, run.result.text, context(run))
        self.assertIn("Obtaining IPv6 address", run.result.text, context(run))
        log = run.result.stick_log_text or ""
        self.assertEqual(log.count(VERIFIED), CYCLES, context(run))
        self.assertNotIn("IfConfigSetDhcpPolicy()", log, "no DHCP over IPv4 in an IPv6 run")


class DualStackTest(Lab6TestCase):
    HOSTS = {"literal": "[fd77:9::1]", "name": lab_network.SERVER_NAME, "port": "[fd77:9::1]:8443"}

    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "dual", ipv6=True) as lab:
            cls.pcs = {}
            for kind in cls.HOSTS:
                cls.pcs[kind] = lab.add_pc()
                cls.pcs[kind].image = IMAGES[kind]
            lab.start_dns_dhcp(ipv6="stateful")
            lab.start_server(FILE_SIZE, ipv6=True)
            cls.runs = {run.pc.number: run for run in lab_network.run_pcs(lab, IMAGES["literal"], WORK_DIR / "dual",
                                                                           TIMEOUT)}
            cls.requests = lab.server.requests(min_count=CYCLES * len(cls.HOSTS))
            cls.dnsmasq = lab.dnsmasq_text()

    def test_every_pc_passes_five_cycles_over_ipv6(self):
        for kind, pc in self.pcs.items():
            with self.subTest(host=self.HOSTS[kind]):
                run = self.runs[pc.number]
                self.assertPassedAll(run)
                self.assertRegex(run.result.text, r"PrintStationAddress\(\): SUCCESS: fd77:9::1[0-9a-f]{2}\n",
                                 "an address of the DHCPv6 range")

    def test_the_server_saw_each_pc_from_its_ipv6_address(self):
        for kind, host in self.HOSTS.items():
            with self.subTest(host=host):
                served = [entry for entry in self.requests if entry["host"] == host]
                self.assertEqual(len(served), CYCLES, self.requests)
                clients = {entry["client"] for entry in served}
                self.assertEqual(len(clients), 1, clients)
                self.assertTrue(all(in_prefix(client) for client in clients), clients)

    def test_the_name_was_asked_for_its_aaaa_record(self):
        self.assertIn(f"query[AAAA] {lab_network.SERVER_NAME}", self.dnsmasq)
        self.assertNotIn(f"query[A] {lab_network.SERVER_NAME}", self.dnsmasq)


class SlaacResumeTest(Lab6TestCase):
    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "slaac", ipv6=True) as lab:
            cls.pc = lab.add_pc()
            lab.start_dns_dhcp(ipv6="slaac")
            lab.start_server(FILE_SIZE, ipv6=True, scenario="cut", fault_after=CUT_AFTER, fault_count=1)
            (cls.pc_run,) = lab_network.run_pcs(lab, IMAGES["literal"], WORK_DIR / "slaac", TIMEOUT)
            cls.requests = lab.server.requests(min_count=CYCLES + 1)
            cls.dnsmasq = lab.dnsmasq_text()

    def test_slaac_alone_gives_the_address_and_the_cut_is_resumed(self):
        self.assertPassedAll(self.pc_run)
        # The address from the prefix and the interface's MAC (EUI-64).
        slaac = str(ipaddress.ip_address(f"{lab_network.IP6_PREFIX}5054:ff:fe77:{self.pc.number:x}"))
        self.assertIn(f"PrintStationAddress(): SUCCESS: {slaac}\n", self.pc_run.result.text, context(self.pc_run))
        self.assertNotIn("DHCPSOLICIT", self.dnsmasq, "no DHCPv6 in SLAAC only")
        self.assertEqual({entry["client"] for entry in self.requests}, {slaac})
        self.assertIn(f"bytes={CUT_AFTER}-", [entry["range"] for entry in self.requests], self.requests)


class FaultTest(Lab6TestCase):
    """Each case ends at the retry prompt with its cause; Esc ends the run."""

    # name: (image, IPv6 mode, what else the network does, the cause).
    CASES = {
        "no_router_advertisement": ("literal", "no-ra", None, cause_lines.IP6_NO_ROUTER),
        "duplicate_link_local": ("literal", "stateful", "duplicate", cause_lines.IP6_DUPLICATE),
        "only_link_local": ("literal", "stateful", "ignore", cause_lines.IP6_LINK_LOCAL_ONLY),
        "name_without_aaaa": ("no_aaaa", "stateful", None,
                              cause_lines.ip6_no_aaaa(lab_network.NAME_WITHOUT_AAAA)),
    }

    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(len(cls.CASES)) as pool:
            futures = {name: pool.submit(cls.run_case, name, *case[:3]) for name, case in cls.CASES.items()}
            cls.runs = {name: future.result() for name, future in futures.items()}

    @staticmethod
    def run_case(name, image, mode, fault):
        with lab_network.LabNetwork(WORK_DIR / name, ipv6=True) as lab:
            pc = lab.add_pc()
            if fault == "duplicate":
                # Another host on the link holds the PC's link-local address.
                lab.ip("addr", "add", f"fe80::5054:ff:fe77:{pc.number:x}/64", "dev", lab_network.BRIDGE, "nodad")
            # "ignore": the router's prefix allows no address of its own, and
            # the DHCPv6 server answers this PC nothing.
            lab.start_dns_dhcp(ipv6=mode, ignore_macs=[pc.mac] if fault == "ignore" else ())
            lab.start_server(FILE_SIZE, ipv6=True)
            (run,) = lab_network.run_pcs(lab, IMAGES[image], WORK_DIR / name, TIMEOUT)
        return run

    def test_each_ends_at_the_prompt_with_its_cause(self):
        for name, (_, _, _, cause) in self.CASES.items():
            run = self.runs[name]
            with self.subTest(case=name):
                self.assertTrue(run.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(run)}")
                self.assertIn(cause_lines.at_prompt(cause), run.result.text, context(run))
                self.assertIn(cause, run.result.stick_log_text or "", context(run))
                self.assertIn("Test cycle all done: Pass 0, Fail 0", run.result.text, context(run))


class RetryTest(Lab6TestCase):
    TIMED_OUT = "Getting IPv6 address timedout"
    DONE = "Download completed successfully"

    @classmethod
    def setUpClass(cls):
        with lab_network.LabNetwork(WORK_DIR / "retry", ipv6=True) as lab:
            pc = lab.add_pc()
            server = lab.start_server(FILE_SIZE, ipv6=True)
            config = lab.qemu_config(pc, IMAGES["literal"], WORK_DIR / "retry" / "pc1")
            with qemu_harness.QemuRun(config) as vm:
                cls.timed_out = vm.wait_for_serial(cls.TIMED_OUT, timeout=TIMEOUT)
                lab.start_dns_dhcp(ipv6="slaac")   # the router comes up late
                cls.asked = vm.wait_for_serial(qemu_harness.RETRY_PROMPT, timeout=TIMEOUT)
                vm.send_key("r")
                vm.wait_for_serial(f"{cls.DONE}|{cls.TIMED_OUT}[^$]*{cls.TIMED_OUT}", timeout=TIMEOUT, regex=True)
                cls.downloaded = cls.DONE in vm.serial_text()
                server.stop()   # the next cycle then fails at once and asks
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.pc_run = lab_network.PcRun(pc, vm, cls.prompt_seen, vm.wait(timeout=60))

    def test_one_r_brings_the_address_by_a_new_configuration(self):
        run = self.pc_run
        self.assertTrue(self.timed_out and self.asked, f"no IPv6 time-out and prompt{context(run)}")
        self.assertTrue(self.downloaded, f"no completed download after one R{context(run)}")
        self.assertEqual(run.result.text.count(self.TIMED_OUT), 1, context(run))
        log = run.result.stick_log_text or ""
        self.assertIn("IfConfigSetIp6Policy(): INFO: SetData() manual policy first, for a new configuration\n", log)
        self.assertIn(VERIFIED, log)


def main() -> int:
    global WORK_DIR, TIMEOUT

    def add_arguments(parser):
        parser.add_argument("--name-image", type=Path, required=True, help=f"the image for HOST {lab_network.SERVER_NAME}")
        parser.add_argument("--port-image", type=Path, required=True, help="the image for HOST [fd77:9::1]:8443")
        parser.add_argument("--no-aaaa-image", type=Path, required=True,
                            help=f"the image for HOST {lab_network.NAME_WITHOUT_AAAA}")

    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-lab6-", add_arguments=add_arguments)
    IMAGES.update(literal=args.image, name=args.name_image.resolve(), port=args.port_image.resolve(),
                  no_aaaa=args.no_aaaa_image.resolve())
    WORK_DIR, TIMEOUT = args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
