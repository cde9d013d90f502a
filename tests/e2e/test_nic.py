#!/usr/bin/env python3
"""Network interfaces on real firmware (OVMF under QEMU, virtio-net on user
networking with restrict=on): discovery, the DHCP bring-up and the NIC
diagnostics after the summary.

The download fails in both runs, so the application asks "Press [R] to
retry, [Esc] to abort.": Esc ends the cycles, the diagnostics of every
interface follow the summary, and a key at "Press any key to restart." ends
the run with the cold reset. Besides the interface lines and diagnostics,
only the cause of the failure is checked here.

  * One NIC: found as Ethernet, switched to DHCP, given 10.0.2.15 (and no
    DNS server); its diagnostics show the identity lines and mode values,
    then the failure of Statistics (EFI_UNSUPPORTED on this firmware), which
    skips the reset.  The server answers 404 for the test file.
  * Two NICs, the first in handle order with its link down (QEMU set_link
    before the firmware starts): the first is given 5 s for its link and
    then shows the no-connection line without any DHCP wait, the second
    comes up.  The firmware trusts another CA than the server's, so every
    Request is refused (EFI_ABORTED, no HTTP status).

    test_nic.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]

The image must be built for host 10.0.2.100 (`make test` does that).
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import https_server  # noqa: E402
import qemu_harness  # noqa: E402

SUMMARY = "Test cycle all done:"

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 300.0


def nic_args(port: int, netdev_id: str, slot: int, mac: str) -> list:
    """A virtio-net NIC in a fixed PCI slot: handle order follows the slot."""
    args = https_server.qemu_network_args(port, netdev_id)
    args[3] += f",addr={slot:#x},mac={mac}"
    return args


def boot(work_dir: Path, nic_specs: list, link_down: tuple = (), wrong_ca: bool = False) -> tuple:
    """Run the image with the NICs (netdev id, slot, MAC); the netdevs in
    link_down have their link off before the firmware runs; with wrong_ca
    the firmware trusts another CA than the server's."""
    server = https_server.HttpsServer(work_dir / "server", scenario="missing")
    server.start()
    try:
        args = []
        for netdev_id, slot, mac in nic_specs:
            args += nic_args(server.port, netdev_id, slot, mac)
        args += https_server.qemu_cacerts_args(server.wrong_cacerts_bin if wrong_ca else server.cacerts_bin)
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=work_dir / "qemu", log_stick=qemu_harness.LogStick(),
                                         extra_args=args, start_paused=bool(link_down))
        with qemu_harness.QemuRun(config) as vm:
            for netdev_id in link_down:
                vm.set_link(netdev_id, False)
            if link_down:
                vm.cont()
            prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
            result = vm.wait(timeout=60)
    finally:
        server.stop()
    return prompt_seen, result


def context(result: qemu_harness.RunResult) -> str:
    return (f"\n--- serial ---\n{result.text}\n--- boot.log ---\n{result.stick_log_text}"
            f"\n--- qemu stderr ---\n{result.qemu_stderr}")


def identity_and_mode(name: str, mac: str, station: str, mask: str, connected: int) -> list:
    return [f"INFO: Status of [{name}]\n",
            f"MAC address: {mac}\n",
            f"StationAddress: {station}\n",
            f"SubnetMask: {mask}\n",
            "EFI_SIMPLE_NETWORK_MODE Revision[65536]\n",
            "State[2]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState\n",
            "Maximum packet size supported by network interface: 1500 byte\n",
            "1: Network interface can transmit more than one packet at a time [1]\n",
            f"1: Connected to the network interface [{connected}]\n",
            "ERROR: Calling Statistics() EFI_UNSUPPORTED. Size 208\n"]


class InterfaceTestCase(unittest.TestCase):
    def assertInOrder(self, text: str, lines: list, result: qemu_harness.RunResult) -> None:
        at = 0
        for line in lines:
            found = text.find(line, at)
            self.assertGreaterEqual(found, 0, f"missing or out of order: {line!r}{context(result)}")
            at = found + len(line)

    def diagnostics(self) -> str:
        text = self.result.text
        summary = text.find(SUMMARY)
        self.assertGreaterEqual(summary, 0, context(self.result))
        return text[summary:]


class OneNicTest(InterfaceTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prompt_seen, cls.result = boot(WORK_DIR / "one", [("n0", 3, "52:54:00:00:00:01")])

    def test_run_ends_with_the_reset(self):
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(self.result)}")
        self.assertEqual(self.result.exit_code, 0, context(self.result))

    def test_interface_is_found_and_comes_up_by_dhcp(self):
        self.assertInOrder(self.result.text, [
            "IfConfigGetInterfaceInfo2(): INFO: Name [eth0] IfType [1]\n",
            "IfConfigGetInterfaceInfo2(): This is ethernet\n",
            "Ethernet [eth0]: Obtaining IP address. Waiting for 14 sec.\n",
            "PrintStationAddress(): SUCCESS: 10.0.2.15\n",
            "Ethernet [eth0] Connection success\n",
        ], self.result)
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, [
            "IfConfigGetInterfaceInfo2(): SUCCESS: LocateHandleBuffer() HandleNum[1]\n",
            "IfConfigGetInterfaceInfo2(): No IP assigned\n",
            "IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n",
            # QEMU's restricted user network hands out no DNS server.
            "IfConfigSetDhcpPolicy(): INFO: no DNS server after DHCP\n",
            "PrintStationAddress(): SUCCESS: 10.0.2.15\n",
            "IfConfigSetDhcpPolicy(): End [0]\n",
        ], self.result)

    def test_missing_file_is_named_on_the_screen_and_in_the_log(self):
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, ["FileDownloader(): EFI_HTTP_STATUS_CODE[21] [ERROR HTTP_STATUS_404_NOT_FOUND]\n",
                                 cause_lines.after_failed_attempt(cause_lines.HTTP_404)], self.result)
        self.assertEqual(log.count("Cause: "), log.count(cause_lines.HTTP_404), "one cause for every attempt")
        self.assertIn(cause_lines.at_prompt(cause_lines.HTTP_404), self.result.text, context(self.result))

    def test_diagnostics_show_identity_mode_and_the_statistics_failure(self):
        diagnostics = self.diagnostics()
        self.assertInOrder(diagnostics, identity_and_mode("eth0", "52.54.00.00.00.01", "10.0.2.15",
                                                          "255.255.255.0", 1), self.result)
        # A failed Statistics skips the scan and the reset.
        self.assertNotIn("NIC reset", diagnostics)
        self.assertNotIn("Reset() failed", diagnostics)
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, ["PrivateIfConfigResetAll()\n", "INFO: Status of [eth0]\n",
                                 "State[2]: 0 Stopped, 1 Started, 2 Initialized, 3 MaxState \n",
                                 "1: Connected to the network interface [1]\n",
                                 "ERROR: Calling Statistics() 3 \n"], self.result)


class FirstNicWithoutLinkTest(InterfaceTestCase):
    @classmethod
    def setUpClass(cls):
        cls.prompt_seen, cls.result = boot(WORK_DIR / "two",
                                           [("n0", 3, "52:54:00:00:00:01"), ("n1", 4, "52:54:00:00:00:02")],
                                           link_down=("n0",), wrong_ca=True)

    def test_run_ends_with_the_reset(self):
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(self.result)}")
        self.assertEqual(self.result.exit_code, 0, context(self.result))

    def test_first_shows_no_connection_without_a_dhcp_wait_and_the_second_comes_up(self):
        text = self.result.text
        self.assertInOrder(text, [
            "RunDownloadSequence(): Found network device [eth0]\n",
            "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed (0) EFI_SUCCESS, "
            "MediaStatus: EFI_NO_MEDIA\n",
            "Ethernet [eth0]: No network connection [12]",
            "RunDownloadSequence(): Found network device [eth1]\n",
            "Ethernet [eth1]: Obtaining IP address. Waiting for 14 sec.\n",
            "PrintStationAddress(): SUCCESS: 10.0.2.15\n",
            "Ethernet [eth1] Connection success\n",
        ], self.result)
        self.assertNotIn("Ethernet [eth0]: Obtaining IP address", text)
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, [
            # A link that may be coming back is given 5 s.
            "IfConfigSetDhcpPolicy(): INFO: Waited 5000 ms for the link\n",
            "IfConfigSetDhcpPolicy(): ERROR: NetLibDetectMediaWaitTimeout() failed [0] Media [12]\n",
            "IfConfigSetDhcpPolicy(): End [12]\n",
        ], self.result)
        self.assertIn("RunDownloadSequence(): ERROR: [eth0] Media check no connection [12]\n" + cause_lines.NO_LINK,
                      log, context(self.result))
        # DHCP was switched on for the second interface only.
        self.assertEqual(log.count("IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n"), 1,
                         context(self.result))

    def test_refused_tls_is_named_on_the_screen_and_in_the_log(self):
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, ["FileDownloader(): ERROR: Making Http request Failed. Status = 21 ",
                                 cause_lines.after_failed_attempt(cause_lines.TLS_REFUSED)], self.result)
        self.assertEqual(log.count(cause_lines.after_failed_attempt(cause_lines.TLS_REFUSED)), 6, context(self.result))
        self.assertIn(cause_lines.at_prompt(cause_lines.TLS_REFUSED), self.result.text, context(self.result))

    def test_diagnostics_show_both_interfaces(self):
        self.assertInOrder(self.diagnostics(),
                           identity_and_mode("eth0", "52.54.00.00.00.01", "0.0.0.0", "0.0.0.0", 0)
                           + identity_and_mode("eth1", "52.54.00.00.00.02", "10.0.2.15", "255.255.255.0", 1),
                           self.result)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-nic-")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
