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

import io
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
            ("ECDHE-RSA suites only", "ecdhersa", {}, {}, {2: "has an RSA certificate but takes only ECDHE"}),
            ("gzip_static always", "gzip", {}, {}, {5: "Content-Encoding: gzip", 6: "Content-Encoding: gzip",
                                                    7: "Content-Encoding: gzip"}),
            ("Content-Encoding header alone", "gzipheader", {}, {}, {5: "Content-Encoding: gzip"}),
            ("certificate for another name", "badsan", {}, {}, {3: "do not hold DNS:download.test"}),
            ("a CA the tool is not given", "normal", {}, {"ca": os.path.join(certs_dir, "wrong-ca.pem")},
             {3: "does not verify"}),
            ("max_ranges 0", "noranges", {}, {}, {6: "status 200, not 206"}),
            ("chunked answer", "chunked", {}, {}, {5: "chunked"}),
            ("slow first byte", "slowstart", {"stall_seconds": 8}, {}, {5: "no answer within 5 s"}),
            ("wrong digest", "normal", {}, {"digest": WRONG_DIGEST}, {7: f"not {WRONG_DIGEST}"}),
            ("SNI-only site", "snionly", {}, {},
             {3: "for 2022.11 (no SNI): its subject alternative names",
              4: "2022.11 sends no SNI; make this site the server's default (nginx: listen ... default_server); "
                 "2025.02 sends SNI and gets the certificate for download.test: this site works for 2025.02, "
                 "not for 2022.11"}),
        )
        for variant, scenario, options, tool_options, named in cases:
            with self.subTest(variant):
                server = self.server(scenario, **options)
                code, out, err = self.check(server, **tool_options)
                self.assert_clean(code, out, err, 1)
                self.assertEqual(failed_checks(out), set(named), out)
                for number, words in named.items():
                    self.assertIn(words, check_line(out, number))
                if scenario == "ecdhersa":  # it has the RSA certificate: only the key exchange is missing
                    self.assertNotIn("needs an RSA certificate", out)

    def test_an_sni_only_site_holds_for_the_generation_that_sends_sni(self):
        server = self.server("snionly")
        for firmware, code in (("2025.02", 0), ("2022.11", 1)):
            with self.subTest(firmware):
                out_code, out, err = self.check(server, "--firmware", firmware)
                self.assert_clean(out_code, out, err, code)
                self.assertIn(f"for OVMF {firmware}\n", out)
        self.assertRegex(check_line(out, 2), r"^\[ ok \] 2\. TLS 1\.2: 2022\.11 \(no SNI\): TLS 1\.2")

    def test_make_check_server_passes_the_settings_through(self):
        make = shutil.which("make")
        if make is None:
            self.skipTest("no make")

        def make_check(*settings, env=None):
            return subprocess.run([make, "-s", "-C", str(ROOT), "check-server", *settings], capture_output=True,
                                  text=True, timeout=120, env=env)

        server = self.server()
        done = make_check(f"HOST={HOST}", f"CONNECT=127.0.0.1:{server.port}", f"CA={server.ca_pem}",
                          f"SHA256={server.file_digest}", "FIRMWARE=2022.11")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("all 7 checks hold", done.stdout)
        self.assertIn("for OVMF 2022.11\n", done.stdout)
        # make ends with 2 for any failure: its last line tells the server's failure from bad settings,
        # and the advice names make's variables.
        done = make_check(f"HOST={HOST}", f"CONNECT=127.0.0.1:{server.port}", f"SHA256={WRONG_DIGEST}")
        self.assertIn("the server fails (tools/check_server.py exit status 1)", done.stderr)
        self.assertIn("give CA=", check_line(done.stdout, 3))
        self.assertNotIn("--ca", done.stdout + done.stderr)
        for settings, words in ((["HOST=https://download.test"], "drop the https://"),
                                ([f"HOST={HOST}", "SHA256=abc"], "error: SHA256 must be 64 hex digits"),
                                ([f"HOST={HOST}", "FIRMWARE=2019"], "error: FIRMWARE: invalid choice")):
            with self.subTest(settings=settings):
                done = make_check(*settings)
                self.assertIn(words, done.stderr)
                self.assertIn("bad settings (tools/check_server.py exit status 2)", done.stderr)
                self.assertNotIn("usage:", done.stderr)
        done = make_check(env=dict(os.environ, HOST="buildmachine"))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("HOST is required", done.stderr)

    def test_without_ca_and_digest_those_checks_are_not_checked_not_failed(self):
        server = self.server()
        code, out, err = run_tool(HOST, "--connect", f"127.0.0.1:{server.port}")
        self.assert_clean(code, out, err, 0)
        self.assertRegex(check_line(out, 3), r"^\[warn\] .*the chain is not checked: give --ca")
        self.assertRegex(check_line(out, 7), rf"^\[warn\] 7\. .*not checked: no --sha256 given; .*"
                                             rf"SHA256={server.file_digest}")
        self.assertIn("no check fails, but 2 of 7 could not be checked here (3, 7)", out)
        self.assertNotIn("would fail", out)

    def test_bad_arguments_end_with_a_usage_error(self):
        ca_dir = tempfile.mkdtemp(dir=self.workdir)
        key = os.path.join(ca_dir, "key.pem")
        Path(key).write_text("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
        cases = (
            (["bad_host!"], "neither a host name nor an IP literal"),
            (["https://download.test"], "drop the https://"),
            (["download.test/dlzone"], "drop the path"),
            (["download.test", "--firmware", "2019"], "invalid choice"),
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
        # A slow download stops at --download-seconds; at its rate a cycle of the file takes over an hour.
        slow = self.server(limit_rate="250")
        code, out, err = self.check(slow, "--download-seconds", "2")
        self.assert_clean(code, out, err, 1)
        self.assertEqual(failed_checks(out), {7}, out)
        self.assertRegex(check_line(out, 7), r"not done within 2 s: .* KB/s; raise --download-seconds; "
                                             r"at this machine's rate one cycle of the file's \d+ bytes takes about")


NO_DHE_OPENSSL_CONF = """\
openssl_conf = init
[init]
ssl_conf = ssl_section
[ssl_section]
system_default = no_dhe
[no_dhe]
CipherString = DEFAULT:!kDHE:!kDHEPSK
"""


class NoDheBuildMachineTest(unittest.TestCase):
    """The tool on a build machine whose OpenSSL policy allows no DHE (an OPENSSL_CONF of the test's
    own, given to the tool alone: the servers keep their environment)."""

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="check-server-nodhe-", dir=os.environ.get("E2E_WORKDIR"))
        cls.conf = os.path.join(cls.workdir, "no-dhe.cnf")
        Path(cls.conf).write_text(NO_DHE_OPENSSL_CONF)
        cls.rsa_only = https_server.HttpsServer(cls.workdir, "rsakx", SIZE).start()

    @classmethod
    def tearDownClass(cls):
        cls.rsa_only.stop()
        if not os.environ.get("E2E_WORKDIR"):
            shutil.rmtree(cls.workdir, ignore_errors=True)

    def run_without_dhe(self, port, server):
        done = subprocess.run([sys.executable, str(TOOL), HOST, "--connect", f"127.0.0.1:{port}",
                               "--ca", server.ca_pem, "--sha256", server.file_digest],
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, OPENSSL_CONF=self.conf))
        self.assertNotIn("Traceback", done.stdout + done.stderr)
        self.assertEqual(len(_LINE.findall(done.stdout)), 7, done.stdout + done.stderr)
        return done.returncode, done.stdout

    def test_rsa_key_exchange_server_holds_every_check(self):
        code, out = self.run_without_dhe(self.rsa_only.port, self.rsa_only)
        self.assertEqual(code, 0, out)
        self.assertIn("all 7 checks hold", out)
        self.assertIn("picks AES256-GCM-SHA384 (0x009D)", check_line(out, 2))
        self.assertIn("takes 2 of the firmware's 12 suites", check_line(out, 2))

    def test_dhe_only_server_is_judged_from_the_firmwares_hello(self):
        dhe_only = _DheOnlyServer(os.path.join(self.workdir, "certs", "server.pem"))
        self.addCleanup(dhe_only.close)
        code, out = self.run_without_dhe(dhe_only.port, self.rsa_only)
        self.assertEqual(code, 0, out)
        self.assertRegex(check_line(out, 2), r"^\[ ok \] .*picks DHE-RSA-AES256-GCM-SHA384 \(0x009F\).*"
                                             r"takes 6 of the firmware's 12 suites")
        self.assertRegex(check_line(out, 3), r"^\[ ok \] .*chain verifies")
        for number in (5, 6, 7):
            self.assertRegex(check_line(out, number),
                             r"^\[warn\] .*not checked: the firmware gets in \(DHE-RSA-AES256-GCM-SHA384.*"
                             r"allows no DHE.*run the check from a machine whose OpenSSL allows that suite")
        self.assertIn("could not be checked here (5, 6, 7)", out)


class _DheOnlyServer:
    """A TLS 1.2 server on 127.0.0.1 that takes DHE-RSA suites only, as bytes: its first flight
    (ServerHello, Certificate, ServerHelloDone) for a hello offering one, a handshake_failure
    alert for any other. It never finishes a handshake: the tool needs no more."""

    DHE_SUITES = [suite.iana_id for suite in firmware_tls.FIRMWARE_SUITES if suite.openssl_name.startswith("DHE")]

    def __init__(self, certificate_pem):
        self.certificate = ssl.PEM_cert_to_DER_cert(Path(certificate_pem).read_text())
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                try:
                    self._answer(connection)
                except (OSError, ValueError):
                    pass

    def _answer(self, connection):
        connection.settimeout(10)
        data = b""
        while True:
            try:
                hello = firmware_tls.parse_client_hello(data)
                break
            except ValueError:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                data += chunk
        chosen = next((suite for suite in hello.cipher_suites if suite in self.DHE_SUITES), None)
        if chosen is None:
            connection.sendall(bytes([21, 3, 3, 0, 2, 2, 40]))  # fatal handshake_failure
            return
        connection.sendall(self._record(self._message(2, b"\x03\x03" + os.urandom(32) + b"\x00"
                                                      + chosen.to_bytes(2, "big") + b"\x00"))
                           + self._record(self._message(11, self._vector(self._vector(self.certificate, 3), 3)))
                           + self._record(self._message(14, b"")))
        connection.recv(4096)

    @staticmethod
    def _vector(data, size):
        return len(data).to_bytes(size, "big") + data

    def _message(self, kind, body):
        return bytes([kind]) + self._vector(body, 3)

    def _record(self, message):
        return b"\x16\x03\x03" + self._vector(message, 2)

    def close(self):
        self.listener.close()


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


class DownloadProgressTest(unittest.TestCase):
    class Clock:
        def __init__(self):
            self.now = 100.0

        def __call__(self):
            return self.now

    def test_progress_is_redrawn_on_a_terminal_and_written_now_and_then_elsewhere(self):
        from servercheck import progress
        for terminal, interval, ending in ((True, progress.TERMINAL_INTERVAL, "\x1b[K"),
                                           (False, progress.LOG_INTERVAL, "\n")):
            with self.subTest(terminal=terminal):
                stream, clock = _Stream(terminal), self.Clock()
                shown = progress.Progress(stream, 100_000_000, clock)
                clock.now += interval / 2
                shown.update(1_000_000)  # too soon: nothing
                self.assertEqual(stream.getvalue(), "")
                clock.now += interval / 2
                shown.update(2_000_000 * int(interval / progress.TERMINAL_INTERVAL))
                shown.finish()
                line = stream.getvalue()
                self.assertRegex(line, r"downloading for the digest: \d+\.\d of 100\.0 MB, 4\.0 MB/s, \d+ s left")
                self.assertTrue(line.startswith("\r") == terminal and ending in line, repr(line))

    def test_the_cycle_warning_starts_above_an_hour(self):
        from servercheck import progress
        self.assertEqual(progress.cycle_warning(3_600_000, 1000.0), "")
        self.assertIn("takes about 60 min", progress.cycle_warning(3_600_001, 1000.0))
        self.assertIn("takes about 2.8 h", progress.cycle_warning(10_000_000, 1000.0))


class _Stream(io.StringIO):
    def __init__(self, terminal):
        super().__init__()
        self.terminal = terminal

    def isatty(self):
        return self.terminal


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
