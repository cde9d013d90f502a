#!/usr/bin/env python3
"""Network links on real firmware (OVMF under QEMU, virtio-net): a NIC whose
link is up but where no DHCP server answers, and a NIC whose link is down at
the bring-up and comes back a moment later.

  * No DHCP server: the NIC sits on an empty QEMU hub (`-netdev hubport`),
    so it has a link and nothing behind it. The bring-up counts down the
    15 s address wait with its waiting and try lines, gives up with the DHCP
    time-out, and the run reaches the retry prompt; Esc ends the cycles and
    the run ends with the cold reset.
  * A link that comes back: the link is off when the firmware starts (QEMU
    set_link) and turned on again 1.5 s after the bring-up of the interface
    began, as a copper link renegotiates after a controller reset. The
    bring-up waits for it, gets its address and the first cycle downloads and
    verifies the whole test file. The server is then stopped, so the next
    cycle fails at once and its prompt ends the run.

    test_link.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]

The image must be built for host 10.0.2.100 and the test file's digest
(`make test` does that).
"""

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
from test_nic import InterfaceTestCase, context  # noqa: E402

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 300.0

FOUND_ETH0 = "RunDownloadSequence(): Found network device [eth0]\n"
DOWNLOAD_DONE = "Download completed successfully"
# From the start of the bring-up: inside the 5 s the bring-up gives a link.
LINK_BACK_AFTER = 1.5


class NoDhcpServerTest(InterfaceTestCase):
    @classmethod
    def setUpClass(cls):
        nic = ["-netdev", "hubport,id=n0,hubid=0",
               "-device", "virtio-net-pci,netdev=n0,romfile=,addr=0x3,mac=52:54:00:00:00:01"]
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "nodhcp" / "qemu",
                                         log_stick=qemu_harness.LogStick(), extra_args=nic)
        with qemu_harness.QemuRun(config) as vm:
            cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
            cls.result = vm.wait(timeout=60)

    def test_run_reaches_its_prompt_and_ends(self):
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(self.result)}")
        self.assertEqual(self.result.exit_code, 0, context(self.result))
        self.assertIn(qemu_harness.RETRY_PROMPT, self.result.text, context(self.result))

    def test_address_wait_counts_down_and_times_out(self):
        countdown = []
        for seconds in range(14, 0, -1):
            countdown.append(f"Ethernet [eth0]: Obtaining IP address. Waiting for {seconds} sec.\n")
            countdown.append("IfConfigSetDhcpPolicy(): GetData() Ip4Config2DataTypeInterfaceInfo w/ no IP assigned, "
                             f"go to next try #[{seconds - 1}]\n")
        self.assertInOrder(self.result.text, [FOUND_ETH0, *countdown,
                                              "PrintStationAddress(): SUCCESS: 0.0.0.0\n",
                                              "Ethernet [eth0]: Getting IP address from DHCP timedout [18]\n",
                                              "Failed to initialize network device.\n",
                                              qemu_harness.RETRY_PROMPT], self.result)
        self.assertNotIn("NetLibDetectMediaWaitTimeout", self.result.text, "the link is up")
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, ["IfConfigSetDhcpPolicy(): SUCCESS SetData() EFI_IP4_CONFIG2_POLICY\n",
                                 "go to next try #[0]\n",
                                 "IfConfigSetDhcpPolicy(): End [18]\n",
                                 "RunDownloadSequence(): ERROR: [eth0] DHCP timout [18]\n"
                                 + cause_lines.DHCP_TIMEOUT], self.result)
        self.assertIn(cause_lines.at_prompt(cause_lines.DHCP_TIMEOUT), self.result.text, context(self.result))


class LinkBackTest(InterfaceTestCase):
    @classmethod
    def setUpClass(cls):
        server = https_server.HttpsServer(WORK_DIR / "linkback" / "server")
        server.start()
        try:
            args = https_server.qemu_network_args(server.port, "n0")
            args[3] += ",addr=0x3,mac=52:54:00:00:00:01"
            args += https_server.qemu_cacerts_args(server.cacerts_bin)
            config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "linkback" / "qemu",
                                             log_stick=qemu_harness.LogStick(), extra_args=args,
                                             start_paused=True)
            with qemu_harness.QemuRun(config) as vm:
                vm.set_link("n0", False)
                vm.cont()
                cls.found = vm.wait_for_serial(FOUND_ETH0, timeout=TIMEOUT)
                time.sleep(LINK_BACK_AFTER)
                vm.set_link("n0", True)
                # A bring-up that missed the link asks at once: no need to
                # wait the whole time-out for a download that cannot come.
                vm.wait_for_serial(f"{DOWNLOAD_DONE}|{re.escape(qemu_harness.RETRY_PROMPT)}", timeout=TIMEOUT,
                                   regex=True)
                cls.downloaded = DOWNLOAD_DONE in vm.serial_text()
                server.stop()   # the next cycle then fails at once and asks
                cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.result = vm.wait(timeout=60)
        finally:
            server.stop()

    def test_run_ends_with_the_reset(self):
        self.assertTrue(self.found, f"the bring-up never began{context(self.result)}")
        self.assertTrue(self.prompt_seen, f"no restart prompt within {TIMEOUT:.0f} s{context(self.result)}")
        self.assertEqual(self.result.exit_code, 0, context(self.result))

    def test_link_is_waited_for_and_carries_the_download(self):
        self.assertTrue(self.downloaded, f"no completed download{context(self.result)}")
        text = self.result.text
        self.assertInOrder(text, [FOUND_ETH0,
                                  "Ethernet [eth0]: Obtaining IP address. Waiting for 14 sec.\n",
                                  "PrintStationAddress(): SUCCESS: 10.0.2.15\n",
                                  "Ethernet [eth0] Connection success\n",
                                  "Downloaded 100%",
                                  DOWNLOAD_DONE], self.result)
        self.assertNotIn("No network connection", text)
        self.assertNotIn("EFI_NO_MEDIA", text)
        log = self.result.stick_log_text or ""
        self.assertInOrder(log, ["IfConfigSetDhcpPolicy(): INFO: Waited ",
                                 " ms for the link\n",
                                 "IfConfigSetDhcpPolicy(): End [0]\n",
                                 "RunDownloadSequence(): File Verification SUCCESS"], self.result)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-link-")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
