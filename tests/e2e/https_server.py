#!/usr/bin/env python3
"""Local HTTPS download server for the real-firmware tests and `make run`.

nginx, with a private prefix and configuration in a work directory (pid,
logs and temp files there too; no system configuration is read or touched),
listens on 127.0.0.1:<free port> and serves "testfile1g.dat" under
"/dlzone/netprov/efi_staging/". The guest reaches it at 10.0.2.100:443:

    -netdev "user,id=n0,restrict=on,guestfwd=tcp:10.0.2.100:443-cmd:socat - TCP:127.0.0.1:PORT"
    -device virtio-net-pci,netdev=n0,romfile=
    -fw_cfg name=etc/edk2/https/cacerts,file=cacerts.bin

(`qemu_args()` returns exactly these.) The firmware's TLS client speaks TLS 1.2
only, with RSA or DHE key exchange and RSA signatures, and sends no SNI: the
server offers TLS 1.2 and 1.3 with nginx's default ciphers (which include
RSA key exchange with AES-GCM/CBC) and an RSA certificate on its default
server, so no DH parameters are needed.

Scenarios (one per server instance; start several instances for several):
    normal    the file, with Range support (nginx static files); optional
              `limit_rate` (e.g. "2m") slows the body down, to leave time
              for a key press during the download
    missing   404: the directory exists, the file does not
    range416  416 for every request of the file, with "Content-Range:
              bytes */SIZE" as nginx sends for an unsatisfiable range
    cut       the first `fault_count` responses of the file end after
              `fault_after` body bytes (connection closed); later responses,
              resumed ones included, are whole
    stall     as cut, but the connection then stays silent for
              `stall_seconds` before it is closed
    resume    the responses of the file follow `actions`, one per request
              in turn ("ok", "cut", "stall" as above, or "whole": 200 and
              the whole file whatever the Range); requests after the list
              are "ok".  With `skew_resumes` = N every 206 to a range that
              does not start at byte 0 starts N bytes earlier (a cache
              holding another copy), headers and body alike
    badsan    the file, but the server certificate names another host

Servers with one fault each, for tools/check_server.py to name:
    tls13     TLS 1.3 only
    ecdsa     an ECDSA certificate (same CA and names) in place of the RSA one
    noranges  Range ignored (nginx max_ranges 0): 200 and the whole file
    chunked   the first `fault_count` answers are chunked, without a length
    slowstart the first `fault_count` answers start after `stall_seconds`
    snionly   the server certificate only for SNI download.test; without
              SNI the default site answers with badsan's certificate
    expired   a server certificate whose dates lie in the past (the
              firmware measured here accepts it)

cut, stall, resume, chunked and slowstart put a small Python backend (plain HTTP, Range support like
nginx's) behind nginx with `proxy_buffering off`, so the firmware still
talks TLS to nginx and sees the fault in the body exactly where the backend
made it.

The access log is JSON lines (`requests()`): status, method, uri, and the
request headers range, host, user_agent, connection, plus bytes_sent, tls,
cipher, connection_id (nginx's connection serial number, so a new
connection per attempt can be checked) and connection_requests.

Python API:
    with HttpsServer(workdir, scenario="normal") as srv:
        srv.port, srv.cacerts_bin, srv.wrong_cacerts_bin, srv.ca_pem,
        srv.file_digest, srv.file_size, srv.file_path, srv.qemu_args(),
        srv.requests()
Certificates (workdir/certs) and the test file (workdir/files) are made once
per work directory and shared by its instances (workdir/servers/<scenario>-*).

CLI:
    https_server.py start --workdir W [--scenario S] [--size N] [...]
        starts a server in the background and prints its settings as JSON
        (instance, port, cacerts_bin, file_digest, ...)
    https_server.py stop INSTANCE_DIR
    https_server.py serve --workdir W [...]     foreground until Ctrl-C
"""

import argparse
import gzip
import http.server
import json
import os
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import certs  # noqa: E402
import test_file  # noqa: E402

GUEST_SERVER_IP = certs.GUEST_SERVER_IP
GUEST_SERVER_PORT = 443
URL_DIR = "/dlzone/netprov/efi_staging/"
URL_PATH = URL_DIR + test_file.FILE_NAME
SCENARIOS = ("normal", "missing", "range416", "cut", "stall", "resume", "badsan")
FAULT_SCENARIOS = ("cut", "stall", "resume")
CHECK_SCENARIOS = ("tls13", "ecdsa", "noranges", "chunked", "slowstart", "snionly", "expired",
                   "gzip", "gzipheader", "ecdhersa", "rsakx")
# The suites (TLS 1.2) of the scenarios that limit them: only ECDHE key
# exchange with an RSA certificate, and only RSA key exchange.
_SCENARIO_CIPHERS = {"ecdhersa": "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384",
                     "rsakx": "AES256-GCM-SHA384:AES128-SHA"}
SCENARIOS += CHECK_SCENARIOS
FAULT_SCENARIOS += ("chunked", "slowstart")
RESUME_ACTIONS = ("ok", "cut", "stall", "whole")
NGINX = "/usr/sbin/nginx"
LAB_LOCATIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lab_server_nginx.conf")
START_TIMEOUT = 10.0
STOP_TIMEOUT = 5.0

_LOG_FORMAT = (
    '{"status":"$status","method":"$request_method","uri":"$request_uri",'
    '"range":"$http_range","host":"$http_host","user_agent":"$http_user_agent",'
    '"connection":"$http_connection","bytes_sent":"$body_bytes_sent",'
    '"tls":"$ssl_protocol","cipher":"$ssl_cipher","connection_id":"$connection",'
    '"connection_requests":"$connection_requests","request_time":"$request_time","client":"$remote_addr"}'
)
_INT_FIELDS = ("status", "bytes_sent", "connection_id", "connection_requests")


def qemu_option_value(text):
    """Escape a value for a QEMU option list (a comma is written twice)."""
    return text.replace(",", ",,")


def qemu_network_args(port, netdev_id="n0"):
    """QEMU arguments for a NIC whose guest sees the server at 10.0.2.100:443.

    `cmd:socat` starts one socat per guest connection; a plain tcp: guestfwd
    would serve only the first connection.
    """
    forward = (f"guestfwd=tcp:{GUEST_SERVER_IP}:{GUEST_SERVER_PORT}"
               f"-cmd:socat - TCP:127.0.0.1:{port}")
    return ["-netdev", f"user,id={netdev_id},restrict=on,{forward}",
            "-device", f"virtio-net-pci,netdev={netdev_id},romfile="]


def qemu_cacerts_args(cacerts_bin):
    """QEMU arguments that hand the firmware its CA list."""
    return ["-fw_cfg", f"name=etc/edk2/https/cacerts,file={qemu_option_value(cacerts_bin)}"]


def _free_port():
    """A TCP port on 127.0.0.1 that was free a moment ago."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _wait_for_port(port, timeout, process):
    """True once 127.0.0.1:`port` accepts connections; False if `process` ends first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def _read_text(path):
    """Content of a text file, or "" when it does not exist."""
    try:
        with open(path, errors="replace") as handle:
            return handle.read()
    except FileNotFoundError:
        return ""


def _process_alive(pid):
    """True while `pid` runs (a zombie counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def _process_belongs_to(pid, instance_dir):
    """True when `pid`'s command line names our instance directory (no pid reuse)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return instance_dir.encode() in cmdline.read()
    except OSError:
        return False


def _stop_pid_file(pid_file, instance_dir):
    """Stop the process recorded in `pid_file`: SIGTERM, then SIGKILL."""
    try:
        with open(pid_file) as handle:
            pid = int(handle.read().strip())
    except (OSError, ValueError):
        return
    if _process_alive(pid) and _process_belongs_to(pid, instance_dir):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_TIMEOUT
        while _process_alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if _process_alive(pid):
            os.kill(pid, signal.SIGKILL)
    try:
        os.unlink(pid_file)  # nginx removes its own on a clean exit
    except FileNotFoundError:
        pass


def stop_instance(instance_dir):
    """Stop the nginx and backend processes of a server instance directory."""
    instance_dir = os.path.abspath(instance_dir)
    _stop_pid_file(os.path.join(instance_dir, "server.pid"), instance_dir)
    _stop_pid_file(os.path.join(instance_dir, "backend.pid"), instance_dir)


class HttpsServer:
    """One nginx instance serving one scenario; a context manager."""

    def __init__(self, workdir, scenario="normal", file_size=test_file.DEFAULT_SIZE, *,
                 limit_rate=None, fault_after=4 * 1024 * 1024, fault_count=1,
                 stall_seconds=60, actions=(), skew_resumes=0, netns=None, listen_address=None,
                 boot_image=None, upload_dir=None, upload_clients="127.0.0.1", upload_limit="4m", extra_listen=()):
        if scenario not in SCENARIOS:
            raise ValueError(f"unknown scenario {scenario!r}; choose from {SCENARIOS}")
        unknown = [action for action in actions if action not in RESUME_ACTIONS]
        if unknown:
            raise ValueError(f"unknown actions {unknown}; choose from {RESUME_ACTIONS}")
        self.workdir = os.path.abspath(workdir)
        self.scenario = scenario
        self.file_size = file_size
        self.limit_rate = limit_rate
        self.fault_after = fault_after
        self.fault_count = fault_count
        self.stall_seconds = stall_seconds
        self.actions = tuple(actions)
        self.skew_resumes = skew_resumes
        # In a network namespace of the test's own (tests/e2e/lab_network.py)
        # nginx listens on `listen_address`:443, where the guests reach it.
        if (netns is None) != (listen_address is None):
            raise ValueError("netns and listen_address go together")
        self.netns = netns
        self.listen_address = listen_address
        # More addresses and ports ("addr:port", an IPv6 address bracketed)
        # where the same site is served, as is listen_address (bracketed too).
        self.extra_listen = tuple(extra_listen)
        # The lab server of a lab without sticks (tools/lab_server_nginx.conf):
        # the tester for the PCs' HTTPS Boot and the folder their logs are put in.
        if (boot_image is None) != (upload_dir is None):
            raise ValueError("boot_image and upload_dir go together")
        self.boot_image = os.path.abspath(boot_image) if boot_image else None
        self.upload_dir = os.path.abspath(upload_dir) if upload_dir else None
        self.upload_clients = upload_clients
        self.upload_limit = upload_limit
        self.certs_dir = os.path.join(self.workdir, "certs")
        self.ca_pem = os.path.join(self.certs_dir, "ca.pem")
        self.cacerts_bin = os.path.join(self.certs_dir, "cacerts.bin")
        self.wrong_cacerts_bin = os.path.join(self.certs_dir, "wrong-cacerts.bin")
        self.file_path = os.path.join(self.workdir, "files", str(file_size), test_file.FILE_NAME)
        self.file_digest = None
        self.instance_dir = None
        self.port = None
        self._backend = None
        self._nginx = None

    # -- life cycle ---------------------------------------------------------

    def start(self):
        """Make certificates and the test file if needed, then start serving."""
        certs.make_certs(self.certs_dir)
        if self.scenario in _VARIANT_CERTIFICATES:
            _make_variant_certificate(self.certs_dir, self.scenario)
        self.file_digest = test_file.ensure_test_file(self.file_path, self.file_size)
        servers_dir = os.path.join(self.workdir, "servers")
        os.makedirs(servers_dir, exist_ok=True)
        self.instance_dir = tempfile.mkdtemp(prefix=f"{self.scenario}-", dir=servers_dir)
        try:
            self._make_docroot()
            backend_port = self._start_backend() if self.scenario in FAULT_SCENARIOS else None
            self._start_nginx(backend_port)
            self._write_settings()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        """Stop the instance's processes; its logs stay in `instance_dir`."""
        if self.instance_dir:
            stop_instance(self.instance_dir)
        for child in (self._nginx, self._backend):
            if child is not None:
                child.wait()
        self._nginx = self._backend = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- what tests use -----------------------------------------------------

    @property
    def access_log(self):
        return os.path.join(self.instance_dir, "logs", "access.log")

    @property
    def error_log(self):
        return os.path.join(self.instance_dir, "logs", "error.log")

    def requests(self, min_count=0, timeout=5.0):
        """The requests served so far, oldest first, as dicts (see module doc).

        nginx logs a request only after its last byte has gone out, which can
        be after the client has read it: with `min_count`, wait up to
        `timeout` seconds for that many entries.
        """
        deadline = time.monotonic() + timeout
        entries = self._read_access_log()
        while len(entries) < min_count and time.monotonic() < deadline:
            time.sleep(0.05)
            entries = self._read_access_log()
        return entries

    def _read_access_log(self):
        entries = []
        try:
            with open(self.access_log) as log:
                for line in log:
                    if not line.endswith("\n"):
                        break  # a line still being written
                    entry = json.loads(line)
                    for field in _INT_FIELDS:
                        entry[field] = int(entry[field]) if entry[field].isdigit() else None
                    entries.append(entry)
        except FileNotFoundError:
            pass
        return entries

    def qemu_args(self, cacerts_bin=None):
        """QEMU arguments for the NIC, the forward to this server and the CA list.

        Pass `cacerts_bin=srv.wrong_cacerts_bin` for a wrong-CA test.
        """
        return qemu_network_args(self.port) + qemu_cacerts_args(cacerts_bin or self.cacerts_bin)

    def settings(self):
        """The instance's settings as a plain dict (also written as server.json)."""
        return {
            "scenario": self.scenario, "instance": self.instance_dir, "port": self.port,
            "url_path": URL_PATH, "guest_host": GUEST_SERVER_IP,
            "ca_pem": self.ca_pem, "cacerts_bin": self.cacerts_bin,
            "wrong_cacerts_bin": self.wrong_cacerts_bin, "file_path": self.file_path,
            "file_size": self.file_size, "file_digest": self.file_digest,
            "access_log": self.access_log, "error_log": self.error_log,
            "qemu_args": self.qemu_args(),
        }

    # -- set-up steps -------------------------------------------------------

    def _make_docroot(self):
        """Docroot with the file linked in (the missing scenario leaves it out)."""
        file_dir = os.path.join(self.instance_dir, "docroot", URL_DIR.strip("/"))
        os.makedirs(file_dir)
        os.makedirs(os.path.join(self.instance_dir, "logs"))
        os.makedirs(os.path.join(self.instance_dir, "temp"))
        if self.scenario != "missing":
            os.symlink(self.file_path, os.path.join(file_dir, test_file.FILE_NAME))
        if self.scenario == "gzip":  # what gzip_static serves in place of the file
            with open(self.file_path, "rb") as plain, \
                    gzip.open(os.path.join(file_dir, test_file.FILE_NAME + ".gz"), "wb", compresslevel=1) as packed:
                shutil.copyfileobj(plain, packed)

    def _start_backend(self):
        """Start the fault-making backend; return its port."""
        port_file = os.path.join(self.instance_dir, "backend.port")
        # Beside nginx: in its namespace when it has one, where nginx reaches 127.0.0.1.
        prefix = ["ip", "netns", "exec", self.netns] if self.netns else []
        command = [*prefix, sys.executable, os.path.abspath(__file__), "_backend",
                   "--file", self.file_path, "--mode", self.scenario,
                   "--fault-after", str(self.fault_after), "--fault-count", str(self.fault_count),
                   "--stall-seconds", str(self.stall_seconds), "--port-file", port_file,
                   "--actions", ",".join(self.actions), "--skew-resumes", str(self.skew_resumes)]
        with open(os.path.join(self.instance_dir, "backend.log"), "wb") as log:
            self._backend = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                             stderr=subprocess.STDOUT, start_new_session=True)
        with open(os.path.join(self.instance_dir, "backend.pid"), "w") as pid_file:
            pid_file.write(f"{self._backend.pid}\n")
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(port_file):
            if self._backend.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"fault backend did not start; see {self.instance_dir}/backend.log")
            time.sleep(0.05)
        with open(port_file) as handle:
            return int(handle.read())

    def _start_nginx(self, backend_port):
        """Start nginx on a free port (retried when another process takes it).

        nginx stays in the foreground as our child (`daemon off`), so that we
        reap it: a daemon would be left to an init that may never reap it.
        """
        config_path = os.path.join(self.instance_dir, "nginx.conf")
        stderr_path = os.path.join(self.instance_dir, "logs", "nginx.stderr")
        for _attempt in range(5):
            port = GUEST_SERVER_PORT if self.netns else _free_port()
            with open(config_path, "w") as config:
                config.write(self._nginx_config(port, backend_port))
            prefix = ["ip", "netns", "exec", self.netns] if self.netns else []
            with open(stderr_path, "wb") as stderr:
                self._nginx = subprocess.Popen(
                    [*prefix, NGINX, "-p", self.instance_dir + "/", "-c", config_path, "-e", self.error_log],
                    stdin=subprocess.DEVNULL, stdout=stderr, stderr=subprocess.STDOUT,
                    start_new_session=True)
            with open(os.path.join(self.instance_dir, "server.pid"), "w") as pid_file:
                pid_file.write(f"{self._nginx.pid}\n")
            if self._wait_listening(port):
                self.port = port
                return
            if self._nginx.poll() is None:
                raise RuntimeError(f"nginx is not listening on {port}; see {self.error_log}")
            self._nginx = None
            output = _read_text(stderr_path) + _read_text(self.error_log)
            if "Address already in use" not in output:
                raise RuntimeError(f"nginx failed to start:\n{output}")
        raise RuntimeError("nginx found no free port")

    def _wait_listening(self, port):
        """True once nginx listens; False if it ends first.  In a namespace
        the port cannot be probed from here: nginx writes its pid file only
        after it has opened its listening sockets."""
        if not self.netns:
            return _wait_for_port(port, START_TIMEOUT, self._nginx)
        pid_path = os.path.join(self.instance_dir, "nginx.pid")
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and self._nginx.poll() is None:
            if os.path.exists(pid_path):
                return True
            time.sleep(0.05)
        return False

    def _write_settings(self):
        with open(os.path.join(self.instance_dir, "server.json"), "w") as out:
            json.dump(self.settings(), out, indent=2)

    def _nginx_config(self, port, backend_port):
        """The whole nginx configuration of this instance."""
        inst = self.instance_dir
        cert_name = {"badsan": "badsan", "snionly": "badsan", "ecdsa": "ecdsa",
                     "expired": "expired"}.get(self.scenario, "server")
        protocols = {"tls13": "TLSv1.3", "ecdhersa": "TLSv1.2", "rsakx": "TLSv1.2"}.get(self.scenario,
                                                                                      "TLSv1.2 TLSv1.3")
        ciphers = f"\n        ssl_ciphers {_SCENARIO_CIPHERS[self.scenario]};" if self.scenario in _SCENARIO_CIPHERS else ""
        # As root, nginx would hand its workers to "nobody", who cannot read a
        # private (0700) work directory: keep the workers on our own user.
        user = "user root;\n" if os.geteuid() == 0 else ""
        return f"""\
# Generated by tests/e2e/https_server.py for scenario "{self.scenario}".
{user}daemon off;
worker_processes 1;
pid {inst}/nginx.pid;  # nginx's own; we stop it through server.pid
lock_file {inst}/nginx.lock;
error_log {inst}/logs/error.log info;
events {{ worker_connections 64; }}
http {{
    log_format probe escape=json '{_LOG_FORMAT}';
    access_log {inst}/logs/access.log probe;
    client_body_temp_path {inst}/temp/body;
    proxy_temp_path {inst}/temp/proxy;
    fastcgi_temp_path {inst}/temp/fastcgi;
    uwsgi_temp_path {inst}/temp/uwsgi;
    scgi_temp_path {inst}/temp/scgi;
    default_type application/octet-stream;
    sendfile on;
    keepalive_timeout 65;
    server {{
        listen {self.listen_address or "127.0.0.1"}:{port} ssl default_server;
{"".join(f"        listen {extra} ssl default_server;{chr(10)}" for extra in self.extra_listen)}        server_name _;
        ssl_certificate {self.certs_dir}/{cert_name}.pem;
        ssl_certificate_key {self.certs_dir}/{cert_name}.key;
        ssl_protocols {protocols};{ciphers}
        root {inst}/docroot;
        location = {URL_PATH} {{
{self._file_location(backend_port)}
        }}
{self._lab_locations()}    }}
{self._sni_server(port)}}}
"""

    def _lab_locations(self):
        """The boot image and upload locations of tools/lab_server_nginx.conf, filled in."""
        if self.boot_image is None:
            return ""
        os.makedirs(self.upload_dir, exist_ok=True)
        values = {"@BOOT_IMAGE@": self.boot_image, "@UPLOAD_DIR@": self.upload_dir,
                  "@UPLOAD_CLIENTS@": self.upload_clients, "@UPLOAD_LIMIT@": self.upload_limit}
        with open(LAB_LOCATIONS) as template:
            text = "".join(line for line in template if not line.startswith("#"))
        for name, value in values.items():
            text = text.replace(name, value)
        return text

    def _sni_server(self, port):
        """For "snionly": the site with the right certificate, reached only by SNI."""
        if self.scenario != "snionly":
            return ""
        return f"""\
    server {{
        listen 127.0.0.1:{port} ssl;
        server_name {certs.SERVER_DNS_NAME};
        ssl_certificate {self.certs_dir}/server.pem;
        ssl_certificate_key {self.certs_dir}/server.key;
        root {self.instance_dir}/docroot;
    }}
"""

    def _file_location(self, backend_port):
        """Body of the nginx location that answers for the test file."""
        indent = " " * 12
        if self.scenario == "range416":
            lines = [f'add_header Content-Range "bytes */{self.file_size}" always;', "return 416;"]
        elif self.scenario in FAULT_SCENARIOS:
            lines = [f"proxy_pass http://127.0.0.1:{backend_port};", "proxy_http_version 1.1;",
                     'proxy_set_header Connection "";', "proxy_buffering off;",
                     f"proxy_read_timeout {self.stall_seconds + 60}s;"]
        elif self.scenario == "noranges":
            lines = ["max_ranges 0;"]
        elif self.scenario == "gzip":
            lines = ["gzip_static always;"]
        elif self.scenario == "gzipheader":
            lines = ["add_header Content-Encoding gzip;"]
        else:
            lines = [f"limit_rate {self.limit_rate};"] if self.limit_rate else []
        return "\n".join(indent + line for line in lines) or indent + "# static file"


# Certificates of the check-server scenarios beside certs.py's: name -> (key, days).
_VARIANT_CERTIFICATES = {
    "ecdsa": (["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"], "7300"),
    "expired": (["-newkey", "rsa:2048"], "-1"),  # not after: a day before it was made
}


def _make_variant_certificate(certs_dir, name):
    """`name`.pem/.key: a server certificate from ca.pem with server.pem's names."""
    if os.path.exists(os.path.join(certs_dir, f"{name}.pem")):
        return
    key_args, days = _VARIANT_CERTIFICATES[name]
    certs.make_variant_server(certs_dir, name, key_args, days, 2000 + len(name))


# -- the fault backend (runs in its own process) ----------------------------

_RANGE = re.compile(r"^bytes=(\d+)-(\d*)$")


class _FaultBackend(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """Plain-HTTP file server that breaks its first responses on purpose."""

    daemon_threads = True

    def __init__(self, file_path, mode, fault_after, fault_count, stall_seconds, actions=(), skew_resumes=0):
        super().__init__(("127.0.0.1", 0), _FaultHandler)
        self._actions = list(actions)
        self.skew_resumes = skew_resumes
        self.file_path = file_path
        self.file_size = os.path.getsize(file_path)
        self.mode = mode
        self.fault_after = fault_after
        self.stall_seconds = stall_seconds
        self._faults_left = fault_count
        self._lock = threading.Lock()

    def take_fault(self):
        """True for the responses that must break (the first `fault_count`)."""
        with self._lock:
            if self._faults_left <= 0:
                return False
            self._faults_left -= 1
            return True

    def next_action(self):
        """What the next response of the file does: "ok", "cut", "stall" or "whole"."""
        if self.mode != "resume":
            return self.mode if self.take_fault() else "ok"
        with self._lock:
            return self._actions.pop(0) if self._actions else "ok"


class _FaultHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        """Answer like nginx's static files, then break the body if it is our turn."""
        if self.path.split("?")[0] != URL_PATH:
            self._send_empty(404)
            return
        size = self.server.file_size
        first, last, status = 0, size - 1, 200
        action = self.server.next_action()
        if action == "slowstart":
            time.sleep(self.server.stall_seconds)
        if action == "chunked":
            self._send_chunked(size)
            return
        match = _RANGE.match(self.headers.get("Range", ""))
        if match and action != "whole":
            first = int(match.group(1))
            last = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
            if first >= size or first > last:
                self._send_empty(416, {"Content-Range": f"bytes */{size}"})
                return
            if first > 0:
                first = max(0, first - self.server.skew_resumes)
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(last - first + 1))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.end_headers()
        self._send_body(first, last - first + 1, action)

    def _send_chunked(self, size):
        """200 and the whole file in chunks, without a Content-Length."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        with open(self.server.file_path, "rb") as source:
            for chunk in iter(lambda: source.read(65536), b""):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")

    def _send_empty(self, status, headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _send_body(self, offset, length, action):
        """Send `length` bytes from `offset`; a "cut" or "stall" response stops early."""
        faulty = action in ("cut", "stall")
        limit = min(length, self.server.fault_after) if faulty else length
        sent = 0
        with open(self.server.file_path, "rb") as source:
            source.seek(offset)
            while sent < limit:
                chunk = source.read(min(65536, limit - sent))
                if not chunk:
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
        self.wfile.flush()
        if faulty:
            self.log_message("fault %s after %d of %d bytes", action, sent, length)
            if action == "stall":
                time.sleep(self.server.stall_seconds)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)


def _run_backend(args):
    """Entry of the backend process: serve until SIGTERM."""
    actions = [action for action in args.actions.split(",") if action]
    server = _FaultBackend(args.file, args.mode, args.fault_after, args.fault_count,
                           args.stall_seconds, actions, args.skew_resumes)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    temp_port_file = args.port_file + ".tmp"
    with open(temp_port_file, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(temp_port_file, args.port_file)
    server.serve_forever()


# -- CLI ----------------------------------------------------------------------

def _add_server_options(parser):
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--scenario", default="normal", choices=SCENARIOS)
    parser.add_argument("--size", type=int, default=test_file.DEFAULT_SIZE)
    parser.add_argument("--limit-rate", help='nginx limit_rate for "normal", e.g. 2m')
    parser.add_argument("--fault-after", type=int, default=4 * 1024 * 1024)
    parser.add_argument("--fault-count", type=int, default=1)
    parser.add_argument("--stall-seconds", type=int, default=60)
    parser.add_argument("--actions", type=_action_list, default=(),
                        help=f'"resume": comma-separated, one per request ({", ".join(RESUME_ACTIONS)})')
    parser.add_argument("--skew-resumes", type=int, default=0,
                        help='"resume": bytes by which every resumed 206 starts early')


def _action_list(text):
    """The --actions value as a tuple; an unknown action is a usage error."""
    actions = tuple(action for action in text.split(",") if action)
    unknown = [action for action in actions if action not in RESUME_ACTIONS]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown actions {unknown}; choose from {', '.join(RESUME_ACTIONS)}")
    return actions


def _server_from_args(args):
    return HttpsServer(args.workdir, args.scenario, args.size, limit_rate=args.limit_rate,
                       fault_after=args.fault_after, fault_count=args.fault_count,
                       stall_seconds=args.stall_seconds, actions=args.actions,
                       skew_resumes=args.skew_resumes)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    _add_server_options(sub.add_parser("start", help="start in the background, print JSON"))
    _add_server_options(sub.add_parser("serve", help="serve in the foreground until Ctrl-C"))
    sub.add_parser("stop", help="stop an instance").add_argument("instance")
    backend = sub.add_parser("_backend")
    backend.add_argument("--file", required=True)
    backend.add_argument("--mode", required=True, choices=FAULT_SCENARIOS)
    backend.add_argument("--fault-after", type=int, required=True)
    backend.add_argument("--fault-count", type=int, required=True)
    backend.add_argument("--stall-seconds", type=int, required=True)
    backend.add_argument("--port-file", required=True)
    backend.add_argument("--actions", default="")
    backend.add_argument("--skew-resumes", type=int, default=0)
    args = parser.parse_args(argv)

    if args.command == "_backend":
        _run_backend(args)
    elif args.command == "stop":
        stop_instance(args.instance)
    elif args.command == "start":
        server = _server_from_args(args).start()
        print(json.dumps(server.settings(), indent=2))
    else:
        with _server_from_args(args) as server:
            print(json.dumps(server.settings(), indent=2), flush=True)
            try:
                signal.pause()
            except KeyboardInterrupt:
                pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
