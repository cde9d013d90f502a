#!/usr/bin/env python3
"""Run the application on OVMF under QEMU against the local HTTPS server (`make run`).

    tools/run_local.py IMAGE [--size N] [--workdir DIR] [--scenario S] [--timeout SEC]

IMAGE must be built for this server: host 10.0.2.100 and the SHA-256 of the
test file of the chosen size, which is known before the build:

    python3 tests/e2e/test_file.py --digest-only --size N

The script makes the test file, the certificates and the firmware's CA list
in the work directory, starts the server (tests/e2e/https_server.py), and
boots IMAGE from a SATA disk (\\EFI\\BOOT\\BOOTX64.EFI) with a fresh copy of
the OVMF variables, guest memory of the file's size plus 1 GiB for the
firmware (the application holds the whole file in memory), a virtio NIC
whose guest reaches the server at 10.0.2.100:443, the CA list via fw_cfg,
and a USB stick holding \\VarnikLog
(no \\EFI\\BOOT on it, so the firmware still boots the disk). The console is
this terminal; `-no-reboot` makes QEMU exit at the application's cold reset.
Afterwards the server is stopped and the stick's boot.log is copied out.

Keys: type on this terminal. Over the serial console F6 is the sequence
ESC [ R, and a lone Esc counts only after about 2 s of silence; or send keys
through the monitor socket, e.g.
    echo 'sendkey f6' | socat - UNIX-CONNECT:<workdir>/monitor.sock
Ctrl-A c switches this terminal to the QEMU monitor, Ctrl-A x quits QEMU.
When stdin is not a terminal, nobody can answer the application's prompts:
the script presses Esc through the monitor when a retry prompt has waited
--prompt-seconds (default 10), and Enter once the console shows "Press any
key to restart.", so the run ends by itself. SIGTERM ends QEMU and the
server as Ctrl-C does.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402
sys.path.insert(0, os.path.join(REPO, "tools"))
from servercheck.audit_ports import PORT_COUNT as AUDIT_PORT_COUNT, check_first_port  # noqa: E402

LOG_DIR = "VarnikLog"
BOOT_DISK_KIB = 32768
STICK_KIB = 8192
KEY_PROMPT = "Press any key to restart."
RETRY_PROMPT = "Press [R] to retry, [Esc] to abort."
DEFAULT_PROMPT_SECONDS = 10
MIB = 1024 * 1024
# The application holds the whole file in one pool buffer; the firmware, its
# network stack and the application's other buffers stay well inside this.
FIRMWARE_MEMORY_MIB = 1024


def make_boot_disk(path, image):
    """FAT disk that boots `image` as the removable-media default loader."""
    qemu_harness.make_fat_image(path, {"EFI/BOOT/BOOTX64.EFI": image}, size_kib=BOOT_DISK_KIB)


def make_log_stick(path):
    """FAT stick with the log directory the application writes into."""
    qemu_harness.make_fat_image(path, dirs=[LOG_DIR], size_kib=STICK_KIB)


def warn_if_digest_missing(image, digest):
    """Warn when IMAGE does not seem to carry the server's digest in any usual form."""
    with open(image, "rb") as handle:
        content = handle.read()
    forms = [bytes.fromhex(digest)]
    for text in (digest.lower(), digest.upper()):
        forms += [text.encode("ascii"), text.encode("utf-16-le")]
    if not any(form in content for form in forms):
        print(f"run_local: warning: {image} does not contain the digest {digest}; was it built "
              f"with HTTPS_TEST_SHA256 for this file size?", file=sys.stderr)


def guest_memory_mib(file_size):
    """Guest memory for a test file of `file_size` bytes: the file plus room for the firmware."""
    return FIRMWARE_MEMORY_MIB + -(-file_size // MIB)


def with_audit_forwards(args, first_port):
    """The QEMU arguments with the guest's audit ports first_port.. forwarded to the
    same ports on 127.0.0.1, where `make audit-server` listens."""
    if not first_port:
        return args
    netdev = args.index("-netdev") + 1
    args = list(args)
    for port in range(first_port, first_port + AUDIT_PORT_COUNT):
        args[netdev] += (f",guestfwd=tcp:{https_server.GUEST_SERVER_IP}:{port}"
                         f"-cmd:socat - TCP:127.0.0.1:{port}")
    return args


def qemu_machine_args(workdir, server, cacerts_bin, ovmf_code):
    """The virtual PC of one run, without its console: firmware, disks, NIC,
    CA list, and the RNG device where the firmware generation needs one
    (HTTPS_TEST_FIRMWARE, as in the tests' harness)."""
    memory = str(guest_memory_mib(server.file_size))
    return [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", memory, "-no-reboot",
        "-drive", f"if=pflash,format=raw,readonly=on,file={ovmf_code}",
        "-drive", f"if=pflash,format=raw,file={workdir}/vars.fd",
        "-drive", f"format=raw,file={workdir}/disk.img",
        "-device", "qemu-xhci,id=xhci",
        "-drive", f"if=none,id=stick,format=raw,file={workdir}/stick.img",
        "-device", "usb-storage,bus=xhci.0,drive=stick",
        *server.qemu_args(cacerts_bin),
        *qemu_harness.rng_args(),
    ]


def qemu_command(workdir, server, cacerts_bin, ovmf_code):
    """The QEMU command line of one run.

    Serial console and a monitor share this terminal (Ctrl-A c switches);
    the console is also logged to console.log.
    """
    console = f"stdio,id=con,mux=on,signal=on,logfile={workdir}/console.log"
    return [
        *qemu_machine_args(workdir, server, cacerts_bin, ovmf_code),
        "-display", "none",
        "-chardev", console, "-serial", "chardev:con", "-mon", "chardev=con",
        "-monitor", f"unix:{workdir}/monitor.sock,server=on,wait=off",
    ]


def read_monitor_prompt(monitor):
    """Read up to the monitor's next "(qemu) " prompt."""
    answer = b""
    while not answer.endswith(b"(qemu) "):
        chunk = monitor.recv(4096)
        if not chunk:
            break
        answer += chunk
    return answer


def monitor_command(socket_path, command, timeout=10.0):
    """Run one command on the QEMU monitor at `socket_path`.

    The answer is awaited before the connection closes: a command whose
    connection is already gone may be dropped unexecuted.
    """
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as monitor:
        monitor.settimeout(timeout)
        monitor.connect(socket_path)
        read_monitor_prompt(monitor)
        monitor.sendall(command.encode() + b"\n")
        read_monitor_prompt(monitor)


class Terminated(Exception):
    """SIGTERM arrived: end QEMU and the server as Ctrl-C does."""


def _raise_terminated(signum, frame):
    raise Terminated()


def _press(workdir, key, why):
    """Send `key` through the monitor, saying why on stderr."""
    print(f"\nrun_local: no terminal to type on; {why}", file=sys.stderr)
    try:
        monitor_command(os.path.join(workdir, "monitor.sock"), f"sendkey {key}")
    except OSError as error:
        print(f"run_local: could not reach the QEMU monitor: {error}", file=sys.stderr)


def answer_prompts(qemu, workdir, prompt_seconds):
    """Without a terminal: Esc for a retry prompt after `prompt_seconds`, Enter for the last key."""
    console_log = os.path.join(workdir, "console.log")
    offset, tail = 0, b""
    while qemu.poll() is None:
        try:
            with open(console_log, "rb") as log:
                log.seek(offset)
                new = log.read()
        except FileNotFoundError:
            new = b""
        offset += len(new)
        # A tail this long still holds the whole prompt with its escapes,
        # which may split the prompt's text.
        tail = (tail + new)[-4096:]
        shown = qemu_harness.strip_ansi(tail.decode("latin-1"))
        if KEY_PROMPT in shown:
            _press(workdir, "ret", "pressing Enter through the monitor")
            return
        if RETRY_PROMPT in shown:
            time.sleep(prompt_seconds)
            if qemu.poll() is None:
                _press(workdir, "esc", f"the retry prompt waited {prompt_seconds} s; pressing Esc through the monitor")
            tail = b""  # this prompt is answered
        time.sleep(0.5)


def run_qemu(command, timeout, interactive, workdir, prompt_seconds=DEFAULT_PROMPT_SECONDS):
    """Run QEMU on this terminal; (exit status or None after a time-out, interrupted or not)."""
    stdin = None if interactive else subprocess.DEVNULL
    # A transcript of an earlier run must not answer this run's prompt.
    if os.path.exists(os.path.join(workdir, "console.log")):
        os.unlink(os.path.join(workdir, "console.log"))
    qemu = subprocess.Popen(command, stdin=stdin)
    if not interactive:
        threading.Thread(target=answer_prompts, args=(qemu, workdir, prompt_seconds), daemon=True).start()
    try:
        return qemu.wait(timeout=timeout or None), False
    except subprocess.TimeoutExpired:
        print(f"\nrun_local: no reset within {timeout} s; stopping QEMU", file=sys.stderr)
        qemu.terminate()
        qemu.wait()
        return None, False
    except KeyboardInterrupt:
        # Ctrl-C reaches QEMU too (signal=on) and ends it; just wait for it.
        qemu.wait()
        return qemu.returncode, True
    except Terminated:
        qemu.terminate()
        qemu.wait()
        return qemu.returncode, True


def copy_boot_log(workdir):
    """Copy \\VarnikLog\\boot.log off the stick; return its path or None."""
    log = qemu_harness.read_fat_file(os.path.join(workdir, "stick.img"), f"{LOG_DIR}/boot.log")
    if log is None:
        return None
    out_path = os.path.join(workdir, "boot.log")
    with open(out_path, "wb") as out:
        out.write(log)
    return out_path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image", help="the application's .efi image")
    parser.add_argument("--size", type=int, default=test_file.DEFAULT_SIZE,
                        help=f"test file size in bytes (default {test_file.DEFAULT_SIZE})")
    parser.add_argument("--workdir", help="work directory (default: IMAGE's directory/run-local)")
    parser.add_argument("--scenario", default="normal", choices=https_server.SCENARIOS)
    parser.add_argument("--wrong-ca", action="store_true", help="hand the firmware the wrong CA")
    parser.add_argument("--timeout", type=int, default=0, help="stop QEMU after SEC seconds")
    parser.add_argument("--prompt-seconds", type=int, default=DEFAULT_PROMPT_SECONDS,
                        help="without a terminal, press Esc at a retry prompt after this many seconds "
                             f"(default {DEFAULT_PROMPT_SECONDS})")
    parser.add_argument("--tls-audit", metavar="FIRST_PORT",
                        help="an audit image's TLS_AUDIT: its ports go to 127.0.0.1's (make audit-server)")
    args = parser.parse_args(argv)
    try:
        args.tls_audit = check_first_port(args.tls_audit) if args.tls_audit else None
    except ValueError as error:
        parser.error(str(error))
    if args.size < 1:
        parser.error(f"--size must be at least 1 byte; got {args.size}")
    if args.prompt_seconds < 0:
        parser.error("--prompt-seconds must not be negative")

    image = os.path.abspath(args.image)
    if not os.path.isfile(image):
        parser.error(f"no image at {image}")
    workdir = os.path.abspath(args.workdir or os.path.join(os.path.dirname(image), "run-local"))
    os.makedirs(workdir, exist_ok=True)
    interactive = sys.stdin.isatty()

    ovmf_code, ovmf_vars = qemu_harness.find_ovmf()
    make_boot_disk(os.path.join(workdir, "disk.img"), image)
    make_log_stick(os.path.join(workdir, "stick.img"))
    shutil.copyfile(ovmf_vars, os.path.join(workdir, "vars.fd"))

    with https_server.HttpsServer(workdir, args.scenario, args.size) as server:
        warn_if_digest_missing(image, server.file_digest)
        cacerts_bin = server.wrong_cacerts_bin if args.wrong_ca else server.cacerts_bin
        command = with_audit_forwards(qemu_command(workdir, server, cacerts_bin, ovmf_code), args.tls_audit)
        print(f"run_local: OVMF {qemu_harness.default_firmware()} ({ovmf_code}); "
              f"server 127.0.0.1:{server.port} (guest: https://"
              f"{https_server.GUEST_SERVER_IP}{https_server.URL_PATH}), scenario {args.scenario}, "
              f"{args.size} bytes, SHA-256 {server.file_digest}, guest memory "
              f"{guest_memory_mib(args.size)} MiB", file=sys.stderr)
        print(f"run_local: keys: this terminal (F6 = ESC [ R), or echo 'sendkey f6' | "
              f"socat - UNIX-CONNECT:{workdir}/monitor.sock; Ctrl-A x quits", file=sys.stderr)
        status, interrupted = run_qemu(command, args.timeout, interactive, workdir, args.prompt_seconds)

    boot_log = copy_boot_log(workdir)
    ending = "QEMU interrupted" if interrupted else f"QEMU exit status {status}"
    print(f"\nrun_local: {ending}; console transcript {workdir}/console.log; "
          f"server logs {server.instance_dir}/logs (server stopped)", file=sys.stderr)
    print(f"run_local: boot.log: {boot_log}" if boot_log else
          f"run_local: no \\{LOG_DIR}\\boot.log on the stick", file=sys.stderr)
    if interrupted:
        return 130
    return 0 if status == 0 else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, _raise_terminated)
    try:
        sys.exit(main())
    except qemu_harness.HarnessError as error:
        sys.exit(f"run_local: {error}")
    except (Terminated, KeyboardInterrupt):
        sys.exit("run_local: interrupted; what it started is stopped")
