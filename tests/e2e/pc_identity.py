"""The PC's identity on real firmware: QEMU's SMBIOS values for a test's
boot, and the lines the application must log and show for them.

    config = QemuConfig(..., extra_args=pc_identity.qemu_args() + ...)
    pc_identity.check(self, result.stick_log_text, result.text, adapters=["1af4:1000 Virtio Network Driver"])

QEMU's default 32-bit SMBIOS entry point leaves OVMF publishing only that
one; `entry_point_64=True` (QEMU's `smbios-entry-point-type=64`) makes OVMF
publish the 64-bit one beside it, so a boot reads the 3.0 entry point.
"""

import re
from typing import List, Optional

import qemu_harness

PREFIX = "LogPcIdentity(): "

BIOS_VENDOR = "Lab BIOS Co"
BIOS_VERSION = "2.15.1-lab"
BIOS_DATE = "03/04/2025"
MANUFACTURER = "Lab Maker"
PRODUCT = "Lab PC 7"
SERIAL = "SN-0042"
UUID = "12345678-9abc-def0-0123-456789abcdef"

SCREEN_LINE = f"PC: {MANUFACTURER} {PRODUCT}, BIOS {BIOS_VERSION}"

# What each generation's plain (not Secure Boot) code says of itself: the
# system table's vendor, and Secure Boot (2025.02's plain code has no
# SecureBoot variable at all, 2022.11's says 0).
PLAIN_FIRMWARE = {
    qemu_harness.FIRMWARE_2022: dict(vendor="EDK II", secure_boot="off"),
    qemu_harness.FIRMWARE_2025: dict(vendor="Debian distribution of EDK II", secure_boot="not supported"),
}


def qemu_args(entry_point_64: bool = False) -> List[str]:
    """-smbios type 0 and type 1 values (no commas in them: QEMU would need them doubled)."""
    args = ["-smbios", f"type=0,vendor={BIOS_VENDOR},version={BIOS_VERSION},date={BIOS_DATE}",
            "-smbios", f"type=1,manufacturer={MANUFACTURER},product={PRODUCT},serial={SERIAL},uuid={UUID}"]
    if entry_point_64:
        args += ["-machine", "smbios-entry-point-type=64"]
    return args


def facts(log: str) -> dict:
    """The INFO facts of the first run in `log`, label: value."""
    found = {}
    for line in log.splitlines():
        match = re.match(re.escape(PREFIX) + r"INFO: ([^:]+): (.*)$", line)
        if match and match.group(1) not in found:
            found[match.group(1)] = match.group(2)
    return found


def check(test, log: Optional[str], screen: str, adapters: List[str], secure_boot: Optional[str] = None,
          rng: Optional[bool] = None, entry_point_64: bool = False, smbios_given: bool = True) -> None:
    """Assert the identity lines of a boot: the SMBIOS values given to QEMU
    (or QEMU's own), the firmware's facts, each adapter as "vendor:device
    driver", and the screen line.  `test` is the unittest.TestCase; `rng`
    as the boot's QemuConfig.rng (None: the harness's choice for the
    generation under test, an RNG device where its network stack needs one);
    `secure_boot` None: what the generation's plain code says."""
    firmware = qemu_harness.firmware()
    plain = PLAIN_FIRMWARE[firmware.generation]
    rng = firmware.needs_rng if rng is None else rng
    test.assertIsNotNone(log, "no boot.log")
    got = facts(log)
    test.assertNotIn(PREFIX + "ERROR", log)
    test.assertRegex(got.get("UEFI revision", ""), r"^2\.\d+(\.\d)? \(0x000200[0-9a-f]{2}\)$")
    test.assertEqual(got.get("Firmware vendor"), plain["vendor"])
    test.assertIn("SMBIOS 32-bit entry point", got)
    test.assertEqual("SMBIOS 64-bit entry point" in got, entry_point_64, got)
    if smbios_given:
        expected = {"BIOS vendor": BIOS_VENDOR, "BIOS version": BIOS_VERSION, "BIOS release date": BIOS_DATE,
                    "System manufacturer": MANUFACTURER, "System product name": PRODUCT,
                    "System serial number": SERIAL, "System UUID": UUID}
        test.assertEqual({label: got.get(label) for label in expected}, expected)
        test.assertIn(SCREEN_LINE + "\n", screen)
    else:
        test.assertEqual(got.get("System manufacturer"), "QEMU")
        test.assertRegex(screen, r"\nPC: QEMU .*, BIOS \S+\n")
    test.assertEqual(got.get("Secure Boot"), secure_boot or plain["secure_boot"])
    test.assertEqual(got.get("RNG protocol"), "present" if rng else "absent")
    test.assertEqual(got.get("Adapters"), str(len(adapters)))
    shown = [f"{got.get(f'Adapter {n} PCI')} {got.get(f'Adapter {n} driver')}" for n in range(1, len(adapters) + 1)]
    test.assertEqual(shown, adapters)
    for n in range(1, len(adapters) + 1):
        test.assertRegex(got.get(f"Adapter {n} MAC", ""), r"^([0-9a-f]{2}:){5}[0-9a-f]{2}$")
