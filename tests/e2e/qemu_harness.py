#!/usr/bin/env python3
"""Boots the EFI application in OVMF under QEMU for the real-firmware tests.

Standard library only. What it knows about the firmware under QEMU:
  * software emulation (`-machine q35,accel=tcg`): KVM fails here;
  * a fresh copy of OVMF_VARS per run: a reused vars file remembers the boot
    order, and OVMF then may boot its own shell and hang;
  * `-no-reboot`: the application's ResetSystem(EfiResetCold) ends QEMU with
    status 0, which is how a run's end is seen (`reboot=True` leaves it
    out: the PC then boots again and the next run starts, as in a lab);
  * the serial console is a PC-ANSI terminal: `strip_ansi` for its text;
  * no `bootindex=`: OVMF then connects only listed devices, and the NIC's
    network stack and the log stick never come up;
  * the log stick is read back with mtools only after QEMU has exited.

Typical use:

    config = QemuConfig(image="build/test/HttpsTest.efi", work_dir=tmp,
                        log_stick=LogStick(), nics=[Nic(guestfwd=[...])])
    with QemuRun(config) as vm:
        vm.wait_for_serial("Press F6 to cancel", timeout=60)
        vm.send_key("f6")
        result = vm.wait(timeout=300)
    result.exit_code, result.text, result.stick_log

or `run(config, timeout)` for a run without interaction, or
`run_to_restart(vm, timeout)` to answer the application's prompts until
the run ends. `extra_args` takes ready-made QEMU arguments, e.g. the HTTPS
server's `qemu_args()`. `secure_boot=True` boots the Secure Boot test set;
`stick_image` attaches a stick made elsewhere (tools/make_stick.py) as it is.

Firmware generations (`QemuConfig.firmware`, `find_ovmf(firmware)`):
  * "2022.11": Debian 12's ovmf package, the system's (/usr/share/OVMF);
  * "2025.02": Debian 13's, fetched by `make deps` (tools/fetch_ovmf.py) into
    build/firmware/ovmf-2025.02, or the folder HTTPS_TEST_OVMF_2025_DIR names;
    it is never installed.
  The default is the environment's HTTPS_TEST_FIRMWARE, else "2022.11"; any
  other value is a HarnessError. 2025.02's network stack starts only where
  the firmware has a random-number source (EFI_RNG_PROTOCOL), which QEMU's
  TCG CPU lacks: the harness adds `-device virtio-rng-pci` for it, after all
  other arguments so that it takes a PCI slot no NIC of the test asked for
  (`rng=None`, the default). `rng=False` boots without it on purpose (no
  IPv4 stack then, only the NIC's Simple Network protocol), `rng=True` adds
  it on 2022.11 too. Each generation's Secure Boot test set has its own
  certificate for the same snakeoil key (`secure_boot_keys`); 2025.02 also
  has strict-NX Secure Boot code (`strict_nx=True`).

The test scripts share their command line and their unittest run:

    args, rest = parse_test_arguments(__doc__, timeout=300, work_prefix="httpstest-x-")
    ...
    return run_tests(rest)

CLI (boots an image by hand): qemu_harness.py --image IMG [--stick] [--interactive]
"""

import argparse
import dataclasses
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable, List, Optional, Sequence, Tuple

OVMF_DIRS = ("/usr/share/OVMF", "/usr/share/ovmf", "/usr/share/qemu")
OVMF_CODE_NAME = "OVMF_CODE_4M.fd"
OVMF_VARS_NAME = "OVMF_VARS_4M.fd"
# Debian's Secure Boot test set: PK, KEK and db hold one test key whose pair
# (PkKek-1-snakeoil.key, passphrase "snakeoil", and .pem) lies beside it.
OVMF_SECURE_CODE_NAME = "OVMF_CODE_4M.snakeoil.fd"
OVMF_SECURE_VARS_NAME = "OVMF_VARS_4M.snakeoil.fd"
# The Secure Boot code that maps memory strictly W^X (2025.02 only).
OVMF_STRICT_NX_CODE_NAME = "OVMF_CODE_4M.secboot.strictnx.fd"
SECURE_BOOT_KEY_NAME = "PkKek-1-snakeoil.key"
SECURE_BOOT_CERT_NAME = "PkKek-1-snakeoil.pem"
SECURE_BOOT_KEY_PASSPHRASE = "snakeoil"

FIRMWARE_ENV = "HTTPS_TEST_FIRMWARE"
FIRMWARE_2025_DIR_ENV = "HTTPS_TEST_OVMF_2025_DIR"
FIRMWARE_2022 = "2022.11"
FIRMWARE_2025 = "2025.02"
FIRMWARES = (FIRMWARE_2022, FIRMWARE_2025)
DEFAULT_FIRMWARE = FIRMWARE_2022
# Where `make deps` (tools/fetch_ovmf.py) puts 2025.02 for the default build tree.
FIRMWARE_2025_DEFAULT_DIR = Path(__file__).resolve().parents[2] / "build" / "firmware" / "ovmf-2025.02"
RNG_DEVICE_ARGS = ["-device", "virtio-rng-pci"]
LOG_DIR_NAME = "VarnikLog"
LOG_FILE_NAME = "boot.log"
BOOT_FILE_PATH = "::/EFI/BOOT/BOOTX64.EFI"
RETRY_PROMPT = "Press [R] to retry, [Esc] to abort."
RESTART_PROMPT = "Press any key to restart."

# ESC [ ... final byte (CSI, incl. the PC-ANSI "ESC[=3h"), ESC ( X charset
# selection, and any other two-byte escape.
_ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;=?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[@-Z\\-_]")


class HarnessError(Exception):
    """The harness could not set up or drive a run (not a test failure of the image)."""


def strip_ansi(raw: str) -> str:
    """Serial console text without terminal escapes and carriage returns."""
    return _ANSI_ESCAPE.sub("", raw).replace("\r", "")


@dataclasses.dataclass(frozen=True)
class Firmware:
    """Where one firmware generation's files lie and what it needs."""
    generation: str
    directories: Tuple[Path, ...]     # code and vars templates
    key_dir: Path                     # the Secure Boot test key and certificate
    needs_rng: bool                   # its network stack starts only with EFI_RNG_PROTOCOL
    has_strict_nx: bool               # ships OVMF_STRICT_NX_CODE_NAME


def default_firmware() -> str:
    """The generation the environment asks for (HTTPS_TEST_FIRMWARE), else 2022.11."""
    return os.environ.get(FIRMWARE_ENV) or DEFAULT_FIRMWARE


def firmware_2025_dir() -> Path:
    """The folder of the fetched 2025.02 files."""
    return Path(os.environ.get(FIRMWARE_2025_DIR_ENV) or FIRMWARE_2025_DEFAULT_DIR)


def firmware(generation: Optional[str] = None) -> Firmware:
    """The generation's description; `None` is the default generation."""
    generation = generation or default_firmware()
    if generation == FIRMWARE_2022:
        return Firmware(generation, tuple(Path(d) for d in OVMF_DIRS), Path("/usr/share/ovmf"),
                        needs_rng=False, has_strict_nx=False)
    if generation == FIRMWARE_2025:
        directory = firmware_2025_dir()
        return Firmware(generation, (directory,), directory, needs_rng=True, has_strict_nx=True)
    raise HarnessError(f"unknown firmware generation {generation!r} (from {FIRMWARE_ENV} or the test's "
                       f"setting): give one of {', '.join(FIRMWARES)}")


def firmware_version(generation: Optional[str] = None) -> str:
    """The Debian package version the generation's files come from, or "unknown"."""
    fw = firmware(generation)
    try:
        if fw.generation == FIRMWARE_2025:
            return (fw.key_dir / "VERSION").read_text().strip() or "unknown"
        result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "ovmf"], capture_output=True, text=True)
        return result.stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def _missing_firmware(fw: Firmware, names: str) -> HarnessError:
    where = ", ".join(str(d) for d in fw.directories)
    how = ("make deps fetches it (tools/fetch_ovmf.py)" if fw.generation == FIRMWARE_2025
           else "install the Debian package ovmf: make deps")
    return HarnessError(f"OVMF {fw.generation}: {names} not found in {where} ({how})")


def find_ovmf(generation: Optional[str] = None, secure_boot: bool = False,
              strict_nx: bool = False) -> Tuple[Path, Path]:
    """Paths of the generation's OVMF code and vars templates; with
    `secure_boot` those of its Secure Boot test set, with `strict_nx` too
    its strict-NX Secure Boot code."""
    fw = firmware(generation)
    if strict_nx and not fw.has_strict_nx:
        raise HarnessError(f"OVMF {fw.generation} has no strict-NX code ({OVMF_STRICT_NX_CODE_NAME})")
    code_name, vars_name = ((OVMF_SECURE_CODE_NAME, OVMF_SECURE_VARS_NAME) if secure_boot or strict_nx
                            else (OVMF_CODE_NAME, OVMF_VARS_NAME))
    if strict_nx:
        code_name = OVMF_STRICT_NX_CODE_NAME
    for directory in fw.directories:
        code = directory / code_name
        variables = directory / vars_name
        if code.is_file() and variables.is_file():
            return code, variables
    raise _missing_firmware(fw, f"{code_name}/{vars_name}")


def secure_boot_keys(generation: Optional[str] = None) -> Tuple[Path, Path]:
    """The generation's Secure Boot test key (passphrase "snakeoil") and the
    certificate its db trusts: an image signed with another generation's
    certificate is refused."""
    fw = firmware(generation)
    key, cert = fw.key_dir / SECURE_BOOT_KEY_NAME, fw.key_dir / SECURE_BOOT_CERT_NAME
    if not key.is_file() or not cert.is_file():
        raise _missing_firmware(fw, f"{SECURE_BOOT_KEY_NAME}/{SECURE_BOOT_CERT_NAME}")
    return key, cert


def rng_args(generation: Optional[str] = None, rng: Optional[bool] = None) -> List[str]:
    """The RNG device's QEMU arguments: where the generation needs one
    (`rng=None`), always (`True`) or never (`False`). Put them after the
    NICs, so that they take a PCI slot no NIC asked for."""
    wanted = firmware(generation).needs_rng if rng is None else rng
    return list(RNG_DEVICE_ARGS) if wanted else []


def _tool(name: str) -> str:
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if path is None:
        raise HarnessError(f"{name} not found (make deps installs it)")
    return path


def _mtools_env() -> dict:
    # Images made by mkfs.vfat pass mtools' checks, but a size that is not
    # a whole number of tracks would make mtools refuse to open them.
    return dict(os.environ, MTOOLS_SKIP_CHECK="1")


def _mtool(*args: str) -> None:
    result = subprocess.run([_tool(args[0]), *args[1:]], env=_mtools_env(),
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise HarnessError(f"{' '.join(args)} failed: {result.stderr.strip()}")


def make_fat_image(path: Path, files: Optional[dict] = None, dirs: Sequence[str] = (),
                   size_kib: int = 8192) -> Path:
    """Make a FAT image at `path` (replacing it) with the given directories and files.

    `dirs` are DOS paths like "VarnikLog" or "EFI/BOOT"; `files` maps a DOS
    path ("EFI/BOOT/BOOTX64.EFI") to a host file path or to bytes. Parent
    directories of files are made as needed.
    """
    path = Path(path)
    path.unlink(missing_ok=True)
    result = subprocess.run([_tool("mkfs.vfat"), "-C", str(path), str(size_kib)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise HarnessError(f"mkfs.vfat failed: {result.stderr.strip()}")

    made = set()

    def make_dir(dos_dir: str) -> None:
        parts = [p for p in dos_dir.strip("/").split("/") if p]
        for depth in range(1, len(parts) + 1):
            partial = "/".join(parts[:depth])
            if partial not in made:
                _mtool("mmd", "-i", str(path), "::/" + partial)
                made.add(partial)

    for dos_dir in dirs:
        make_dir(dos_dir)
    for dos_path, source in (files or {}).items():
        dos_path = dos_path.strip("/")
        if "/" in dos_path:
            make_dir(dos_path.rsplit("/", 1)[0])
        with tempfile.TemporaryDirectory() as scratch:
            if isinstance(source, (bytes, bytearray)):
                host_file = Path(scratch) / "content"
                host_file.write_bytes(source)
            else:
                host_file = Path(source)
            _mtool("mcopy", "-o", "-i", str(path), str(host_file), "::/" + dos_path)
    return path


def read_fat_file(image: Path, dos_path: str) -> Optional[bytes]:
    """Content of a file on a FAT image, or None when it does not exist."""
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "out"
        result = subprocess.run([_tool("mcopy"), "-n", "-i", str(image), "::/" + dos_path.strip("/"),
                                 str(out)], env=_mtools_env(), capture_output=True, text=True)
        if result.returncode != 0 or not out.exists():
            return None
        return out.read_bytes()


@dataclasses.dataclass
class LogStick:
    """A USB stick (xHCI, usb-storage) for the application's trace log.

    with_log_dir:   make \\VarnikLog (without it the log is not kept).
    read_only:      attach write-protected.
    boot_image:     also put the image at \\EFI\\BOOT\\BOOTX64.EFI, so the PC
                    boots from the stick (OVMF prefers it to the SATA disk).
    initial_log:    bytes already in \\VarnikLog\\boot.log before the run.
    """
    with_log_dir: bool = True
    read_only: bool = False
    boot_image: bool = False
    initial_log: Optional[bytes] = None
    size_kib: int = 16384


VIRTIO_NIC = "virtio-net-pci"


@dataclasses.dataclass
class Nic:
    """A NIC: by default virtio-net on QEMU user networking with restrict=on.

    guestfwd: (guest_ip, guest_port, host_port) rules; each guest connection
    to guest_ip:guest_port starts one `socat - TCP:127.0.0.1:host_port`
    (the plain tcp: form of guestfwd serves only the first connection).
    tap:      the name of a tap in the run's network namespace
              (QemuConfig.netns; tests/e2e/lab_network.py makes both) in
              place of the user network; guestfwd is then unused.
    model:    the QEMU device; virtio-net-pci runs OVMF's own driver (its
              option ROM is left out), any other model (e1000, e1000e,
              vmxnet3, ...) the EFI option ROM QEMU ships for it.
    """
    netdev_id: str = ""
    guestfwd: List[Tuple[str, int, int]] = dataclasses.field(default_factory=list)
    mac: Optional[str] = None
    tap: Optional[str] = None
    model: str = VIRTIO_NIC


@dataclasses.dataclass
class QemuConfig:
    """Everything one run needs. `image` is the .efi to boot."""
    image: Path
    work_dir: Path
    log_stick: Optional[LogStick] = None
    boot_disk: bool = True            # SATA disk with \EFI\BOOT\BOOTX64.EFI
    nics: List[Nic] = dataclasses.field(default_factory=list)
    cacerts: Optional[Path] = None    # firmware CA list (EFI_SIGNATURE_LIST format)
    # A stick image made elsewhere (make stick), attached as the USB stick
    # in place of `log_stick` and used as it is; its boot.log is read back.
    stick_image: Optional[Path] = None
    # Secure Boot enforced: the test set's firmware, which needs SMM and
    # the secure flash; `strict_nx` with the strict-NX code (2025.02).
    secure_boot: bool = False
    strict_nx: bool = False
    # The firmware generation (FIRMWARES); default: HTTPS_TEST_FIRMWARE, else 2022.11.
    firmware: str = dataclasses.field(default_factory=default_firmware)
    # The RNG device: None where the generation needs it, True always, False never.
    rng: Optional[bool] = None
    memory_mib: int = 1024
    start_paused: bool = False        # -S: e.g. set_link before the firmware runs
    reboot: bool = False              # no -no-reboot: the cold reset boots the PC again
    vga: Optional[str] = None         # e.g. "none"; default: QEMU's standard VGA
    extra_args: List[str] = dataclasses.field(default_factory=list)
    # A network namespace QEMU runs in (`ip netns exec`), e.g. for Nic.tap.
    netns: Optional[str] = None
    # The firmware's own HTTP(S) Boot starts the image from the network:
    # no boot disk, the first NIC first in the boot order (bootindex=1),
    # a stick second (OVMF connects only devices with a bootindex once any
    # has one), and PXE off, which would time out first (about 125 s).
    netboot: bool = False


@dataclasses.dataclass
class RunResult:
    exit_code: Optional[int]          # None when killed after a time-out
    timed_out: bool
    serial_raw: str
    text: str                         # serial text without escapes
    stick_log: Optional[bytes]        # \VarnikLog\boot.log after the run, if any
    duration: float
    qemu_stderr: str

    @property
    def stick_log_text(self) -> Optional[str]:
        return None if self.stick_log is None else self.stick_log.decode("latin-1")


# PXE off for a network boot: the boot manager then tries HTTP Boot first.
NETBOOT_ARGS = ["-fw_cfg", "name=opt/org.tianocore/IPv4PXESupport,string=no",
                "-fw_cfg", "name=opt/org.tianocore/IPv6PXESupport,string=no"]


def _nic_args(index: int, nic: Nic, bootindex: Optional[int] = None) -> List[str]:
    netdev_id = nic.netdev_id or f"n{index}"
    if nic.tap:
        netdev = f"tap,id={netdev_id},ifname={nic.tap},script=no,downscript=no"
    else:
        netdev = f"user,id={netdev_id},restrict=on"
        for guest_ip, guest_port, host_port in nic.guestfwd:
            netdev += f",guestfwd=tcp:{guest_ip}:{guest_port}-cmd:socat - TCP:127.0.0.1:{host_port}"
    device = f"{nic.model},netdev={netdev_id}" + (",romfile=" if nic.model == VIRTIO_NIC else "")
    if nic.mac:
        device += f",mac={nic.mac}"
    if bootindex is not None:
        device += f",bootindex={bootindex}"
    return ["-netdev", netdev, "-device", device]


def _usb_stick_args(image: Path, read_only: bool, bootindex: Optional[int] = None) -> List[str]:
    """A USB stick (xHCI, usb-storage) holding the raw image `image`."""
    drive = f"if=none,id=stick,format=raw,file={image}" + (",readonly=on" if read_only else "")
    device = "usb-storage,bus=xhci.0,drive=stick" + (f",bootindex={bootindex}" if bootindex else "")
    return ["-device", "qemu-xhci,id=xhci", "-drive", drive, "-device", device]


class QemuRun:
    """One QEMU run of the image; a context manager that always stops QEMU."""

    def __init__(self, config: QemuConfig):
        self.config = config
        self.work_dir = Path(config.work_dir)
        self.serial_path = self.work_dir / "serial.log"
        self.stderr_path = self.work_dir / "qemu.log"
        self.stick_path: Optional[Path] = None
        self.process: Optional[subprocess.Popen] = None
        self._socket_dir: Optional[str] = None
        self._monitor: Optional[socket.socket] = None
        self._started = 0.0

    # -- set-up ------------------------------------------------------------

    def _prepare_disks(self) -> List[str]:
        args = []
        image = Path(self.config.image)
        if not image.is_file():
            raise HarnessError(f"EFI image {image} not found")
        stick_bootindex = 2 if self.config.netboot else None
        if self.config.boot_disk and not self.config.netboot:
            disk = make_fat_image(self.work_dir / "disk.img", {BOOT_FILE_PATH[3:]: image})
            args += ["-drive", f"format=raw,file={disk}"]
        stick = self.config.log_stick
        if self.config.stick_image is not None:
            self.stick_path = Path(self.config.stick_image)
            if not self.stick_path.is_file():
                raise HarnessError(f"stick image {self.stick_path} not found")
            args += _usb_stick_args(self.stick_path, read_only=False, bootindex=stick_bootindex)
        elif stick is not None:
            files = {}
            if stick.boot_image:
                files[BOOT_FILE_PATH[3:]] = image
            if stick.initial_log is not None:
                files[f"{LOG_DIR_NAME}/{LOG_FILE_NAME}"] = stick.initial_log
            dirs = [LOG_DIR_NAME] if stick.with_log_dir else []
            self.stick_path = make_fat_image(self.work_dir / "stick.img", files, dirs, stick.size_kib)
            args += _usb_stick_args(self.stick_path, stick.read_only, bootindex=stick_bootindex)
        return args

    def command(self, serial: str) -> List[str]:
        """The QEMU command line; prepares the disks and the vars copy."""
        secure_boot = self.config.secure_boot or self.config.strict_nx
        code, vars_template = find_ovmf(self.config.firmware, secure_boot, self.config.strict_nx)
        vars_copy = self.work_dir / "OVMF_VARS.fd"
        shutil.copyfile(vars_template, vars_copy)
        self._socket_dir = tempfile.mkdtemp(prefix="qemu-mon-")  # short path: sun_path is 108 bytes
        machine = "q35,smm=on,accel=tcg" if secure_boot else "q35,accel=tcg"
        args = ([_tool("ip"), "netns", "exec", self.config.netns] if self.config.netns else [])
        args += [_tool("qemu-system-x86_64"), "-machine", machine, "-m", str(self.config.memory_mib)]
        if not self.config.reboot:
            args.append("-no-reboot")
        if secure_boot:
            args += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        args += [
                "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
                "-drive", f"if=pflash,format=raw,file={vars_copy}",
                "-display", "none", "-serial", serial,
                "-monitor", f"unix:{self.monitor_path},server=on,wait=off"]
        if self.config.vga:
            args += ["-vga", self.config.vga]
        args += self._prepare_disks()
        if self.config.nics:
            for index, nic in enumerate(self.config.nics):
                args += _nic_args(index, nic, 1 if self.config.netboot and index == 0 else None)
            if self.config.netboot:
                args += NETBOOT_ARGS
        elif not any(a.startswith("-netdev") or a == "-nic" for a in self.config.extra_args):
            args += ["-nic", "none"]
        if self.config.cacerts:
            args += ["-fw_cfg", f"name=etc/edk2/https/cacerts,file={self.config.cacerts}"]
        if self.config.start_paused:
            args.append("-S")
        return args + list(self.config.extra_args) + rng_args(self.config.firmware, self.config.rng)

    @property
    def monitor_path(self) -> str:
        return os.path.join(self._socket_dir or "", "mon.sock")

    def start(self, interactive: bool = False) -> "QemuRun":
        """Start QEMU. Interactive runs put the serial console on this terminal."""
        self.work_dir.mkdir(parents=True, exist_ok=True)
        self.serial_path.unlink(missing_ok=True)
        args = self.command("stdio" if interactive else f"file:{self.serial_path}")
        (self.work_dir / "qemu-command.txt").write_text(" ".join(args) + "\n")
        with open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen(args, stdin=None if interactive else subprocess.DEVNULL,
                                            stdout=None if interactive else subprocess.DEVNULL,
                                            stderr=stderr, start_new_session=not interactive)
        self._started = time.monotonic()
        return self

    # -- interaction -------------------------------------------------------

    def serial_raw(self) -> str:
        try:
            return self.serial_path.read_bytes().decode("latin-1")
        except FileNotFoundError:
            return ""

    def serial_text(self) -> str:
        return strip_ansi(self.serial_raw())

    def running(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def wait_for_serial(self, pattern: str, timeout: float, regex: bool = False) -> bool:
        """Wait until `pattern` appears in the serial text; False on time-out or QEMU exit."""
        matcher = re.compile(pattern) if regex else None
        deadline = time.monotonic() + timeout
        while True:
            text = self.serial_text()
            if (matcher.search(text) if matcher else pattern in text):
                return True
            if not self.running() or time.monotonic() >= deadline:
                return False
            time.sleep(0.1)

    def monitor(self, command: str, timeout: float = 10.0) -> str:
        """Send one command to the QEMU monitor; return its answer."""
        if self._monitor is None:
            deadline = time.monotonic() + timeout
            while True:
                try:
                    self._monitor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    self._monitor.settimeout(timeout)
                    self._monitor.connect(self.monitor_path)
                    break
                except OSError:
                    self._monitor.close()
                    self._monitor = None
                    if time.monotonic() >= deadline or not self.running():
                        raise HarnessError("QEMU monitor not reachable")
                    time.sleep(0.1)
            self._read_prompt()
        self._monitor.sendall(command.encode() + b"\n")
        answer = self._read_prompt()
        # The monitor echoes the command (redrawn key by key) on the first line.
        answer = answer.split("\n", 1)[1] if "\n" in answer else ""
        return answer.removesuffix("(qemu) ").strip()

    def _read_prompt(self) -> str:
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self._monitor.recv(4096)
            if not chunk:
                break
            data += chunk
        return strip_ansi(data.decode("latin-1"))

    def send_key(self, key: str) -> None:
        """Press a key on the PS/2 keyboard (QEMU names: "f6", "r", "shift-r", "esc", "ret")."""
        self.monitor(f"sendkey {key}")

    def set_link(self, netdev_id: str, up: bool) -> None:
        self.monitor(f"set_link {netdev_id} {'on' if up else 'off'}")

    def cont(self) -> None:
        """Let a run started with start_paused go."""
        self.monitor("cont")

    def screendump(self, path: Path) -> None:
        self.monitor(f"screendump {path} -f png")

    # -- end ---------------------------------------------------------------

    def wait(self, timeout: float) -> RunResult:
        """Wait for QEMU to exit by itself; kill it after `timeout` seconds."""
        timed_out = False
        try:
            exit_code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.kill()
            exit_code = None
        return self._result(exit_code, timed_out)

    def kill(self) -> None:
        if self.running():
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def _result(self, exit_code: Optional[int], timed_out: bool) -> RunResult:
        stick_log = None
        if self.stick_path is not None:
            stick_log = read_fat_file(self.stick_path, f"{LOG_DIR_NAME}/{LOG_FILE_NAME}")
        raw = self.serial_raw()
        return RunResult(exit_code=exit_code, timed_out=timed_out, serial_raw=raw, text=strip_ansi(raw),
                         stick_log=stick_log, duration=time.monotonic() - self._started,
                         qemu_stderr=self.stderr_path.read_text(errors="replace")
                         if self.stderr_path.exists() else "")

    def close(self) -> None:
        self.kill()
        if self._monitor is not None:
            self._monitor.close()
            self._monitor = None
        if self._socket_dir is not None:
            shutil.rmtree(self._socket_dir, ignore_errors=True)
            self._socket_dir = None

    def __enter__(self) -> "QemuRun":
        if self.process is None:
            self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def run(config: QemuConfig, timeout: float) -> RunResult:
    """Boot, wait for QEMU to exit by itself (or kill it after `timeout`), return the result."""
    with QemuRun(config) as vm:
        return vm.wait(timeout)


def run_to_restart(vm: QemuRun, timeout: float, retry_key: str = "esc") -> bool:
    """Answer each retry prompt with `retry_key` and the restart prompt with
    Enter; False when the restart prompt did not come within `timeout` s."""
    deadline = time.monotonic() + timeout
    answered = 0
    while time.monotonic() < deadline:
        if vm.wait_for_serial(RESTART_PROMPT, timeout=0.5):
            time.sleep(0.5)   # the prompt is printed before the key wait starts
            vm.send_key("ret")
            return True
        if vm.serial_text().count(RETRY_PROMPT) > answered:
            answered += 1
            time.sleep(0.5)
            vm.send_key(retry_key)
        if not vm.running():
            return False
    return False


class RunTestCase(unittest.TestCase):
    """A test case over one run's `result` and, where the class sets them,
    its server's `requests`: failure messages carry the serial text, the
    log, the requests and QEMU's stderr."""
    result: RunResult
    requests: Optional[list] = None

    def context(self) -> str:
        requests = "" if self.requests is None else f"\n--- requests ---\n{self.requests}"
        return (f"\n--- serial ---\n{self.result.text}\n--- boot.log ---\n{self.result.stick_log_text}"
                f"{requests}\n--- qemu stderr ---\n{self.result.qemu_stderr}")

    def log(self) -> str:
        """The stick's \\VarnikLog\\boot.log; fails the test when there is none."""
        log = self.result.stick_log_text
        self.assertIsNotNone(log, f"no \\{LOG_DIR_NAME}\\{LOG_FILE_NAME} on the stick{self.context()}")
        return log

    def assertInOrder(self, text: str, lines: list) -> None:
        """Each of `lines` occurs in `text`, in this order."""
        at = 0
        for line in lines:
            found = text.find(line, at)
            self.assertGreaterEqual(found, 0, f"missing or out of order: {line!r}{self.context()}")
            at = found + len(line)


def parse_test_arguments(doc: str, timeout: float, work_prefix: str,
                   timeout_help: str = "seconds until the restart prompt must have appeared",
                   add_arguments: Optional[Callable[[argparse.ArgumentParser], None]] = None,
                   argv: Optional[Sequence[str]] = None) -> Tuple[argparse.Namespace, List[str]]:
    """The command line of a test script: --image, --work-dir (default: a
    fresh temporary directory named `work_prefix`...), --timeout and what
    `add_arguments` adds; returns the parsed options (paths made absolute)
    and the rest, for unittest."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--image", required=True, type=Path)
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--timeout", type=float, default=timeout, help=timeout_help)
    if add_arguments is not None:
        add_arguments(parser)
    args, rest = parser.parse_known_args(argv)
    args.image = args.image.resolve()
    args.work_dir = (args.work_dir or Path(tempfile.mkdtemp(prefix=work_prefix))).resolve()
    return args, rest


def run_tests(rest: Sequence[str]) -> int:
    """Run the test script's unittest cases with the leftover arguments; 0 when all passed."""
    program = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Boot an EFI image in OVMF under QEMU.")
    parser.add_argument("--image", required=True, type=Path)
    parser.add_argument("--work-dir", type=Path, help="default: a fresh temporary directory")
    parser.add_argument("--stick", action="store_true", help=f"attach a USB log stick with \\{LOG_DIR_NAME}")
    parser.add_argument("--interactive", action="store_true",
                        help="serial console on this terminal (keys go to the application)")
    parser.add_argument("--timeout", type=float, default=0, help="kill QEMU after this many seconds")
    parser.add_argument("--firmware", choices=FIRMWARES, default=None,
                        help=f"OVMF generation (default: ${FIRMWARE_ENV}, else {DEFAULT_FIRMWARE})")
    parser.add_argument("--no-rng", action="store_true", help="no RNG device, even where the firmware needs one")
    parser.add_argument("qemu_args", nargs="*", help="extra QEMU arguments (after --)")
    args = parser.parse_args(argv)

    work_dir = args.work_dir or Path(tempfile.mkdtemp(prefix="httpstest-run-"))
    config = QemuConfig(image=args.image, work_dir=work_dir,
                        log_stick=LogStick() if args.stick else None, extra_args=args.qemu_args,
                        rng=False if args.no_rng else None)
    if args.firmware:
        config.firmware = args.firmware
    vm = QemuRun(config)
    with vm.start(interactive=args.interactive):
        if not args.interactive:
            print(f"QEMU running; serial console in {vm.serial_path}", flush=True)
        try:
            result = vm.wait(args.timeout or None)
        except KeyboardInterrupt:
            vm.kill()
            result = vm.wait(1)
    if not args.interactive:
        sys.stdout.write(result.text)
    if result.stick_log is not None:
        print(f"\n--- \\{LOG_DIR_NAME}\\{LOG_FILE_NAME} ---\n{result.stick_log_text}")
    print(f"QEMU exit status: {'killed after time-out' if result.timed_out else result.exit_code}; "
          f"files in {work_dir}")
    return 0 if result.exit_code == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except HarnessError as error:
        sys.exit(f"qemu_harness: {error}")
