#!/usr/bin/env python3
"""The firmware's TLS ClientHello still matches the table of tools/check_server.py.

OVMF boots the image against a listener that records the first TLS
ClientHello and closes the connection; the run stops there (the firmware's
request has failed, nothing more is needed). The hello's suites, signature
algorithms, version and extensions must be those of the tool's table for
the firmware generation booted (HTTPS_TEST_FIRMWARE), which was taken from
such captures (tests/e2e/fixtures/ovmf-client-hello.bin for 2022.11,
ovmf-2025.02-client-hello.bin for 2025.02). Its SNI is the generation's
quirk: 2022.11 sends none, 2025.02 the URL's IP literal, which the TLS
standard does not allow in server_name.

    test_client_hello.py --image build/test/HttpsTest.efi --work-dir DIR [--timeout S]
"""

import socket
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import certs  # noqa: E402
import qemu_harness  # noqa: E402
from https_server import GUEST_SERVER_IP, GUEST_SERVER_PORT  # noqa: E402
from servercheck import firmware_tls  # noqa: E402

IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 120.0
MAX_HELLO_BYTES = 65536


def _whole_handshake(data):
    """True when `data` holds a whole first handshake message."""
    try:
        firmware_tls.handshake_message(data)
        return True
    except ValueError:
        return False


class HelloRecorder:
    """Listens on 127.0.0.1; keeps the bytes of the first complete ClientHello."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.hello = None
        self.got_hello = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while not self.got_hello.is_set():
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                self._record(connection)

    def _record(self, connection):
        """Read one connection until its first handshake message is whole."""
        connection.settimeout(10)
        data = b""
        try:
            while len(data) < MAX_HELLO_BYTES:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                data += chunk
                if _whole_handshake(data):
                    self.hello = data
                    self.got_hello.set()
                    return
        except OSError:
            return

    def close(self):
        self.listener.close()


class ClientHelloTest(unittest.TestCase):
    def test_firmware_hello_matches_the_tools_table(self):
        recorder = HelloRecorder()
        self.addCleanup(recorder.close)
        certificates = certs.make_certs(str(WORK_DIR / "certs"))
        config = qemu_harness.QemuConfig(
            image=IMAGE, work_dir=WORK_DIR / "vm", cacerts=Path(certificates) / "cacerts.bin",
            nics=[qemu_harness.Nic(guestfwd=[(GUEST_SERVER_IP, GUEST_SERVER_PORT, recorder.port)])])
        started = time.monotonic()
        with qemu_harness.QemuRun(config) as vm:
            while not recorder.got_hello.wait(0.5) and vm.running() and time.monotonic() - started < TIMEOUT:
                pass
            serial = vm.serial_text()
        self.assertIsNotNone(recorder.hello, f"no ClientHello within {TIMEOUT:.0f} s\n--- serial ---\n{serial}")
        (WORK_DIR / "client-hello.bin").write_bytes(recorder.hello)
        hello = firmware_tls.parse_client_hello(recorder.hello)
        self.assertEqual(firmware_tls.differences_from_table(hello, config.firmware), [],
                         f"OVMF {config.firmware}'s ClientHello changed (kept in {WORK_DIR / 'client-hello.bin'}): "
                         "update tools/servercheck/firmware_tls.py and the fixture")
        expected_names = [GUEST_SERVER_IP.encode()] if firmware_tls.sends_sni(config.firmware) else []
        self.assertEqual(hello.server_names, expected_names, f"SNI of OVMF {config.firmware}")


def main() -> int:
    global IMAGE, WORK_DIR, TIMEOUT
    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-hello-")
    IMAGE, WORK_DIR, TIMEOUT = args.image, args.work_dir, args.timeout
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
