#!/usr/bin/env python3
"""A lab network on this machine for the real-firmware tests and `make lab`.

Everything lives in a network namespace that `LabNetwork` makes itself and
deletes again (also when the test fails), so no traffic leaves it:

  * a bridge `br0` with the server's address 10.77.0.1/24;
  * dnsmasq on the bridge for DHCP and DNS, nothing upstream: an A record
    for the server's name (download.test), or NXDOMAIN for it, or DHCP
    offers without a DNS server;
  * nginx on 10.77.0.1:443 (tests/e2e/https_server.py) with the test
    certificate, whose SAN holds the name;
  * one tap per virtual PC, QEMU run inside the namespace with
    `-netdev tap` (qemu_harness.Nic(tap=...), QemuConfig(netns=...));
  * optional packet loss on the bridge (nftables: the kernel has no netem)
    and, per PC, delay and jitter: the PC's tap on a bridge of its own with
    a tap A, two vde_switch hubs on A and on a tap B of br0, and wirefilter
    between the hubs.

Names of namespaces start with "httpstest-lab-" and carry the pid of the
process that made them, so tests running side by side under ctest -j never
meet, and a namespace left by a killed run is removed by the next one.

    with LabNetwork(work_dir, loss_percent=2) as lab:
        lab.start_dns_dhcp()
        server = lab.start_server(file_size)
        pc = lab.add_pc(model="e1000", delay_ms=40, jitter_ms=10)
        config = QemuConfig(..., netns=lab.name, nics=[pc.nic],
                            extra_args=https_server.qemu_cacerts_args(server.cacerts_bin))

Needs root and the Debian packages iproute2, dnsmasq-base, nftables, vde2.
"""

import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Callable, List, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
import certs  # noqa: E402
import https_server  # noqa: E402
import qemu_harness  # noqa: E402

NETNS_PREFIX = "httpstest-lab-"
BRIDGE = "br0"
SERVER_IP = "10.77.0.1"
PREFIX_LENGTH = 24
DHCP_RANGE = "10.77.0.100,10.77.0.199,255.255.255.0,1h"
SERVER_NAME = certs.SERVER_DNS_NAME
LAB_NETWORK = f"10.77.0.0/{PREFIX_LENGTH}"
# A lab without sticks: the tester booted by the firmware's HTTPS Boot from
# here, and the folder of the LOG_UPLOAD setting its logs are put in.
BOOT_URL = f"https://{SERVER_NAME}/boot/HttpsTest.efi"
UPLOAD_URL = f"https://{SERVER_NAME}/upload"
# IPv6 (ipv6=True): the server's address on the bridge, the prefix that the
# router advertisements and DHCPv6 hand out, and a name with an A record only.
SERVER_IP6 = certs.LAB_SERVER_IP6
IP6_PREFIX = "fd77:9::"
IP6_DHCP_RANGE = "fd77:9::100,fd77:9::1ff,64,1h"
NAME_WITHOUT_AAAA = "v4only.test"
# The server's second port over IPv6, for a HOST with a port ("[fd77:9::1]:8443").
IP6_EXTRA_PORT = 8443
# How dnsmasq configures IPv6 (start_dns_dhcp(ipv6=...)): "stateful" router
# advertisements with the managed flag and DHCPv6 addresses; "slaac" RA only,
# the address from the prefix, no DHCPv6 at all; "stateless" SLAAC with the
# DNS server by DHCPv6; "no-ra" DHCPv6 addresses but no advertisement.
IP6_MODES = ("stateful", "slaac", "stateless", "no-ra")
STOP_TIMEOUT = 5.0
# The MAC of PC n (1, 2, ...): QEMU's prefix, the lab's byte, the number.
_MAC_FORMAT = "52:54:00:77:{:02x}:{:02x}"


class LabError(Exception):
    """The lab network could not be set up (not a test failure of the image)."""


def _run(*args: str) -> str:
    """Run a command; its stdout, or LabError with its stderr."""
    result = subprocess.run(list(args), capture_output=True, text=True)
    if result.returncode != 0:
        raise LabError(f"{' '.join(args)} failed: {result.stderr.strip() or result.stdout.strip()}")
    return result.stdout


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def _namespaces() -> List[str]:
    """Names of the network namespaces there are now."""
    return [line.split()[0] for line in _run(qemu_harness._tool("ip"), "netns", "list").splitlines() if line.strip()]


def _kill_namespace_processes(name: str) -> None:
    """SIGKILL every process still running inside namespace `name`."""
    result = subprocess.run([qemu_harness._tool("ip"), "netns", "pids", name], capture_output=True, text=True)
    for pid in result.stdout.split():
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass


def delete_namespace(name: str) -> None:
    """End what runs in namespace `name` and delete it (its taps and bridges go with it)."""
    _kill_namespace_processes(name)
    subprocess.run([qemu_harness._tool("ip"), "netns", "delete", name], capture_output=True)


def remove_stale_namespaces() -> List[str]:
    """Delete our namespaces whose making process is gone; their names."""
    removed = []
    for name in _namespaces():
        match = re.fullmatch(re.escape(NETNS_PREFIX) + r"(\d+)-\d+", name)
        if match and not _pid_alive(int(match.group(1))):
            delete_namespace(name)
            removed.append(name)
    return removed


@dataclasses.dataclass
class LabPc:
    """One virtual PC's place on the lab network."""
    number: int
    mac: str
    nic: qemu_harness.Nic
    delay_ms: Optional[int] = None
    jitter_ms: int = 0
    image: Optional[Path] = None   # the PC's own image, in place of run_pcs's


class LabNetwork:
    """A network namespace with bridge, DHCP/DNS, HTTPS server and PCs; a context manager."""

    _count = 0

    def __init__(self, work_dir: Path, loss_percent: int = 0, ipv6: bool = False):
        if not 0 <= loss_percent < 100:
            raise ValueError(f"loss_percent must be 0 to 99, got {loss_percent}")
        LabNetwork._count += 1
        self.name = f"{NETNS_PREFIX}{os.getpid()}-{LabNetwork._count}"
        self.work_dir = Path(work_dir).resolve()
        self.loss_percent = loss_percent
        self.ipv6 = ipv6
        self.pcs: List[LabPc] = []
        self.server: Optional[https_server.HttpsServer] = None
        self.dnsmasq_log = self.work_dir / "dnsmasq.log"
        self.upload_dir = self.work_dir / "uploads"
        self._processes: List[subprocess.Popen] = []
        self._dnsmasq: Optional[subprocess.Popen] = None
        self._made = False

    # -- life cycle ---------------------------------------------------------

    def start(self) -> "LabNetwork":
        """Make the namespace, the bridge with the server's address and the loss rule."""
        if os.geteuid() != 0:
            raise LabError("the lab network needs root (network namespaces and taps)")
        remove_stale_namespaces()
        self.work_dir.mkdir(parents=True, exist_ok=True)
        _run(qemu_harness._tool("ip"), "netns", "add", self.name)
        self._made = True
        try:
            self.ip("link", "set", "lo", "up")
            self.ip("link", "add", BRIDGE, "type", "bridge")
            self.ip("addr", "add", f"{SERVER_IP}/{PREFIX_LENGTH}", "dev", BRIDGE)
            if self.ipv6:
                self._add_ipv6()
            self.ip("link", "set", BRIDGE, "up")
            if self.loss_percent:
                self._add_loss()
        except BaseException:
            self.close()
            raise
        return self

    def close(self) -> None:
        """Stop everything the lab started and delete the namespace."""
        if self.server is not None:
            self.server.stop()
        for process in reversed(self._processes):
            _stop(process)
        self._processes.clear()
        if self._made:
            delete_namespace(self.name)
            self._made = False

    def __enter__(self) -> "LabNetwork":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.close()

    # -- plumbing -----------------------------------------------------------

    def exec_args(self, *args: str) -> List[str]:
        """A command line that runs `args` inside the namespace."""
        return [qemu_harness._tool("ip"), "netns", "exec", self.name, *args]

    def ip(self, *args: str) -> str:
        """`ip ARGS` inside the namespace."""
        return _run(*self.exec_args(qemu_harness._tool("ip"), *args))

    def spawn(self, args: List[str], log_name: str, keep_stdin: bool = False) -> subprocess.Popen:
        """Start `args` inside the namespace, output to work_dir/log_name; ended by close()."""
        with open(self.work_dir / log_name, "wb") as log:
            process = subprocess.Popen(self.exec_args(*args), stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.PIPE if keep_stdin else subprocess.DEVNULL,
                                       start_new_session=True)
        self._processes.append(process)
        return process

    def _add_ipv6(self) -> None:
        """The server's IPv6 address on the bridge, usable at once: no duplicate
        detection, and a bridge that forwards from the first frame (measured:
        otherwise the first packets are lost while its ports settle)."""
        for scope in ("default", "all"):
            _run(*self.exec_args(qemu_harness._tool("sysctl"), "-qw", f"net.ipv6.conf.{scope}.accept_dad=0"))
        self.ip("link", "set", BRIDGE, "type", "bridge", "stp_state", "0", "forward_delay", "0", "mcast_snooping", "0")
        self.ip("addr", "add", f"{SERVER_IP6}/64", "dev", BRIDGE, "nodad")

    def _add_loss(self) -> None:
        """Drop loss_percent of the frames on the bridge, each way and to the server."""
        rules = ["add table bridge lab"]
        for hook in ("forward", "input", "output"):
            rules.append(f"add chain bridge lab {hook} {{ type filter hook {hook} priority 0; }}")
            rules.append(f"add rule bridge lab {hook} numgen random mod 100 < {self.loss_percent} counter drop")
        result = subprocess.run(self.exec_args(qemu_harness._tool("nft"), "-f", "-"), input="\n".join(rules) + "\n",
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise LabError(f"nft failed: {result.stderr.strip()}")

    def dropped_frames(self) -> int:
        """Frames the loss rule has dropped so far."""
        if not self.loss_percent:
            return 0
        listing = _run(*self.exec_args(qemu_harness._tool("nft"), "list", "table", "bridge", "lab"))
        return sum(int(count) for count in re.findall(r"counter packets (\d+)", listing))

    # -- services -----------------------------------------------------------

    def start_dns_dhcp(self, dns_server: bool = True, resolvable: bool = True,
                       boot_url: Optional[str] = None, ipv6: Optional[str] = None,
                       ignore_macs=()) -> subprocess.Popen:
        """dnsmasq on the bridge: DHCP for the PCs, DNS for the server's name.

        dns_server=False: the offers carry no DNS server.  resolvable=False:
        the name is answered with NXDOMAIN.  Every PC gets a fixed address
        by its MAC (PC n: 10.77.0.(100 + n)).  boot_url: the firmware's HTTP
        Boot is answered with it (the offer to vendor class "HTTPClient"
        carries option 60 "HTTPClient", without which the firmware takes no
        offer, and the URL as its boot file).  ipv6 (one of IP6_MODES, on a
        lab made with ipv6=True): router advertisements and DHCPv6 as that
        mode says, the name's AAAA record, and NAME_WITHOUT_AAAA with an A
        record only.  ignore_macs: PCs that get no DHCP answer at all.
        """
        args = [qemu_harness._tool("dnsmasq"), "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                "--no-poll", "--bind-interfaces", f"--interface={BRIDGE}", "--except-interface=lo",
                "--dhcp-authoritative", f"--dhcp-range={DHCP_RANGE}",
                f"--dhcp-leasefile={self.work_dir / 'dnsmasq.leases'}", f"--pid-file={self.work_dir / 'dnsmasq.pid'}",
                f"--log-facility={self.dnsmasq_log}", "--log-queries", "--log-dhcp",
                f"--address=/{SERVER_NAME}/{SERVER_IP if resolvable else ''}"]
        if not dns_server:
            args.append("--dhcp-option=6")
        if boot_url:
            args += ["--dhcp-vendorclass=set:httpboot,HTTPClient", "--dhcp-option-force=tag:httpboot,60,HTTPClient",
                     f"--dhcp-boot=tag:httpboot,{boot_url}"]
        for pc in self.pcs:
            args.append(f"--dhcp-host={pc.mac},10.77.0.{100 + pc.number}")
        if ipv6 is not None:
            args += self._ipv6_args(ipv6, dns_server, resolvable)
        args += [f"--dhcp-host={mac},ignore" for mac in ignore_macs]
        self.dnsmasq_log.unlink(missing_ok=True)
        self._dnsmasq = self.spawn(args, "dnsmasq.stderr")
        deadline = time.monotonic() + 10
        while "started, version" not in self.dnsmasq_text():
            if self._dnsmasq.poll() is not None or time.monotonic() > deadline:
                raise LabError(f"dnsmasq did not start: {self.dnsmasq_text()}"
                               f"{(self.work_dir / 'dnsmasq.stderr').read_text(errors='replace')}")
            time.sleep(0.05)
        return self._dnsmasq

    def _ipv6_args(self, mode: str, dns_server: bool, resolvable: bool) -> List[str]:
        """dnsmasq's options for IPv6 in `mode` (IP6_MODES)."""
        if mode not in IP6_MODES:
            raise ValueError(f"unknown IPv6 mode {mode!r}; choose from {IP6_MODES}")
        if not self.ipv6:
            raise LabError("IPv6 services need a lab made with ipv6=True")
        ranges = {"stateful": IP6_DHCP_RANGE, "slaac": f"{IP6_PREFIX},ra-only,64,1h",
                  "stateless": f"{IP6_PREFIX},ra-stateless,64,1h", "no-ra": IP6_DHCP_RANGE}
        args = [f"--dhcp-range={ranges[mode]}", f"--address=/{NAME_WITHOUT_AAAA}/{SERVER_IP}"]
        if mode != "no-ra":
            args.append("--enable-ra")
        if resolvable:
            args.append(f"--address=/{SERVER_NAME}/{SERVER_IP6}")
        if dns_server:
            args.append(f"--dhcp-option=option6:dns-server,[{SERVER_IP6}]")
        else:
            args.append("--dhcp-option=option6:dns-server")
        return args

    def dnsmasq_text(self) -> str:
        """dnsmasq's log so far (DHCP exchanges and DNS queries)."""
        try:
            return self.dnsmasq_log.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def start_dhcp_capture(self) -> Path:
        """tcpdump of the DHCP messages on the bridge, as text with their
        transaction ids ("xid 0x..."); the file it writes to."""
        path = self.work_dir / "dhcp.tcpdump"
        self.spawn([qemu_harness._tool("tcpdump"), "-i", BRIDGE, "-n", "-l", "-v", "udp", "port", "67", "or", "udp", "port", "68"],
                   path.name)
        _wait_for_text(path, "listening on", "tcpdump")
        return path

    def start_server(self, file_size: int, boot_image: Optional[Path] = None,
                     upload_clients: str = LAB_NETWORK, ipv6: bool = False, **options) -> https_server.HttpsServer:
        """nginx on SERVER_IP:443 in the namespace, serving the test file of
        `file_size` bytes; with `boot_image` also the lab server of a lab
        without sticks (BOOT_URL, and the uploads from `upload_clients` into
        upload_dir).  ipv6: also on [SERVER_IP6]:443 and
        [SERVER_IP6]:IP6_EXTRA_PORT.  `options` go to HttpsServer (a scenario)."""
        extra = (f"[{SERVER_IP6}]:443", f"[{SERVER_IP6}]:{IP6_EXTRA_PORT}") if ipv6 else ()
        if boot_image is not None:
            # The folder holds this lab's uploads only (a work directory may be used again).
            shutil.rmtree(self.upload_dir, ignore_errors=True)
        self.server = https_server.HttpsServer(self.work_dir / "server", file_size=file_size,
                                               netns=self.name, listen_address=SERVER_IP,
                                               boot_image=boot_image,
                                               upload_dir=self.upload_dir if boot_image else None,
                                               upload_clients=upload_clients, extra_listen=extra, **options)
        self.server.start()
        return self.server

    # -- PCs ----------------------------------------------------------------

    def add_pc(self, model: str = qemu_harness.VIRTIO_NIC, delay_ms: Optional[int] = None,
               jitter_ms: int = 0) -> LabPc:
        """A tap for one more PC, on br0 or, with `delay_ms`, behind a
        wirefilter that delays each frame by delay_ms +- jitter_ms."""
        number = len(self.pcs) + 1
        tap = f"pc{number}"
        self.ip("tuntap", "add", tap, "mode", "tap")
        if delay_ms is None:
            self.ip("link", "set", tap, "master", BRIDGE, "up")
        else:
            self._delayed_link(number, tap, delay_ms, jitter_ms)
        pc = LabPc(number=number, mac=_MAC_FORMAT.format(number // 256, number % 256),
                   nic=qemu_harness.Nic(netdev_id="n0", tap=tap, model=model), delay_ms=delay_ms,
                   jitter_ms=jitter_ms)
        pc.nic.mac = pc.mac
        self.pcs.append(pc)
        return pc

    def _delayed_link(self, number: int, tap: str, delay_ms: int, jitter_ms: int) -> None:
        """PC tap -- bridge pcN-br -- tap A == hub == wirefilter == hub == tap B -- br0."""
        bridge, near, far = f"pc{number}-br", f"pc{number}-a", f"pc{number}-b"
        self.ip("link", "add", bridge, "type", "bridge")
        self.ip("link", "set", bridge, "up")
        self.ip("link", "set", tap, "master", bridge, "up")
        sockets = []
        for end, master in ((near, bridge), (far, BRIDGE)):
            self.ip("tuntap", "add", end, "mode", "tap")
            self.ip("link", "set", end, "master", master, "up")
            socket_path = self.work_dir / f"{end}.vde"
            # vde_switch reads commands from stdin and ends at its end: keep it open.
            self.spawn([qemu_harness._tool("vde_switch"), "--hub", "--sock", str(socket_path), "--tap", end],
                       f"{end}.vde_switch.log", keep_stdin=True)
            sockets.append(socket_path)
        for socket_path in sockets:
            _wait_for_path(socket_path / "ctl", f"vde_switch on {socket_path}")
        self.spawn([qemu_harness._tool("wirefilter"), "-v", f"{sockets[0]}:{sockets[1]}", "-d", f"{delay_ms}+{jitter_ms}"],
                   f"pc{number}.wirefilter.log", keep_stdin=True)

    def qemu_config(self, pc: LabPc, image: Path, work_dir: Path, **options) -> qemu_harness.QemuConfig:
        """The QemuConfig of `pc`: its NIC on its tap, QEMU in the namespace,
        the server's CA list, a log stick (none by default when it boots
        from the network: `netboot=True`); `options` go to QemuConfig."""
        extra = https_server.qemu_cacerts_args(self.server.cacerts_bin) if self.server else []
        options.setdefault("log_stick", None if options.get("netboot") else qemu_harness.LogStick())
        return qemu_harness.QemuConfig(image=image, work_dir=work_dir, nics=[pc.nic], netns=self.name,
                                       extra_args=extra + options.pop("extra_args", []), **options)


def dhcp_discover_xids(capture_text: str) -> List[str]:
    """The transaction ids of the DHCP DISCOVERs in a tcpdump -v text, in order."""
    xids = []
    for packet in re.split(r"\n(?=\d\d:\d\d:\d\d)", capture_text):
        xid = re.search(r"\bxid (0x[0-9a-f]+)", packet)
        if xid and re.search(r"DHCP-Message[^\n]*: Discover", packet):
            xids.append(xid.group(1))
    return xids


def _wait_for_text(path: Path, text: str, what: str, timeout: float = 10.0) -> None:
    deadline = time.monotonic() + timeout
    while text not in (path.read_text(errors="replace") if path.exists() else ""):
        if time.monotonic() > deadline:
            raise LabError(f"{what} did not start: {path.read_text(errors='replace') if path.exists() else ''}")
        time.sleep(0.05)


def _wait_for_path(path: Path, what: str, timeout: float = 10.0) -> None:
    deadline = time.monotonic() + timeout
    while not path.exists():
        if time.monotonic() > deadline:
            raise LabError(f"{what} did not start")
        time.sleep(0.05)


def _stop(process: subprocess.Popen) -> None:
    """SIGTERM, then SIGKILL after STOP_TIMEOUT; reaped either way."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stdin is not None:
        process.stdin.close()


# -- running PCs ------------------------------------------------------------

@dataclasses.dataclass
class PcRun:
    """One PC's run on the lab network."""
    pc: LabPc
    vm: qemu_harness.QemuRun
    prompt_seen: bool = False
    result: Optional[qemu_harness.RunResult] = None


_PERCENT = re.compile(r"Downloaded\s*(\d+)%")
_SUMMARY = re.compile(r"Test cycle all done: Pass (\d+), Fail (\d+)")


def pc_status(text: str) -> str:
    """A short status of a PC from its serial text: the cycle and percent,
    a prompt waiting, or the summary."""
    summary = _SUMMARY.search(text)
    if summary:
        return f"done: Pass {summary.group(1)}, Fail {summary.group(2)}"
    cycle = text.count("Start downloading.")
    if cycle == 0:
        return "booting"
    tail = text[text.rfind("Start downloading."):]
    if qemu_harness.RETRY_PROMPT in tail.rsplit("Found network device", 1)[-1]:
        return f"cycle {cycle}: at the retry prompt"
    percents = _PERCENT.findall(tail)
    return f"cycle {cycle}: {percents[-1] + '%' if percents else 'connecting'}"


def run_pcs(lab: LabNetwork, image: Path, work_dir: Path, timeout: float, retry_key: str = "esc",
            on_tick: Optional[Callable[[List[PcRun]], None]] = None,
            options_of: Callable[[LabPc], dict] = lambda pc: {}) -> List[PcRun]:
    """Boot every PC of `lab` at once and answer their prompts
    (qemu_harness.run_to_restart) until each run has ended; `on_tick` is
    called about once a second with the runs while they go; `options_of`
    gives a PC's QemuConfig options (e.g. netboot=True).  A PC with an image
    of its own boots that one."""
    runs = [PcRun(pc, qemu_harness.QemuRun(lab.qemu_config(pc, pc.image or image, Path(work_dir) / f"pc{pc.number}",
                                                           **options_of(pc))))
            for pc in lab.pcs]

    def drive(run: PcRun) -> None:
        run.prompt_seen = qemu_harness.run_to_restart(run.vm, timeout, retry_key)
        run.result = run.vm.wait(timeout=60)

    try:
        threads = []
        for run in runs:
            run.vm.start()
            threads.append(threading.Thread(target=drive, args=(run,), daemon=True))
            threads[-1].start()
        while any(thread.is_alive() for thread in threads):
            if on_tick is not None:
                on_tick(runs)
            for thread in threads:
                thread.join(timeout=1.0 / len(threads))
        if on_tick is not None:
            on_tick(runs)
    finally:
        for run in runs:
            run.vm.close()
    return runs
