#!/usr/bin/env python3
"""`make lab`: a lab day in miniature on this machine.

Boots PCS virtual PCs at once on a lab network of their own
(tests/e2e/lab_network.py: a network namespace with dnsmasq for DHCP and
DNS, nginx serving the test file as download.test, one tap per PC), shows
one status line per PC while they run (the cycle and its percent), and ends
with the report of their boot.log files (tools/boot_log_report.py): the
text here, the HTML page in WORK_DIR/report.

    tools/lab.py --image IMG --work-dir DIR [--pcs 3] [--size BYTES]
                 [--nics "virtio e1000 e1000e vmxnet3"] [--loss PERCENT] [--delay MS] [--netboot]
    tools/lab.py --check-settings [the same settings]   only check them

Each run keeps its files in a folder of its own, WORK_DIR/runs/<start time>
(WORK_DIR/last links the newest): pcN-<NIC>/boot.log for each PC, the PCs'
machines in vm/, settings.txt with each PC's NIC model and the run's loss
and delay (the report shows them too), and the report in report/.

The image must be built for host download.test and the digest of the test
file of --size bytes (`make lab` does that).  PC n gets the n-th NIC model
of --nics, round the list again when there are more PCs.  --loss drops that
share of the frames on the lab's bridge; --delay puts every PC behind a link
that delays each frame by MS +- MS/4 each way.  A retry prompt is answered
with Esc, so its cycle counts as failed in the report.  Needs root.

--netboot: a lab without sticks.  The image must also be built with
LOG_UPLOAD=https://download.test/upload (`make lab NETBOOT=1` does that).
The PCs have no disk and no stick: the firmware's HTTPS Boot fetches the
image from the lab server (dnsmasq answers the vendor class HTTPClient with
the boot URL), and each run PUTs its log into the server's upload folder
(net/uploads of the run's folder; tools/lab_server_nginx.conf), which the
report reads.

Exit status: 0 when every PC passed every cycle (with --netboot: and its log
is in the upload folder).
"""

import datetime
import os
import re
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import lab_network  # noqa: E402
import qemu_harness  # noqa: E402

sys.path.insert(0, str(REPO / "tools"))
import make_names  # noqa: E402

# Measured here on OVMF: these pass.  rtl8139 and pcnet run at about
# 160 KB/s through their option ROMs, and the firmware's Response times out
# every few per cent, so a cycle needs R more than once: not in the default.
DEFAULT_NICS = "virtio e1000 e1000e vmxnet3"
NIC_DEVICES = {"virtio": qemu_harness.VIRTIO_NIC}
DEFAULT_SIZE = 8 * 1024 * 1024
PASS_ALL = "Test cycle all done: Pass 5, Fail 0"
# The make variables of the flags, for errors through `make lab`.
MAKE_VARIABLES = {"--pcs": "PCS", "--size": "SIZE", "--nics": "NICS", "--loss": "LOSS", "--delay": "DELAY",
                  "--ip": "IP", "--netboot": "NETBOOT"}


def qemu_nic_models() -> set:
    """The NIC models this QEMU has (its names and aliases), or an empty set when it cannot say."""
    try:
        listed = subprocess.run(["qemu-system-x86_64", "-machine", "q35", "-device", "help"],
                                capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return set()
    section = listed.stdout.partition("Network devices:")[2].split("\n\n")[0]
    return set(re.findall(r'(?:name|alias) "([^"]+)"', section))


def check_nics(parser, nics):
    """Every NIC model of NICS= must be one QEMU has: known before any PC boots."""
    if not nics:
        parser.error("--nics is empty: name at least one NIC model, e.g. virtio")
    known = qemu_nic_models()
    unknown = [nic for nic in nics if known and nic not in known]
    if unknown:
        examples = ", ".join(name for name in ("virtio", "e1000", "e1000e", "vmxnet3", "rtl8139", "pcnet")
                             if NIC_DEVICES.get(name, name) in known)
        parser.error(f"--nics holds {', '.join(unknown)}, not a NIC model of this QEMU; it has e.g. {examples}")


def parse_arguments(argv):
    argv = sys.argv[1:] if argv is None else argv
    parser = make_names.Parser(description=__doc__.splitlines()[0], make_variables=MAKE_VARIABLES, argv=argv)
    parser.add_argument("--image", type=Path, help="HttpsTest.efi built for download.test")
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--check-settings", action="store_true", help="only check the settings, boot nothing")
    parser.add_argument("--pcs", type=int, default=3, help="virtual PCs (default 3)")
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE, help="test file size in bytes")
    parser.add_argument("--nics", default=DEFAULT_NICS, help=f'NIC models, in turn (default "{DEFAULT_NICS}")')
    parser.add_argument("--loss", type=int, default=0, help="per cent of frames dropped on the bridge")
    parser.add_argument("--delay", type=int, default=0, help="ms each frame is delayed each way (jitter: a quarter)")
    parser.add_argument("--timeout", type=float, default=3600, help="seconds each PC may take to its end")
    parser.add_argument("--ip", default="4", help="the IP version of the image: 4 (default) or 6 (router "
                        "advertisements and DHCPv6 on the lab network, the server by its AAAA record)")
    parser.add_argument("--netboot", action="store_true",
                        help="PCs without disk or stick boot the image by HTTPS Boot and upload their logs")
    args = parser.parse_args(argv)
    if args.ip not in ("4", "6"):
        parser.error(f"--ip must be 4 or 6, the IP version the image was built with; got {args.ip!r}")
    args.ip = int(args.ip)
    if not 1 <= args.pcs <= 99:
        parser.error(f"--pcs must be 1 to 99, got {args.pcs}")
    if args.size <= 0:
        parser.error(f"--size must be a positive number of bytes, got {args.size}")
    if not 0 <= args.loss < 100:
        parser.error(f"--loss must be 0 to 99 per cent, got {args.loss}")
    if args.delay < 0:
        parser.error(f"--delay must be 0 or more ms, got {args.delay}")
    args.nic_names = args.nics.split()
    args.nics = [NIC_DEVICES.get(name, name) for name in args.nic_names]
    check_nics(parser, args.nics)
    if args.check_settings:
        return args
    if args.image is None or args.work_dir is None:
        parser.error("--image and --work-dir are needed to run the lab")
    if not args.image.is_file():
        parser.error(f"--image {args.image} is not a file (make lab builds it)")
    return args


def new_run_dir(work_dir: Path) -> Path:
    """WORK_DIR/runs/<start time>, a folder of this run's own, with WORK_DIR/last linked to it."""
    runs = work_dir.resolve() / "runs"
    runs.mkdir(parents=True, exist_ok=True)
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    run_dir, number = runs / stamp, 1
    while True:
        try:
            run_dir.mkdir()
            break
        except FileExistsError:
            number += 1
            run_dir = runs / f"{stamp}-{number}"
    last = work_dir.resolve() / "last"
    if last.is_symlink() or not last.exists():
        temporary = last.with_name(".last-new")
        if temporary.is_symlink():
            temporary.unlink()
        temporary.symlink_to(run_dir.relative_to(last.parent))
        temporary.replace(last)
    return run_dir


def pc_folder(number: int, nic_name: str) -> str:
    """The folder of PC `number`'s boot.log, named with its NIC model so the report shows it."""
    return f"pc{number}-{re.sub(r'[^A-Za-z0-9_.-]', '_', nic_name)}"


def settings_lines(args) -> list:
    """The run's settings as the report's notes: the loss and delay, each PC's NIC model."""
    pcs = ", ".join(f"PC {number + 1} {args.nics[number % len(args.nics)]}" for number in range(args.pcs))
    ip = ", IP=6" if args.ip == 6 else ""
    lines = [f"lab run: {args.pcs} PCs, {args.size} bytes, LOSS={args.loss} %, DELAY={args.delay} ms{ip}",
             f"NICs: {pcs}"]
    if args.netboot:
        lines.append(f"NETBOOT=1: no disk, no stick; HTTPS Boot from {lab_network.BOOT_URL}, "
                     f"logs uploaded to {lab_network.UPLOAD_URL}")
    return lines


class StatusBoard:
    """One line per PC: redrawn in place on a terminal; elsewhere (a log)
    a PC's line is printed when its cycle or state changes, not its percent."""

    def __init__(self, out=sys.stdout):
        self.out = out
        self.tty = out.isatty()
        self.shown = []

    def update(self, runs):
        lines = [f"PC {run.pc.number} ({run.pc.nic.model}{', delayed' if run.pc.delay_ms else ''}): "
                 f"{lab_network.pc_status(run.vm.serial_text())}" for run in runs]
        if self.tty:
            if lines != self.shown:
                if self.shown:
                    self.out.write(f"\x1b[{len(self.shown)}A")
                self.out.write("".join(f"\x1b[2K{line}\n" for line in lines))
            self.shown = lines
        else:
            steps = [re.sub(r": \d+%$", "", line) for line in lines]
            self.out.write("".join(f"{line}\n" for line, step, old in zip(lines, steps, self.shown + [None] * len(lines))
                                   if step != old))
            self.shown = steps
        self.out.flush()


def boot_lab(args, work_dir: Path):
    """Set up the lab, run the PCs, save their logs in `work_dir`; the runs and the log paths."""
    board = StatusBoard()
    ipv6 = args.ip == 6
    with lab_network.LabNetwork(work_dir / "net", loss_percent=args.loss, ipv6=ipv6) as lab:
        for number in range(args.pcs):
            lab.add_pc(model=args.nics[number % len(args.nics)], delay_ms=args.delay or None,
                       jitter_ms=args.delay // 4)
        # Over IPv6 as the PCs of most IPv6 labs meet it: stateful DHCPv6
        # (with DHCPv4 beside it, which the IPv6 image must leave alone).
        lab.start_dns_dhcp(boot_url=lab_network.BOOT_URL if args.netboot else None,
                           ipv6="stateful" if ipv6 else None)
        lab.start_server(args.size, boot_image=args.image.resolve() if args.netboot else None, ipv6=ipv6)
        server = lab_network.SERVER_IP6 if ipv6 else lab_network.SERVER_IP
        print(f"lab: {args.pcs} PCs on {lab.name}, server {lab_network.SERVER_NAME} = {server}, "
              f"{args.size} bytes, loss {args.loss} %, delay {args.delay} ms"
              f"{f', HTTPS Boot from {lab_network.BOOT_URL}, logs to {lab.upload_dir}' if args.netboot else ''}",
              flush=True)
        runs = lab_network.run_pcs(lab, args.image.resolve(), work_dir / "vm", args.timeout, on_tick=board.update,
                                   options_of=lambda pc: {"netboot": True} if args.netboot else {})
    if args.netboot:
        return runs, uploaded_logs(runs, lab.upload_dir)
    logs = []
    for run in runs:
        if run.result is not None and run.result.stick_log is not None:
            path = work_dir / pc_folder(run.pc.number, args.nic_names[(run.pc.number - 1) % len(args.nic_names)]) \
                / "boot.log"
            path.parent.mkdir(exist_ok=True)
            path.write_bytes(run.result.stick_log)
            logs.append(path)
        else:
            why = (run.result.qemu_stderr.strip().splitlines() or [""])[-1] if run.result else ""
            print(f"lab: PC {run.pc.number} left no boot.log{': ' + why if why else ''}; see {run.vm.work_dir}",
                  file=sys.stderr)
    return runs, logs


def uploaded_logs(runs, upload_dir):
    """The logs the PCs put into the upload folder, one line per PC saying
    where its log went (its MAC begins the file's name) or that none came."""
    logs = sorted(upload_dir.glob("*.log"))
    for run in runs:
        mine = [log for log in logs if log.name.startswith(run.pc.mac.replace(":", "") + "-")]
        if mine:
            print(f"lab: PC {run.pc.number}: log uploaded as {', '.join(str(log) for log in mine)}")
        else:
            line = re.findall(r"LogUpload\(\): Log upload failed: [^\r\n]*", run.result.text if run.result else "")
            print(f"lab: PC {run.pc.number} uploaded no log{': ' + line[-1] if line else ''}; see {run.vm.work_dir}",
                  file=sys.stderr)
    return logs


def all_uploaded(runs, logs):
    """TRUE when every PC's log is in the upload folder."""
    names = [log.name for log in logs]
    return all(any(name.startswith(run.pc.mac.replace(":", "") + "-") for name in names) for run in runs)


def main(argv=None):
    args = parse_arguments(argv)
    if os.geteuid() != 0:
        print("lab: needs root (network namespaces and taps)", file=sys.stderr)
        return 2
    if args.check_settings:
        return 0
    work_dir = new_run_dir(args.work_dir)
    notes = settings_lines(args)
    (work_dir / "settings.txt").write_text("\n".join(notes) + "\n")
    print(f"lab: this run's files: {work_dir} (also {args.work_dir / 'last'})", flush=True)
    try:
        runs, logs = boot_lab(args, work_dir)
    except (lab_network.LabError, qemu_harness.HarnessError, RuntimeError) as error:
        print(f"lab: {error}", file=sys.stderr)
        return 2
    status = 0 if all(run.result is not None and PASS_ALL in run.result.text for run in runs) else 1
    if args.netboot and not all_uploaded(runs, logs):
        status = 1
    if logs:
        # A lab without sticks: the report reads the server's upload folder itself.
        inputs = [str(logs[0].parent)] if args.netboot else [str(log) for log in logs]
        report = subprocess.run([sys.executable, str(REPO / "tools" / "boot_log_report.py"), *inputs,
                                 "--html", str(work_dir / "report"), *(f"--note={note}" for note in notes)])
        status = status or report.returncode
    return status


if __name__ == "__main__":
    sys.exit(main())
