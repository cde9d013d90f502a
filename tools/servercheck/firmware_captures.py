"""The firmware generations the server is judged for: each by a ClientHello it
sent, captured from OVMF and kept with the end-to-end tests' fixtures."""

from pathlib import Path
from typing import List, NamedTuple

from . import raw_tls
from .firmware_tls import FIRMWARE_2022, FIRMWARE_2025

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "e2e" / "fixtures"


class Firmware(NamedTuple):
    name: str
    capture: Path


# In the order the results are shown: the older first.
FIRMWARES = (
    Firmware(FIRMWARE_2022, FIXTURES / "ovmf-client-hello.bin"),
    Firmware(FIRMWARE_2025, FIXTURES / "ovmf-2025.02-client-hello.bin"),
)
FIRMWARE_CHOICES = tuple(firmware.name for firmware in FIRMWARES) + ("both",)


class Captured(NamedTuple):
    name: str
    hello: raw_tls.Hello

    def label(self, host: str) -> str:
        """The generation and what it sends as SNI, e.g. "2025.02 (SNI download.test)"."""
        return f"{self.name} ({'SNI ' + host if self.hello.sends_sni else 'no SNI'})"


def load(choice: str):
    """(the captured hellos of `choice`, the names whose capture is missing).

    ValueError when the one generation asked for has no capture here.
    """
    wanted = [firmware for firmware in FIRMWARES if choice in ("both", firmware.name)]
    found: List[Captured] = []
    missing: List[str] = []
    for firmware in wanted:
        try:
            found.append(Captured(firmware.name, raw_tls.read_hello(firmware.capture.read_bytes())))
        except (OSError, ValueError):
            missing.append(firmware.name)
    if not found:
        raise ValueError(f"no usable ClientHello capture of OVMF {', '.join(missing)} in {FIXTURES}")
    return found, missing
