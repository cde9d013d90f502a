#!/usr/bin/env python3
"""The TLS audit on real firmware (OVMF under QEMU, the generation of
HTTPS_TEST_FIRMWARE): an audit image runs its five cycles against the local
HTTPS server, then asks the ten audit ports of the same host, which QEMU's
user network forwards to a local nginx made by tools/tls_audit.py with the
test CA.  One boot; the checks:

  * the cycles still pass five times, the audit comes after them and before
    the summary, one line per port in order, the summary adds up;
  * every certificate the firmware reports ACCEPTED (and the control) shows
    a HEAD request on its port in the audit server's access log, and no
    refused one does: the firmware's verdict is the server's truth;
  * each refusal's status and time, the PC's clock and the certificates'
    dates are in the log; a finding for each acceptance.

What the firmware did is written to WORK_DIR/audit.json (docs/tls-audit.md
holds the results of both generations).

    test_tls_audit_firmware.py --image IMG --audit-image A.efi --size N --first-port P --work-dir DIR
"""

import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import tls_audit  # noqa: E402
from servercheck.audit_ports import AUDIT_PORTS  # noqa: E402

AUDIT_IMAGE: Path = Path()
WORK_DIR: Path = Path()
TIMEOUT = 420.0
FILE_SIZE = 2 * 1024 * 1024
FIRST_PORT = 8443
GUEST_HOST = https_server.GUEST_SERVER_IP
CHECKS = len(AUDIT_PORTS) - 1
_VERDICT = re.compile(r"^TLS audit: (?P<name>.+?): (?P<verdict>connected|refused|ACCEPTED|inconclusive.*)$", re.M)
_DETAIL = re.compile(r"^TlsAudit\(\): (?P<name>.+?): port (?P<port>\d+): (?P<what>.*)$", re.M)


def _ports_free(base):
    """True when 127.0.0.1 ports base..base+9 can all be bound now."""
    sockets = []
    try:
        for port in range(base, base + len(AUDIT_PORTS)):
            probe = socket.socket()
            sockets.append(probe)
            probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        for probe in sockets:
            probe.close()


def _listening(base, process, timeout=10.0):
    """True once nginx accepts on every audit port; False if it ends first."""
    deadline = time.monotonic() + timeout
    for port in range(base, base + len(AUDIT_PORTS)):
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    return False
                time.sleep(0.05)
    return True


def start_audit_server(out, certs_dir):
    """The audit's nginx on 10 free local ports in a row, signed by the test CA: (process, base)."""
    for _attempt in range(10):
        base = random.randrange(20000, 60000)
        if not _ports_free(base):
            continue
        tls_audit.make_audit(out, GUEST_HOST, base, certs_dir / "ca.pem", certs_dir / "ca.key")
        with open(out / "logs" / "nginx.stderr", "wb") as stderr:
            process = tls_audit.start(out, stdout=stderr, stderr=subprocess.STDOUT, start_new_session=True)
        if _listening(base, process):
            return process, base
        tls_audit.stop(process)
    raise RuntimeError(f"no 10 free ports in a row for the audit server; see {out}/logs")


def audit_requests(out):
    """The ports the audit server got a request on (its access log)."""
    try:
        text = (out / "logs" / "access.log").read_text()
    except FileNotFoundError:
        return []
    return [int(port) for port in re.findall(r" port (\d+) \"HEAD ", text)]


class AuditOnFirmwareTest(qemu_harness.RunTestCase):
    @classmethod
    def setUpClass(cls):
        cls.firmware = qemu_harness.default_firmware()
        server = https_server.HttpsServer(WORK_DIR / "server", scenario="normal", file_size=FILE_SIZE)
        server.start()
        audit_dir = WORK_DIR / "audit-server"
        shutil.rmtree(audit_dir, ignore_errors=True)   # an earlier run's access log
        audit, base = None, None
        try:
            if bytes.fromhex(server.file_digest) not in AUDIT_IMAGE.read_bytes():
                raise AssertionError(f"{AUDIT_IMAGE} was not built for the digest of the {FILE_SIZE}-byte test file")
            audit, base = start_audit_server(audit_dir, Path(server.certs_dir))
            forwards = [(GUEST_HOST, https_server.GUEST_SERVER_PORT, server.port)]
            forwards += [(GUEST_HOST, FIRST_PORT + index, base + index) for index in range(len(AUDIT_PORTS))]
            config = qemu_harness.QemuConfig(image=AUDIT_IMAGE, work_dir=WORK_DIR / "qemu",
                                             log_stick=qemu_harness.LogStick(),
                                             nics=[qemu_harness.Nic(guestfwd=forwards)],
                                             cacerts=Path(server.cacerts_bin))
            with qemu_harness.QemuRun(config) as vm:
                cls.reached = qemu_harness.run_to_restart(vm, TIMEOUT)
                cls.result = vm.wait(timeout=60)
        finally:
            if audit is not None:
                tls_audit.stop(audit)
            server.stop()
        cls.base = base
        cls.asked = audit_requests(audit_dir)
        cls.verdicts = {m["name"]: m["verdict"] for m in _VERDICT.finditer(cls.result.text)}
        details = {m["name"]: m["what"] for m in _DETAIL.finditer(cls.result.stick_log_text or "")}
        (WORK_DIR / "audit.json").write_text(json.dumps(
            {"firmware": cls.firmware, "verdicts": cls.verdicts, "log": details}, indent=2) + "\n")

    def test_the_cycles_pass_and_the_audit_comes_before_the_summary(self):
        self.assertTrue(self.reached, f"no restart prompt within {TIMEOUT:.0f} s{self.context()}")
        text = self.result.text
        self.assertEqual(text.count("Test cycle all done: Pass 5, Fail 0"), 1, self.context())
        lines = [f"TLS audit: {CHECKS} checks and the control on ports {FIRST_PORT}-{FIRST_PORT + CHECKS}"]
        lines += [f"TLS audit: {port.name}: " for port in AUDIT_PORTS]
        self.assertInOrder(text, ["File Verification SUCCESS"] * 5 + lines + ["TLS audit: 9 checks, ",
                                                                               "Test cycle all done"])
        self.assertEqual(self.verdicts.get(AUDIT_PORTS[0].name), "connected", self.context())
        counts = [sum(1 for port in AUDIT_PORTS[1:] if self.verdicts.get(port.name, "").startswith(word))
                  for word in ("refused", "ACCEPTED", "inconclusive")]
        summary = f"TLS audit: {CHECKS} checks, {counts[0]} refused, {counts[1]} accepted"
        summary += f", {counts[2]} inconclusive" if counts[2] else ""
        self.assertIn(summary + "\n", text, self.context())
        self.assertEqual(counts[2], 0, f"no check may be inconclusive against the local server{self.context()}")

    def test_what_the_firmware_accepted_is_what_the_server_answered(self):
        accepted = {FIRST_PORT + index for index, port in enumerate(AUDIT_PORTS)
                    if self.verdicts.get(port.name) in ("connected", "ACCEPTED")}
        answered = {FIRST_PORT + port - self.base for port in self.asked}
        self.assertEqual(answered, accepted, f"HEAD requests on {sorted(answered)}{self.context()}")
        # Both generations accept an expired certificate (measured before this audit).
        self.assertEqual(self.verdicts.get("expired certificate"), "ACCEPTED", self.context())

    def test_the_log_has_each_answer_the_clock_the_dates_and_the_findings(self):
        log = self.log()
        for index, port in enumerate(AUDIT_PORTS):
            verdict = self.verdicts.get(port.name)
            detail = f"TlsAudit(): {port.name}: port {FIRST_PORT + index}: "
            if verdict == "refused":
                self.assertRegex(log, re.escape(detail) + r"Request\(\) ended EFI_\w+ \[\d+\] at \d+:\d\d:\d\d, "
                                      r"\d+ s after the request\n")
            elif verdict in ("connected", "ACCEPTED"):
                self.assertIn(detail + "response head, HTTP status [3] SUCCESS HTTP_STATUS_200_OK", log)
        self.assertRegex(log, r"TlsAudit\(\): PC clock \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n")
        self.assertIn("TlsAudit(): expired certificate: valid 2020-01-01 to 2021-01-01\n", log)
        findings = re.findall(r"^Finding: .*$", self.result.text, re.M)
        self.assertEqual(len(findings), list(self.verdicts.values()).count("ACCEPTED"), self.context())


def main() -> int:
    global AUDIT_IMAGE, WORK_DIR, TIMEOUT, FILE_SIZE, FIRST_PORT

    def add_arguments(parser):
        parser.add_argument("--audit-image", required=True, type=Path,
                            help="the image built with TLS_AUDIT=--first-port and the digest of the --size file")
        parser.add_argument("--size", type=int, default=FILE_SIZE, help="test file size in bytes")
        parser.add_argument("--first-port", type=int, default=FIRST_PORT, help="the image's TLS_AUDIT")

    args, rest = qemu_harness.parse_test_arguments(__doc__, TIMEOUT, "httpstest-tls-audit-",
                                                   timeout_help="seconds the boot may take to reach its end",
                                                   add_arguments=add_arguments)
    WORK_DIR, TIMEOUT = args.work_dir, args.timeout
    AUDIT_IMAGE, FILE_SIZE, FIRST_PORT = args.audit_image.resolve(), args.size, args.first_port
    os.makedirs(WORK_DIR, exist_ok=True)
    return qemu_harness.run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
