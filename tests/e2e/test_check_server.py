#!/usr/bin/env python3
"""tools/check_server.py against the local nginx and against hostile servers.

A good server passes (the tool and `make check-server`); every faulty variant
fails exactly on the check that names it; bad arguments and servers that
stall or flood end with a clear line, never a traceback, in bounded time.
The stored ClientHello of OVMF matches the tool's table of the firmware's
suites (test_client_hello.py compares a fresh capture on a real boot).

Run: python3 -m unittest tests/e2e/test_check_server.py   (E2E_WORKDIR=<dir>
keeps the work files there instead of a temporary directory.)
"""

import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tools"))
import https_server  # noqa: E402
from servercheck import firmware_tls  # noqa: E402

TOOL = ROOT / "tools" / "check_server.py"
SIZE = 2 * 1024 * 1024 + 12345
HOST = "download.test"
WRONG_DIGEST = "0" * 64
_LINE = re.compile(r"^\[ *(ok|warn|FAIL) *\] (\d)\. ", re.M)


def run_tool(*args, timeout=60):
    """(exit code, stdout, stderr) of the tool."""
    done = subprocess.run([sys.executable, str(TOOL), *args], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def failed_checks(output):
    """The numbers of the checks the tool reports as failed."""
    return {int(number) for status, number in _LINE.findall(output) if status == "FAIL"}


def check_line(output, number):
    return next(line for line in output.splitlines() if re.match(rf"^\[.*\] {number}\. ", line))


class CheckServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = os.environ.get("E2E_WORKDIR")
        if base:
            os.makedirs(base, exist_ok=True)
        cls.workdir = tempfile.mkdtemp(prefix="check-server-", dir=base)

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("E2E_WORKDIR"):
            shutil.rmtree(cls.workdir, ignore_errors=True)

    def server(self, scenario="normal", **options):
        server = https_server.HttpsServer(self.workdir, scenario, SIZE, **options).start()
        self.addCleanup(server.stop)
        return server

    def check(self, server, *extra, host=HOST, ca=None, digest=None):
        """Run the tool against `server` as the lab would, with its CA and digest."""
        args = [host, "--connect", f"127.0.0.1:{server.port}", "--ca", ca or server.ca_pem,
                "--sha256", digest or server.file_digest, *extra]
        return run_tool(*args)

    def assert_clean(self, code, out, err, want_code):
        self.assertEqual(code, want_code, out + err)
        self.assertNotIn("Traceback", out + err)
        self.assertEqual(len(_LINE.findall(out)), 7, out)

    def test_good_server_holds_every_check(self):
        server = self.server()
        cases = (("DNS name, PEM CA", HOST, server.ca_pem),
                 ("IP literal, the firmware's CA list", https_server.GUEST_SERVER_IP, server.cacerts_bin))
        for label, host, ca in cases:
            with self.subTest(label):
                code, out, err = self.check(server, host=host, ca=ca)
                self.assert_clean(code, out, err, 0)
                self.assertIn("all 7 checks hold", out)
                self.assertIn("AES256-GCM-SHA384 (0x009D)", check_line(out, 2))
                self.assertRegex(check_line(out, 7), r"MB/s")

    def test_expired_certificate_is_a_warning_not_a_failure(self):
        code, out, err = self.check(self.server("expired"))
        self.assert_clean(code, out, err, 0)
        self.assertRegex(check_line(out, 3), r"^\[warn\] 3\. .*warning: the certificate is expired")

    def test_each_faulty_server_fails_on_the_check_that_names_it(self):
        certs_dir = os.path.join(self.workdir, "certs")
        # (variant, scenario, server options, the tool's --ca/--sha256, {failing check: words in its line})
        cases = (
            ("TLS 1.3 only", "tls13", {}, {}, {2: "only TLSv1.3"}),
            ("ECDSA-only certificate", "ecdsa", {}, {}, {2: "ECDHE-ECDSA", 3: "not RSA"}),
            ("certificate for another name", "badsan", {}, {}, {3: "do not hold DNS:download.test"}),
            ("a CA the tool is not given", "normal", {}, {"ca": os.path.join(certs_dir, "wrong-ca.pem")},
             {3: "does not verify"}),
            ("max_ranges 0", "noranges", {}, {}, {6: "status 200, not 206"}),
            ("chunked answer", "chunked", {}, {}, {5: "chunked"}),
            ("slow first byte", "slowstart", {"stall_seconds": 8}, {}, {5: "no answer within 5 s"}),
            ("wrong digest", "normal", {}, {"digest": WRONG_DIGEST}, {7: f"not {WRONG_DIGEST}"}),
            ("SNI-only site", "snionly", {}, {}, {3: "do not hold", 4: "another certificate"}),
        )
        for variant, scenario, options, tool_options, named in cases:
            with self.subTest(variant):
                server = self.server(scenario, **options)
                code, out, err = self.check(server, **tool_options)
                self.assert_clean(code, out, err, 1)
                self.assertEqual(failed_checks(out), set(named), out)
                for number, words in named.items():
                    self.assertIn(words, check_line(out, number))

    def test_make_check_server_passes_the_settings_through(self):
        make = shutil.which("make")
        if make is None:
            self.skipTest("no make")
        server = self.server()
        done = subprocess.run([make, "-s", "-C", str(ROOT), "check-server", f"HOST={HOST}",
                               f"CONNECT=127.0.0.1:{server.port}", f"CA={server.ca_pem}",
                               f"SHA256={server.file_digest}"], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("all 7 checks hold", done.stdout)
        done = subprocess.run([make, "-s", "-C", str(ROOT), "check-server"], capture_output=True, text=True,
                              timeout=60, env=dict(os.environ, HOST="buildmachine"))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("HOST is required", done.stderr)

    def test_bad_arguments_end_with_a_usage_error(self):
        ca_dir = tempfile.mkdtemp(dir=self.workdir)
        key = os.path.join(ca_dir, "key.pem")
        Path(key).write_text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
        cases = (
            (["bad_host!"], "neither a host name nor an IP literal"),
            (["download.test:99999"], "port '99999'"),
            (["download.test:8443", "--port", "443"], "--port says 443"),
            (["download.test", "--connect", "127.0.0.1"], "needs a port"),
            (["download.test", "--sha256", "abc"], "64 hex digits"),
            (["download.test", "--ca", os.path.join(ca_dir, "missing.pem")], "cannot read"),
            (["download.test", "--ca", key], "private key"),
            (["download.test", "--timeout", "0"], "more than 0 seconds"),
        )
        for args, words in cases:
            with self.subTest(args=args):
                code, out, err = run_tool(*args)
                self.assertEqual(code, 2, out + err)
                self.assertIn(words, err)
                self.assertNotIn("Traceback", err)

    def test_no_server_fails_the_connection_and_checks_nothing_more(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]  # bound, not listening: connections are refused
            code, out, err = run_tool(HOST, "--connect", f"127.0.0.1:{port}")
        self.assert_clean(code, out, err, 1)
        self.assertEqual(failed_checks(out), set(range(1, 8)), out)
        self.assertIn("refused", check_line(out, 1))
        self.assertIn("no TCP connection (check 1)", check_line(out, 7))

    def test_hostile_servers_are_judged_within_the_time_outs(self):
        # A server that accepts and never speaks: every handshake times out.
        silent = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(silent.close)
        code, out, err = run_tool(HOST, "--connect", f"127.0.0.1:{silent.getsockname()[1]}",
                                  "--timeout", "1", timeout=60)
        self.assert_clean(code, out, err, 1)
        self.assertIn("no answer within 1 s", check_line(out, 2))
        # A TLS server whose headers never end: the tool stops at 64 KiB.
        flood = _FloodingServer(os.path.join(self.workdir, "certs"))
        self.addCleanup(flood.close)
        self.server()  # makes the certificates the flooding server uses
        flood.start()
        code, out, err = run_tool(HOST, "--connect", f"127.0.0.1:{flood.port}", "--timeout", "5", timeout=60)
        self.assert_clean(code, out, err, 1)
        self.assertIn("longer than 64 KiB", check_line(out, 5))
        # A slow download stops at --download-seconds.
        slow = self.server(limit_rate="256k")
        code, out, err = self.check(slow, "--download-seconds", "1")
        self.assert_clean(code, out, err, 1)
        self.assertEqual(failed_checks(out), {7}, out)
        self.assertIn("not done within 1 s", check_line(out, 7))


class _FloodingServer:
    """TLS on 127.0.0.1 answering every request with a header block that never ends."""

    def __init__(self, certs_dir):
        self.certs_dir = certs_dir
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.set_ciphers("AES128-GCM-SHA256:@SECLEVEL=0")  # the firmware's RSA key exchange
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(os.path.join(self.certs_dir, "server.pem"),
                                os.path.join(self.certs_dir, "server.key"))
        threading.Thread(target=self._serve, args=(context,), daemon=True).start()

    def _serve(self, context):
        while True:
            try:
                raw, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._flood, args=(context, raw), daemon=True).start()

    @staticmethod
    def _flood(context, raw):
        try:
            with context.wrap_socket(raw, server_side=True) as tls:
                tls.settimeout(10)
                tls.recv(4096)
                tls.sendall(b"HTTP/1.1 200 OK\r\n")
                for _ in range(10000):
                    tls.sendall(b"X-Filler: " + b"x" * 1000 + b"\r\n")
        except OSError:
            pass

    def close(self):
        self.listener.close()


# Each generation's stored capture and the host names its SNI carries.
STORED_HELLOS = (
    (firmware_tls.FIRMWARE_2022, "ovmf-client-hello.bin", []),
    (firmware_tls.FIRMWARE_2025, "ovmf-2025.02-client-hello.bin", [b"10.0.2.100"]),
)


class StoredClientHelloTest(unittest.TestCase):
    def test_each_stored_ovmf_hello_matches_its_generations_table(self):
        hellos = {}
        for firmware, name, server_names in STORED_HELLOS:
            with self.subTest(firmware):
                hello = hellos[firmware] = firmware_tls.parse_client_hello((HERE / "fixtures" / name).read_bytes())
                self.assertEqual(firmware_tls.differences_from_table(hello, firmware), [])
                self.assertEqual(hello.server_names, server_names)
                self.assertEqual(firmware_tls.sends_sni(firmware), bool(server_names))
                self.assertNotIn(firmware_tls.EXTENSION_SUPPORTED_GROUPS, hello.extensions)  # so no ECDHE
        # Each table tells the generations apart.
        self.assertNotEqual(firmware_tls.differences_from_table(hellos[firmware_tls.FIRMWARE_2022],
                                                                firmware_tls.FIRMWARE_2025), [])
        self.assertNotEqual(firmware_tls.differences_from_table(hellos[firmware_tls.FIRMWARE_2025],
                                                                firmware_tls.FIRMWARE_2022), [])

    def test_a_cut_or_foreign_hello_is_refused(self):
        data = (HERE / "fixtures" / "ovmf-client-hello.bin").read_bytes()
        for label, broken in (("cut", data[:60]), ("not a handshake", b"\x17" + data[1:]),
                              ("empty", b"")):
            with self.subTest(label):
                with self.assertRaises(ValueError):
                    firmware_tls.parse_client_hello(broken)


if __name__ == "__main__":
    unittest.main()
