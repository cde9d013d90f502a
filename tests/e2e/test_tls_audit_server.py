#!/usr/bin/env python3
"""tools/tls_audit.py and check_server.py --audit, on this machine only:

  * each certificate the tool made carries exactly its fault, as the openssl
    CLI verifies it here (the table below is written apart from both tools);
  * check_server.py --audit passes the tool's nginx, port by port;
  * a server whose ports present the wrong faults fails on those ports, and
    only those, naming what they present;
  * bad arguments of both tools get one clear line and exit status 2, a bad
    CA a clear line and status 1, never a traceback.

Run by ctest as e2e.tls_audit_server (E2E_WORKDIR is its work directory).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOOLS = HERE.parents[1] / "tools"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(TOOLS))
import test_tls_audit_firmware as audit_boot  # noqa: E402
from servercheck.audit_ports import AUDIT_PORTS  # noqa: E402

HOST = "10.0.2.100"
WORK = Path(os.environ.get("E2E_WORKDIR") or tempfile.mkdtemp(prefix="httpstest-tls-audit-server-"))

# What `openssl verify` reports for each certificate, strict: the CA, the IP,
# the TLS server purpose and security level 2 (None: it verifies).
STRICT_VERDICT = {
    "control": None,
    "expired": "certificate has expired",
    "not-yet-valid": "certificate is not yet valid",
    "other-name": "IP address mismatch",
    "unknown-ca": "self-signed certificate in certificate chain",
    "non-ca-issuer": "invalid CA certificate",
    "rsa-1024": "EE certificate key too weak",
    "sha1": "CA signature digest algorithm too weak",
    "forged-signature": "certificate signature failure",
    "client-only": "unsuitable certificate purpose",
}


def run(*args, **options):
    return subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120, **options)


def openssl_verify(directory: Path, key: str) -> str:
    """openssl's words for the chain file of `key`: "OK" or its first error."""
    chain = directory / f"{key}.pem"
    result = subprocess.run(["openssl", "verify", "-CAfile", str(directory / "ca.pem"), "-untrusted", str(chain),
                             "-verify_ip", HOST, "-purpose", "sslserver", "-auth_level", "2", str(chain)],
                            capture_output=True, text=True)
    for line in (result.stdout + result.stderr).splitlines():
        if " depth lookup: " in line:
            return line.split(" depth lookup: ", 1)[1].strip()
    return "OK" if result.returncode == 0 else result.stdout + result.stderr


def start_copy(source: Path, target: Path, swaps):
    """A copy of the audit server in `source` on new ports, with chain files swapped:
    `swaps` maps a port's key to the key whose certificate it is to present."""
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target, ignore=shutil.ignore_patterns("logs", "temp", "*.pid"))
    for sub in ("logs", "temp"):
        (target / sub).mkdir()
    for key, other in swaps.items():
        for kind in ("pem", "key"):
            shutil.copyfile(source / f"{other}.{kind}", target / f"{key}.{kind}")
    for _attempt in range(10):
        base = audit_boot.random.randrange(20000, 60000)
        if not audit_boot._ports_free(base):
            continue
        config = (source / "nginx.conf").read_text().replace(str(source), str(target))
        for index in range(len(AUDIT_PORTS)):
            config = config.replace(f":{StartedServer.base + index} ssl", f":{base + index} ssl")
        (target / "nginx.conf").write_text(config)
        process = audit_boot.tls_audit.start(target, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if audit_boot._listening(base, process):
            return process, base
        audit_boot.tls_audit.stop(process)
    raise RuntimeError("no free ports for the copy of the audit server")


class StartedServer(unittest.TestCase):
    """The tool's audit server with a CA of its own, started once for the class."""
    base = 0

    @classmethod
    def setUpClass(cls):
        cls.out = WORK / "audit"
        shutil.rmtree(cls.out, ignore_errors=True)
        for _attempt in range(10):
            base = audit_boot.random.randrange(20000, 60000)
            if not audit_boot._ports_free(base):
                continue
            made = run(str(TOOLS / "tls_audit.py"), "make", "--host", HOST, "--first-port", str(base),
                       "--out", str(cls.out))
            if made.returncode != 0:
                raise AssertionError(f"tls_audit.py make failed:\n{made.stdout}{made.stderr}")
            cls.process = audit_boot.tls_audit.start(cls.out, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if audit_boot._listening(base, cls.process):
                StartedServer.base = base
                return
            audit_boot.tls_audit.stop(cls.process)
        raise RuntimeError("no free ports for the audit server")

    @classmethod
    def tearDownClass(cls):
        audit_boot.tls_audit.stop(cls.process)

    def check(self, base):
        return run(str(TOOLS / "check_server.py"), HOST, "--audit", str(base), "--ca", str(self.out / "ca.pem"),
                   "--connect", "127.0.0.1:1")


class AuditServerTest(StartedServer):
    def test_each_certificate_carries_its_fault_as_openssl_sees_it(self):
        for port in AUDIT_PORTS:
            with self.subTest(fault=port.key):
                self.assertEqual(openssl_verify(self.out, port.key), STRICT_VERDICT[port.key] or "OK")

    def test_check_server_passes_every_port_of_the_tool(self):
        checked = self.check(self.base)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        lines = [line for line in checked.stdout.splitlines() if line.startswith("[")]
        self.assertEqual(len(lines), len(AUDIT_PORTS), checked.stdout)
        for index, (line, port) in enumerate(zip(lines, AUDIT_PORTS)):
            self.assertTrue(line.startswith(f"[ ok ] {index + 1}. port {self.base + index}, {port.name}: "), line)
        self.assertIn("valid 2020-01-01 00:00:00Z to 2021-01-01 00:00:00Z", lines[1])

    def test_ports_that_present_the_wrong_fault_fail_alone(self):
        # The expired port presents the SHA-1 certificate, the 1024-bit one a good
        # certificate, the control an expired one.
        process, base = start_copy(self.out, WORK / "wrong", {"expired": "sha1", "rsa-1024": "control",
                                                              "control": "expired"})
        try:
            checked = self.check(base)
        finally:
            audit_boot.tls_audit.stop(process)
        self.assertEqual(checked.returncode, 1, checked.stdout)
        failed = {line.split(".")[0][7:] for line in checked.stdout.splitlines() if line.startswith("[FAIL]")}
        self.assertEqual(failed, {"1", "2", "7"}, checked.stdout)
        self.assertIn("the control must verify but does not: certificate has expired", checked.stdout)
        self.assertIn("presents another fault: a strict client reports CA signature digest algorithm too weak",
                      checked.stdout)
        self.assertIn("verifies as a good certificate: it presents no fault at all", checked.stdout)
        self.assertIn("3 of 10 audit ports are wrong (1, 2, 7)", checked.stdout)


class BadArgumentsTest(unittest.TestCase):
    def test_each_bad_argument_gets_one_clear_line(self):
        out = WORK / "bad"
        cases = [
            (["--first-port", "0"], "the first audit port must be a number from 1 to 65526"),
            (["--first-port", "65527"], "the first audit port must be a number from 1 to 65526"),
            (["--first-port", "84x3"], "the first audit port must be a number"),
            (["--first-port", "8443", "--ca", "ca.pem"], "--ca and --ca-key go together"),
            (["--first-port", "8443", "--ca", "/nonexistent.pem", "--ca-key", "/nonexistent.key"],
             "--ca /nonexistent.pem: no such file"),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                result = run(str(TOOLS / "tls_audit.py"), "make", "--host", HOST, "--out", str(out), *extra)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
        with self.subTest("a host with a scheme"):
            result = run(str(TOOLS / "tls_audit.py"), "make", "--host", "https://x.test", "--first-port", "8443",
                         "--out", str(out))
            self.assertEqual(result.returncode, 2)
            self.assertIn("drop the https://", result.stderr)
        with self.subTest("make's words"):
            result = subprocess.run(["make", "-s", "-C", str(HERE.parents[1]), "audit-server", "AUDIT=70000"],
                                    capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("error: the first audit port must be a number from 1 to 65526", result.stderr)
            self.assertNotIn("--first-port", result.stderr)

    def test_a_ca_that_is_not_a_ca_or_not_its_key_is_refused(self):
        made = WORK / "made"
        shutil.rmtree(made, ignore_errors=True)
        first = run(str(TOOLS / "tls_audit.py"), "make", "--host", HOST, "--first-port", "8443", "--out", str(made))
        self.assertEqual(first.returncode, 0, first.stderr)
        for ca, key, message in ((made / "control.pem", made / "control.key", "is not a CA certificate"),
                                 (made / "ca.pem", made / "control.key", "is not the key of --ca")):
            with self.subTest(message=message):
                result = run(str(TOOLS / "tls_audit.py"), "make", "--host", HOST, "--first-port", "8443",
                             "--out", str(WORK / "other"), "--ca", str(ca), "--ca-key", str(key))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)

    def test_check_server_audit_needs_a_ca_and_a_port_that_fits(self):
        for extra, message in ((["--audit", "8443"], "--audit needs --ca"),
                               (["--audit", "65530", "--ca", "/etc/hostname"], "")):
            with self.subTest(extra=extra):
                result = run(str(TOOLS / "check_server.py"), HOST, *extra)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
