#!/usr/bin/env python3
"""The application's entry on real firmware (OVMF under QEMU) with a USB log
stick and no network: banner on the console, the 80x25 text mode chosen,
five failing cycles with their countdowns, the summary, the key prompt and
the cold reset, and the trace appended to \\VarnikLog\\boot.log on the stick.

On 2022.11 the PC has no NIC at all.  On 2025.02 it has one virtio NIC but
no random-number source (no RNG device), so the firmware's network stack
never starts: the same failing cycles, and the cause names the missing RNG.

    test_entry.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cause_lines  # noqa: E402
import pc_identity  # noqa: E402
import qemu_harness  # noqa: E402

RULE = "=" * 54
BANNER = [
    RULE,
    "|        Korvane",
    "|        DEBUG MODE, Version 1.0.004 (Jun 20, 2024)",
    "|        For Varnik approved purposes only",
    "|        Notice: diagnostic tool, results are not a certification",
    RULE,
]
# The stick already holds the trace of an earlier run: it must be kept.
EARLIER_RUN = b"earlier run\n"

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 240.0


# The NIC of the 2025.02 boot.
NIC_MAC = "52:54:00:00:00:01"


class EntryWithoutNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A generation whose network stack needs an RNG gets a NIC and none.
        cls.needs_rng = qemu_harness.firmware().needs_rng
        nics = [qemu_harness.Nic(mac=NIC_MAC)] if cls.needs_rng else []
        config = qemu_harness.QemuConfig(image=IMAGE, work_dir=WORK_DIR / "qemu",
                                         log_stick=qemu_harness.LogStick(initial_log=EARLIER_RUN),
                                         nics=nics, rng=False)
        with qemu_harness.QemuRun(config) as vm:
            cls.prompt_seen = qemu_harness.run_to_restart(vm, TIMEOUT)
            cls.result = vm.wait(timeout=60)

    def context(self) -> str:
        return (f"\n--- serial ---\n{self.result.text}\n--- boot.log ---\n{self.result.stick_log_text}"
                f"\n--- qemu stderr ---\n{self.result.qemu_stderr}")

    def test_screen_shows_banner_cycles_summary_and_prompt(self):
        text = self.result.text
        self.assertTrue(self.prompt_seen, f"no key prompt within {TIMEOUT:.0f} s{self.context()}")
        banner_at = text.find("\n".join(BANNER) + "\n")
        self.assertGreaterEqual(banner_at, 0, self.context())
        # Without a NIC every cycle fails before any HTTP response.
        self.assertEqual(text.count("Valid status not returned from remote host"), 5, self.context())
        self.assertEqual(text.count("tested: Wait for the next download 0"), 4, self.context())
        self.assertIn("4 / 5 tested: Wait for the next download 0", text)
        summary_at = text.find("Test cycle all done: Pass 0, Fail 5 \n")
        self.assertGreater(summary_at, banner_at, self.context())
        self.assertRegex(text[summary_at:], r"Application terminated \[\d+\] EFI_\w+\n\nPress any key to restart\.")

    def test_console_lines_end_in_cr_lf(self):
        # A UEFI console goes down a row on a line feed but stays in its
        # column: without the carriage return every line would start where
        # the one above ended.
        raw = self.result.serial_raw
        start = raw.find("Start downloading.")
        self.assertGreaterEqual(start, 0, self.context())
        self.assertIn("Start downloading.\r\n", raw)
        bare = [at for at in range(start, len(raw)) if raw[at] == "\n" and raw[at - 1] != "\r"]
        self.assertEqual(bare, [], "line feeds without a carriage return in the application's output")

    def test_key_ends_run_with_cold_reset(self):
        # -no-reboot turns the cold reset after the key into a clean exit.
        self.assertFalse(self.result.timed_out, self.context())
        self.assertEqual(self.result.exit_code, 0, self.context())

    def test_log_stick_holds_the_trace_after_the_earlier_one(self):
        log = self.result.stick_log
        self.assertIsNotNone(log, f"no \\VarnikLog\\boot.log on the stick{self.context()}")
        self.assertTrue(log.startswith(EARLIER_RUN), self.context())
        text = log[len(EARLIER_RUN):].decode("latin-1")
        header = "UefiMain(): Start\nUefiMain(): Original Text Mode = "
        self.assertTrue(text.startswith(header), self.context())
        self.assertIn("\n".join(BANNER) + "\n\n", text)
        # OVMF's VGA console: mode 0 is 80x25 and is taken before the
        # unsupported mode 1 is ever queried.
        self.assertIn("\nSetRowColMode(): Mode: 0, Row: 25, Col: 80\n", text)
        self.assertNotIn("SetRowColMode(): Mode: 1", text)
        self.assertNotIn("ERROR: SetMode Failed", text)
        self.assertNotIn("SetRowColMode Failed", text)
        self.assertEqual(text.count("RunDownloadSequence(): Network device not found\n"), 5, self.context())
        # The run's end as the log records it: the summary, the interface
        # reset, and the exit status last.
        summary = text.rfind("UefiMain(): Test cycle all done: Pass 0, Fail 5\n")
        reset = text.rfind("PrivateIfConfigResetAll()\n")
        self.assertTrue(0 <= summary < reset, self.context())
        self.assertRegex(text[reset:], r"\nUefiMain\(\): Application terminated \[\d+\] EFI_\w+\n$", self.context())

    def test_discovery_looks_further_and_names_the_cause(self):
        log = self.result.stick_log_text or ""
        screen = self.result.text
        found = "IfConfigGetInterfaceInfo2(): "
        if self.needs_rng:
            cause = cause_lines.NO_RNG
            # The adapter is there (Simple Network), its IPv4 stack is not, and
            # connecting it does not start one.
            looked = [found + "Network adapters (Simple Network) [1]\n",
                      found + f"Adapter [0] MAC [{NIC_MAC}] has no IPv4\n",
                      found + "Random-number source (EFI_RNG_PROTOCOL) [not found]\n",
                      found + "ConnectController() adapter [0] with status [14] EFI_NOT_FOUND\n",
                      found + "Looking again for IPv4 interfaces\n"]
        else:
            cause = cause_lines.NO_ADAPTER
            looked = [found + "Network adapters (Simple Network) [0]\n",
                      found + "Random-number source (EFI_RNG_PROTOCOL) [not found]\n"]
            self.assertNotIn("ConnectController()", log)
        self.assertEqual(log.count("RunDownloadSequence(): Network device not found\n" + cause), 5, self.context())
        self.assertEqual(screen.count("Network device not found. Please check your PC setting\n" + cause), 5,
                         self.context())
        for line in looked:
            self.assertEqual(log.count(line), 5, line + self.context())
            self.assertEqual(screen.count(line), 5, line + self.context())

    def test_log_and_screen_name_qemus_own_pc(self):
        # No -smbios: QEMU's own values through the default 32-bit entry
        # point; no RNG device, and the NIC (2025.02 only) is an adapter
        # all the same.
        adapters = ["1af4:1000 Virtio Network Driver"] if self.needs_rng else []
        pc_identity.check(self, self.result.stick_log_text, self.result.text, adapters=adapters, rng=False,
                          smbios_given=False)


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-entry-")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
