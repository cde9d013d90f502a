#!/usr/bin/env python3
"""Host-side checks of the local-run tools: `make run SIZE=` and the console picture's log sample.

No firmware runs here: `make -n` shows where the size goes, the guest memory
is read off the QEMU command line, and the log sample is cut from a small
made-up trace.
"""

import glob
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools"))
import console_picture  # noqa: E402
import lab  # noqa: E402
import run_local  # noqa: E402

GIB = 1024 * 1024 * 1024
MIB = 1024 * 1024


def make(*args):
    """Run make in the repository; return (exit status, stdout + stderr).

    Under `make test` the outer make's variables (SIZE= among them) would
    reach this make through the environment: it starts without them.
    """
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "SIZE")}
    result = subprocess.run(["make", "--no-print-directory", "-C", REPO, *args], env=environment,
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


class FakeServer:
    """Just what the QEMU command line asks of the server."""

    def __init__(self, file_size):
        self.file_size = file_size

    def qemu_args(self, cacerts_bin):
        return []


class RunSizeTest(unittest.TestCase):
    def test_size_reaches_the_digest_and_the_server(self):
        status, commands = make("-n", "run", "SIZE=1073741824")
        self.assertEqual(status, 0, commands)
        self.assertIn("test_file.py --digest-only --size 1073741824", commands)
        self.assertRegex(commands, r"run_local\.py \S+ --workdir \S+ --size 1073741824")

    def test_default_run_passes_no_size(self):
        status, commands = make("-n", "run")
        self.assertEqual(status, 0, commands)
        self.assertNotIn("--size", commands)

    def test_size_that_is_not_a_number_stops_with_its_name(self):
        for size in ("1G", "-5", "12x"):
            with self.subTest(size=size):
                status, output = make("check-size", f"SIZE={size}")
                self.assertNotEqual(status, 0)
                self.assertIn("SIZE must be the test file's size in bytes", output)
                self.assertIn(f"got '{size}'", output)
        for size in ("0", "000"):
            with self.subTest(size=size):
                status, output = make("check-size", f"SIZE={size}")
                self.assertNotEqual(status, 0)
                self.assertIn(f"SIZE={size}: the test file must hold at least 1 byte", output)

    def test_guest_memory_holds_the_file_and_the_firmware(self):
        # The default size runs in the 1 GiB the firmware tests use; a
        # 1 GiB file needs that much again on top of the firmware's room.
        for file_size in (32 * MIB, GIB, GIB + 1):
            with self.subTest(file_size=file_size):
                command = run_local.qemu_machine_args("/w", FakeServer(file_size), "ca.bin", "code.fd")
                memory = int(command[command.index("-m") + 1]) * MIB
                self.assertGreaterEqual(memory - file_size, run_local.FIRMWARE_MEMORY_MIB * MIB)


class FakeMonitor:
    """A QEMU monitor on a UNIX socket that records the commands it gets."""

    def __init__(self, path):
        self.commands = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                connection.sendall(b"QEMU monitor\r\n(qemu) ")
                command = connection.recv(1024).decode().strip()
                self.commands.append((time.monotonic(), command))
                connection.sendall(b"\r\n(qemu) ")

    def close(self):
        self.listener.close()


class NoTerminalTest(unittest.TestCase):
    """Without a terminal, run_local answers the prompts itself: Esc at a retry prompt after its
    time-out, Enter at the last one; QEMU and its console are stood in for."""

    def test_retry_prompt_gets_esc_after_the_time_out_and_the_last_one_enter(self):
        with tempfile.TemporaryDirectory() as workdir:
            monitor = FakeMonitor(os.path.join(workdir, "monitor.sock"))
            self.addCleanup(monitor.close)
            qemu = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)"])
            self.addCleanup(qemu.kill)
            console = os.path.join(workdir, "console.log")
            with open(console, "wb") as log:
                log.write(b"Downloading...\r\n\x1b[1mPress [R] to retry, \x1b[0m[Esc] to abort.\r\n")
            started = time.monotonic()
            answering = threading.Thread(target=run_local.answer_prompts, args=(qemu, workdir, 2))
            answering.start()
            while not monitor.commands and time.monotonic() - started < 10:
                time.sleep(0.1)
            with open(console, "ab") as log:
                log.write(b"Test cycle all done\r\n\r\nPress any key to restart.\r\n")
            answering.join(20)
            self.assertFalse(answering.is_alive())
            self.assertEqual([command for _, command in monitor.commands], ["sendkey esc", "sendkey ret"])
            self.assertGreaterEqual(monitor.commands[0][0] - started, 2)


class SigtermTest(unittest.TestCase):
    def test_sigterm_stops_qemu_and_the_server_and_says_interrupted(self):
        with tempfile.TemporaryDirectory() as workdir:
            fake_bin = os.path.join(workdir, "bin")
            os.makedirs(fake_bin)
            qemu = os.path.join(fake_bin, "qemu-system-x86_64")
            with open(qemu, "w") as script:
                script.write(f"#!/bin/sh\necho $$ > {workdir}/qemu.pid\nexec sleep 60\n")
            os.chmod(qemu, 0o755)
            image = os.path.join(workdir, "app.efi")
            with open(image, "wb") as out:
                out.write(b"MZ" + bytes(4096))
            run = subprocess.Popen([sys.executable, os.path.join(REPO, "tools", "run_local.py"), image,
                                    "--workdir", os.path.join(workdir, "run"), "--size", "4096"],
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                   env=dict(os.environ, PATH=f"{fake_bin}:{os.environ['PATH']}"))
            self.addCleanup(run.kill)
            pid_file = os.path.join(workdir, "qemu.pid")
            deadline = time.monotonic() + 60
            while not os.path.exists(pid_file) and run.poll() is None and time.monotonic() < deadline:
                time.sleep(0.2)
            time.sleep(0.5)
            nginx_pids = [int(Path(path).read_text()) for path in glob.glob(f"{workdir}/run/servers/*/server.pid")]
            self.assertTrue(nginx_pids, "the server did not start")
            run.send_signal(signal.SIGTERM)
            _, err = run.communicate(timeout=30)
            self.assertIn("QEMU interrupted", err)
            self.assertNotIn("QEMU exit status", err)
            self.assertNotIn("Traceback", err)
            self.assertEqual(run.returncode, 130, err)
            for pid in nginx_pids + [int(Path(pid_file).read_text())]:
                self.assertFalse(os.path.exists(f"/proc/{pid}") and "zombie" not in
                                 open(f"/proc/{pid}/status").read().lower(), f"process {pid} still runs")


class LabSettingsTest(unittest.TestCase):
    """make lab's settings are checked before anything is built or booted, in make's words."""

    def test_bad_settings_name_the_make_variables(self):
        cases = ((["NICS=virtio e1001"], "error: NICS holds e1001, not a NIC model of this QEMU"),
                 (["NICS="], "error: NICS is empty"),
                 (["PCS=0"], "error: PCS must be 1 to 99, got 0"),
                 (["PCS=three"], "error: PCS: invalid int value: 'three'"),
                 (["LOSS=100"], "error: LOSS must be 0 to 99 per cent"),
                 (["DELAY=-1"], "error: DELAY must be 0 or more ms"),
                 (["SIZE=0"], "SIZE=0: the test file must hold at least 1 byte"))
        for settings, words in cases:
            with self.subTest(settings=settings):
                status, output = make("-s", "check-lab", *settings)
                self.assertNotEqual(status, 0)
                self.assertIn(words, output)
                self.assertNotIn("--", output.replace("make: ***", ""))
        if os.geteuid() == 0:
            status, output = make("-s", "check-lab", "NICS=virtio e1000e rtl8139")
            self.assertEqual(status, 0, output)

    def test_each_run_gets_a_folder_of_its_own_and_last_links_the_newest(self):
        with tempfile.TemporaryDirectory() as work:
            first, second = lab.new_run_dir(Path(work)), lab.new_run_dir(Path(work))
            self.assertNotEqual(first, second)
            self.assertTrue(first.is_dir() and second.is_dir())
            self.assertEqual((Path(work) / "last").resolve(), second)
            self.assertFalse(os.path.isabs(os.readlink(Path(work) / "last")))  # the folder may move

    def test_the_settings_name_each_pcs_nic_and_the_loss_and_delay(self):
        args = lab.parse_arguments(["--check-settings", "--pcs", "3", "--nics", "virtio e1000", "--loss", "2",
                                    "--delay", "40"])
        self.assertEqual(lab.settings_lines(args),
                         [f"lab run: 3 PCs, {lab.DEFAULT_SIZE} bytes, LOSS=2 %, DELAY=40 ms",
                          "NICs: PC 1 virtio-net-pci, PC 2 e1000, PC 3 virtio-net-pci"])
        self.assertEqual(lab.pc_folder(2, "e1000"), "pc2-e1000")


def progress(percent):
    return f"35:31 Request[1] Poll[0] Response[{percent * 20}] Downloaded {percent:2d}%"


class LogSampleTest(unittest.TestCase):
    HEAD = ["UefiMain(): Start", "Download Started 3:35:30 from https://10.0.2.100/x"]
    VERIFIED = "RunDownloadSequence(): File Verification SUCCESS"
    SECOND_CYCLE = ["RunDownloadSequence(): NIC has already been configured", progress(1)]

    def test_sample_ends_with_the_first_verification_and_shortens_progress(self):
        log = self.HEAD + [progress(p) for p in range(1, 11)] + [self.VERIFIED] + self.SECOND_CYCLE
        sample = console_picture.log_sample("\r\n".join(log)).splitlines()
        self.assertEqual(sample, self.HEAD + [progress(1), progress(2), progress(3),
                                              "[... 4 progress records left out of this sample ...]",
                                              progress(8), progress(9), progress(10), self.VERIFIED])

    def test_short_progress_runs_stay_whole(self):
        log = self.HEAD + [progress(p) for p in range(1, 7)] + [self.VERIFIED]
        self.assertEqual(console_picture.log_sample("\n".join(log)).splitlines(), log)

    def test_log_without_a_finished_cycle_is_an_error(self):
        log = self.HEAD + [progress(p) for p in range(1, 11)]
        with self.assertRaisesRegex(console_picture.PictureError, "first cycle did not end"):
            console_picture.log_sample("\n".join(log))


if __name__ == "__main__":
    unittest.main(verbosity=2)
