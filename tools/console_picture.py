#!/usr/bin/env python3
"""Picture of the application's console mid-download, from a real run (`make picture`).

    tools/console_picture.py IMAGE [--out-dir DIR] [--workdir DIR] [--percent P]

IMAGE is built for the local HTTPS server at the default test file size, as
`make run` builds it. The script boots it the way tools/run_local.py does,
but with a VGA screen of 640x480 pixels (the 80x25 text console fills it)
and no display window: the console goes to the screen and to the serial
port at once, and the serial transcript tells when the first download has
reached P percent. At that moment the QEMU monitor's `screendump` takes the
screen. The run then goes on to its end (the final key is pressed through
the monitor), and the trace log is read off the stick.

Writes, in DIR (default docs/):
    console.png            the 80x25 console mid-download
    boot-log-sample.txt    the trace log from its start to the end of the
                           first cycle, long runs of progress records cut
                           down to their first and last lines
"""

import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
sys.path.insert(0, os.path.join(REPO, "tools"))
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import run_local  # noqa: E402

PICTURE_NAME = "console.png"
SAMPLE_NAME = "boot-log-sample.txt"
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
# The first cycle's last record is its verification result; the sample stops there.
FIRST_CYCLE_END = "File Verification"
PROGRESS_MARK = "] Downloaded "
PROGRESS_KEPT_AT_EACH_END = 3
BOOT_TIMEOUT = 180
RUN_TIMEOUT = 1800


class PictureError(Exception):
    """A run that gave no picture or no log; the message says why."""


def picture_command(workdir, server, ovmf_code):
    """QEMU with a 640x480 VGA screen, the console also on a serial file, a monitor socket."""
    return [
        *run_local.qemu_machine_args(workdir, server, server.cacerts_bin, ovmf_code),
        "-vga", "none", "-device", "VGA,xres=640,yres=480", "-display", "none",
        "-serial", f"file:{workdir}/console.log",
        "-monitor", f"unix:{workdir}/monitor.sock,server=on,wait=off",
    ]


def progress_line(percent):
    """The console's text once the first download has reached `percent`."""
    return f"{PROGRESS_MARK}{percent:2d}%"


def wait_for_console(qemu, console_log, text, timeout):
    """Wait until the serial transcript holds `text`; False on time-out or QEMU exit."""
    deadline = time.monotonic() + timeout
    while qemu.poll() is None and time.monotonic() < deadline:
        try:
            with open(console_log, "rb") as log:
                if text in qemu_harness.strip_ansi(log.read().decode("latin-1")):
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.2)
    return False


def take_picture(workdir, out_path):
    """Screendump through the monitor, checked to be a PNG, moved to `out_path`."""
    shot = os.path.join(workdir, "screen.png")
    if os.path.exists(shot):
        os.unlink(shot)
    run_local.monitor_command(os.path.join(workdir, "monitor.sock"), f"screendump {shot} -f png")
    try:
        with open(shot, "rb") as picture:
            magic = picture.read(len(PNG_MAGIC))
    except FileNotFoundError:
        raise PictureError("QEMU wrote no screendump") from None
    if magic != PNG_MAGIC:
        raise PictureError(f"the screendump {shot} is not a PNG (does this QEMU support -f png?)")
    shutil.move(shot, out_path)


def shorten_progress(lines):
    """Cut each run of progress records down to its first and last few lines."""
    kept, run = [], []

    def flush():
        if len(run) > 2 * PROGRESS_KEPT_AT_EACH_END:
            left_out = len(run) - 2 * PROGRESS_KEPT_AT_EACH_END
            kept.extend(run[:PROGRESS_KEPT_AT_EACH_END])
            kept.append(f"[... {left_out} progress records left out of this sample ...]")
            kept.extend(run[-PROGRESS_KEPT_AT_EACH_END:])
        else:
            kept.extend(run)
        run.clear()

    for line in lines:
        if PROGRESS_MARK in line:
            run.append(line)
            continue
        flush()
        kept.append(line)
    flush()
    return kept


def log_sample(log_text):
    """The log from its start to the end of the first cycle, progress runs shortened."""
    lines = log_text.replace("\r\n", "\n").split("\n")
    end = next((index for index, line in enumerate(lines) if FIRST_CYCLE_END in line), None)
    if end is None:
        raise PictureError(f"the trace log has no line with {FIRST_CYCLE_END!r}: the first cycle did not end")
    return "\n".join(shorten_progress(lines[:end + 1])) + "\n"


def run_and_picture(image, workdir, out_dir, percent):
    """Boot IMAGE, take the picture mid-download, finish the run; return the trace log's text."""
    ovmf_code, ovmf_vars = qemu_harness.find_ovmf()
    run_local.make_boot_disk(os.path.join(workdir, "disk.img"), image)
    run_local.make_log_stick(os.path.join(workdir, "stick.img"))
    shutil.copyfile(ovmf_vars, os.path.join(workdir, "vars.fd"))
    console_log = os.path.join(workdir, "console.log")
    if os.path.exists(console_log):
        os.unlink(console_log)

    with https_server.HttpsServer(workdir) as server:
        run_local.warn_if_digest_missing(image, server.file_digest)
        command = picture_command(workdir, server, ovmf_code)
        with open(os.path.join(workdir, "qemu.log"), "w") as qemu_log:
            qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                    stdout=qemu_log, stderr=qemu_log)
        try:
            if not wait_for_console(qemu, console_log, progress_line(percent), BOOT_TIMEOUT):
                raise PictureError(f"the first download did not reach {percent} % within {BOOT_TIMEOUT} s; "
                                   f"see {console_log} and {workdir}/qemu.log")
            take_picture(workdir, os.path.join(out_dir, PICTURE_NAME))
            print(f"console_picture: screen taken at {percent} % of the first download", file=sys.stderr)
            threading.Thread(target=run_local.answer_prompts, args=(qemu, workdir, run_local.DEFAULT_PROMPT_SECONDS),
                             daemon=True).start()
            status = qemu.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise PictureError(f"the run did not end within {RUN_TIMEOUT} s; see {console_log}") from None
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()
    if status != 0:
        raise PictureError(f"QEMU ended with status {status}; see {console_log}")
    log_path = run_local.copy_boot_log(workdir)
    if log_path is None:
        raise PictureError(f"no \\{run_local.LOG_DIR}\\boot.log on the stick {workdir}/stick.img")
    with open(log_path, "rb") as log:
        return log.read().decode("latin-1")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("image", help="the application's .efi image, built for the local server")
    parser.add_argument("--out-dir", default=os.path.join(REPO, "docs"), help="where the picture and sample go")
    parser.add_argument("--workdir", help="work directory (default: IMAGE's directory/picture)")
    # Early in the download the screen still shows the set-up above the
    # progress lines.
    parser.add_argument("--percent", type=int, default=5,
                        help="take the picture when the first download shows this percentage (default 5)")
    args = parser.parse_args(argv)
    if not 0 <= args.percent <= 100:
        parser.error("--percent must lie between 0 and 100")
    image = os.path.abspath(args.image)
    if not os.path.isfile(image):
        parser.error(f"no image at {image}")
    workdir = os.path.abspath(args.workdir or os.path.join(os.path.dirname(image), "picture"))
    out_dir = os.path.abspath(args.out_dir)
    os.makedirs(workdir, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)

    log_text = run_and_picture(image, workdir, out_dir, args.percent)
    with open(os.path.join(out_dir, SAMPLE_NAME), "w") as sample:
        sample.write(log_sample(log_text))
    print(f"console_picture: wrote {out_dir}/{PICTURE_NAME} and {out_dir}/{SAMPLE_NAME}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (PictureError, qemu_harness.HarnessError, OSError) as error:
        sys.exit(f"console_picture: {error}")
