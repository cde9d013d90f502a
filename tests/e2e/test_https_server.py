#!/usr/bin/env python3
"""Host-side checks of the e2e download server, the certificates and the test file.

The client below offers what the firmware's TLS client offers (TLS 1.2 only,
RSA or DHE key exchange, no SNI) and checks the certificate against
10.0.2.100, so a server the firmware would refuse fails here first.

Run: python3 -m unittest tests/e2e/test_https_server.py   (E2E_WORKDIR=<dir>
keeps the work files there instead of a temporary directory.)
"""

import hashlib
import http.client
import os
import socket
import ssl
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import certs  # noqa: E402
import https_server  # noqa: E402
import test_file  # noqa: E402

SIZE = 3 * 1024 * 1024 + 12345
FIRMWARE_CIPHERS = ("AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256:AES256-SHA256:"
                    "AES128-SHA:AES256-SHA:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384")


def firmware_like_get(port, cafile, range_value=None, timeout=10):
    """GET the test file as the firmware does; return (response, body, cipher)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers(FIRMWARE_CIPHERS)
    context.load_verify_locations(cafile)
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    # An IP literal as server_hostname sends no SNI and checks the IP SAN.
    with context.wrap_socket(raw, server_hostname=https_server.GUEST_SERVER_IP) as tls:
        headers = [f"GET {https_server.URL_PATH} HTTP/1.1", f"Host: {https_server.GUEST_SERVER_IP}"]
        if range_value is not None:
            headers.append(f"Range: {range_value}")
        headers += ["User-Agent: UefiHttpBoot/1.0", "Connection: keep-alive", "", ""]
        tls.sendall("\r\n".join(headers).encode())
        response = http.client.HTTPResponse(tls)
        response.begin()
        try:
            body = response.read()
        except http.client.IncompleteRead as cut:
            body = cut.partial
        return response, body, tls.cipher()


def expected_bytes(first=0):
    return b"".join(test_file.iter_chunks(SIZE))[first:]


class ServerTestBase(unittest.TestCase):
    scenario = "normal"
    options = {}

    @classmethod
    def setUpClass(cls):
        root = os.environ.get("E2E_WORKDIR")
        cls._temp = None if root else tempfile.TemporaryDirectory()
        cls.workdir = root or cls._temp.name
        cls.server = https_server.HttpsServer(cls.workdir, cls.scenario, SIZE, **cls.options).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        if cls._temp:
            cls._temp.cleanup()

    def get(self, range_value=None, **kwargs):
        return firmware_like_get(self.server.port, self.server.ca_pem, range_value, **kwargs)


class NormalScenarioTest(ServerTestBase):
    def test_whole_file_matches_the_digest_known_before_the_build(self):
        response, body, cipher = self.get()
        self.assertEqual(response.status, 200)
        self.assertEqual(len(body), SIZE)
        self.assertEqual(hashlib.sha256(body).hexdigest(), test_file.digest(SIZE))
        self.assertEqual(self.server.file_digest, test_file.digest(SIZE))
        self.assertEqual(cipher[1], "TLSv1.2")

    def test_ranges_answer_like_the_firmware_measurements(self):
        for first in (0, 1048576, SIZE - 1):
            with self.subTest(first=first):
                response, body, _ = self.get(f"bytes={first}-")
                self.assertEqual(response.status, 206)
                self.assertEqual(int(response.getheader("Content-Length")), SIZE - first)
                self.assertEqual(response.getheader("Content-Range"),
                                 f"bytes {first}-{SIZE - 1}/{SIZE}")
                self.assertEqual(body, expected_bytes(first))
        response, _, _ = self.get(f"bytes={SIZE}-")
        self.assertEqual(response.status, 416)
        self.assertEqual(response.getheader("Content-Range"), f"bytes */{SIZE}")

    def test_access_log_records_the_request_headers(self):
        logged_before = len(self.server.requests())
        self.get("bytes=1048576-")
        entry = self.server.requests(min_count=logged_before + 1)[-1]
        self.assertEqual((entry["status"], entry["range"], entry["user_agent"], entry["connection"],
                          entry["host"], entry["tls"]),
                         (206, "bytes=1048576-", "UefiHttpBoot/1.0", "keep-alive",
                          https_server.GUEST_SERVER_IP, "TLSv1.2"))
        self.assertEqual(entry["bytes_sent"], SIZE - 1048576)

    def test_wrong_ca_is_refused_even_with_the_same_subject_name(self):
        wrong_ca = os.path.join(self.server.certs_dir, "wrong-ca.pem")
        with self.assertRaises(ssl.SSLCertVerificationError):
            firmware_like_get(self.server.port, wrong_ca)


class BadSanScenarioTest(ServerTestBase):
    scenario = "badsan"

    def test_certificate_not_naming_the_host_is_refused(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            self.get()


class ErrorStatusScenariosTest(unittest.TestCase):
    def test_missing_file_and_unsatisfiable_range(self):
        with tempfile.TemporaryDirectory() as workdir:
            for scenario, status, content_range in (("missing", 404, None),
                                                    ("range416", 416, f"bytes */{SIZE}")):
                with self.subTest(scenario=scenario), \
                        https_server.HttpsServer(workdir, scenario, SIZE) as server:
                    for range_value in ("bytes=0-", "bytes=1048576-"):
                        response, _, _ = firmware_like_get(server.port, server.ca_pem, range_value)
                        self.assertEqual(response.status, status)
                        self.assertEqual(response.getheader("Content-Range"), content_range)


class CutScenarioTest(ServerTestBase):
    scenario = "cut"
    options = {"fault_after": 1048576 + 777, "fault_count": 1}

    def test_first_response_is_cut_and_the_resume_completes_the_file(self):
        response, first_part, _ = self.get("bytes=0-")
        self.assertEqual(response.status, 206)
        self.assertEqual(int(response.getheader("Content-Length")), SIZE)
        self.assertEqual(len(first_part), 1048576 + 777)
        response, rest, _ = self.get(f"bytes={len(first_part)}-")
        self.assertEqual(response.status, 206)
        self.assertEqual(hashlib.sha256(first_part + rest).hexdigest(), self.server.file_digest)


class StallScenarioTest(ServerTestBase):
    scenario = "stall"
    options = {"fault_after": 65536, "stall_seconds": 4}

    def test_body_stops_flowing_after_the_fault_point(self):
        started = time.monotonic()
        with self.assertRaises(TimeoutError):
            self.get("bytes=0-", timeout=1.5)
        self.assertGreaterEqual(time.monotonic() - started, 1.5)
        response, body, _ = self.get("bytes=0-")
        self.assertEqual(hashlib.sha256(body).hexdigest(), self.server.file_digest)


class ResumeScenarioTest(ServerTestBase):
    scenario = "resume"
    options = {"fault_after": 1048576 + 777, "actions": ("cut", "ok", "whole"), "skew_resumes": 1000}

    def test_actions_come_in_turn_and_resumes_start_early(self):
        response, first_part, _ = self.get("bytes=0-")
        self.assertEqual(len(first_part), 1048576 + 777)   # cut
        asked = len(first_part)
        response, rest, _ = self.get(f"bytes={asked}-")
        self.assertEqual(response.status, 206)
        self.assertEqual(response.getheader("Content-Range"), f"bytes {asked - 1000}-{SIZE - 1}/{SIZE}")
        self.assertEqual(int(response.getheader("Content-Length")), SIZE - asked + 1000)
        self.assertEqual(rest, expected_bytes(asked - 1000))
        response, whole, _ = self.get(f"bytes={asked}-")
        self.assertEqual(response.status, 200)
        self.assertEqual(hashlib.sha256(whole).hexdigest(), self.server.file_digest)
        # After the list: plain answers, and a range from byte 0 is never skewed.
        response, body, _ = self.get("bytes=0-")
        self.assertEqual(response.status, 206)
        self.assertEqual(response.getheader("Content-Range"), f"bytes 0-{SIZE - 1}/{SIZE}")
        self.assertEqual(hashlib.sha256(body).hexdigest(), self.server.file_digest)

    def test_unknown_action_is_refused_with_a_clear_message(self):
        with self.assertRaisesRegex(ValueError, "unknown actions"):
            https_server.HttpsServer(self.workdir, "resume", SIZE, actions=("cut", "skip"))


class CaListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._temp = tempfile.TemporaryDirectory()
        cls.certs_dir = certs.make_certs(os.path.join(cls._temp.name, "certs"))

    @classmethod
    def tearDownClass(cls):
        cls._temp.cleanup()

    def test_list_holds_the_ca_in_the_firmware_layout(self):
        with open(os.path.join(self.certs_dir, "cacerts.bin"), "rb") as handle:
            data = handle.read()
        der = certs.pem_to_der(os.path.join(self.certs_dir, "ca.pem"))
        sig_type, list_size, header_size, sig_size = struct.unpack_from("<16sIII", data)
        self.assertEqual(sig_type.hex(), "a159c0a5e494a74a87b5ab155c2bf072")
        self.assertEqual((list_size, header_size, sig_size), (28 + 16 + len(der), 0, 16 + len(der)))
        self.assertEqual(len(data), list_size)
        self.assertEqual(certs.parse_ca_list(data), [der])

    def test_several_certificates_make_one_list_each(self):
        pems = [os.path.join(self.certs_dir, name) for name in ("ca.pem", "wrong-ca.pem")]
        out = os.path.join(self._temp.name, "two.bin")
        certs.write_ca_list(pems, out)
        with open(out, "rb") as handle:
            self.assertEqual(certs.parse_ca_list(handle.read()), [certs.pem_to_der(p) for p in pems])

    def test_malformed_lists_are_rejected(self):
        good = certs.signature_list(b"\x30\x03\x02\x01\x01")
        for name, data in (("truncated header", good[:20]),
                           ("list longer than the data", good[:-1]),
                           ("not X.509", b"\x00" * 16 + good[16:])):
            with self.subTest(name), self.assertRaises(ValueError):
                certs.parse_ca_list(data)


class TestFileTest(unittest.TestCase):
    def test_written_file_matches_digest_only_and_is_reused(self):
        with tempfile.TemporaryDirectory() as workdir:
            path = os.path.join(workdir, test_file.FILE_NAME)
            for size in (0, 1, test_file.CHUNK_SIZE, 2 * test_file.CHUNK_SIZE + 5):
                with self.subTest(size=size):
                    self.assertEqual(test_file.ensure_test_file(path, size), test_file.digest(size))
                    with open(path, "rb") as handle:
                        content = handle.read()
                    self.assertEqual(len(content), size)
                    self.assertEqual(hashlib.sha256(content).hexdigest(), test_file.digest(size))
            stamp_time = os.path.getmtime(path)
            test_file.ensure_test_file(path, 2 * test_file.CHUNK_SIZE + 5)
            self.assertEqual(os.path.getmtime(path), stamp_time)

    def test_default_digest_is_stable(self):
        # The digest the `make run` image is built with; a change here means
        # every image built before no longer matches its server.
        self.assertEqual(test_file.digest(),
                         "f41c35b951bfe586d9e473331b3dbc88de9bea44c1444d04306cc3f59411fb5b")


if __name__ == "__main__":
    unittest.main()
