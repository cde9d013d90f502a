#!/usr/bin/env python3
"""Download benchmarks on real firmware (OVMF under QEMU), on a measure the host's load does not move.

Three arms fetch the same test file over HTTPS from the same local nginx:

  app     the application's download phase, from its line "FileDownloader(): Call HttpProtocol->Request"
          to "Download completed successfully", once per test cycle (five per boot), in three boots:
          the USB log stick attached (the trace kept), the stick attached without "\\VarnikLog" (no
          trace; the stick's controller still there, as in the peers boot) and no stick at all;
  bare    bench/efi/BareLoop.efi: CreateChild, Configure, Request and Response calls into a 1 MiB
          buffer, nothing else (the ceiling);
  shell   the firmware shell's own `http` command writing the file to the FAT disk (the peer).

Every boot starts bench/efi/ShellLauncher.efi, which time-stamps each console string with the guest's
time-stamp counter on QEMU's debug port and starts the boot option "EFI Internal Shell"; a startup
script runs the arms. QEMU runs with instruction counting (-icount shift=S,sleep=off): guest time then
follows executed instructions, not the host. Not wholly: the network and the stick's transfers run
in host time, and the guest polls while it waits for them, so a busier host shifts the count by a few
per cent; the boots of a round therefore run side by side, every arm under the same load. The host
time of each stamp is recorded too (wall clock, beside the stable figure). One peers boot (stick
attached) times trace records (LogRecordCost.efi), alternates bare and shell (B S B S ...) and times
records again; the three app boots run beside it.

    ovmf_bench.py --build-dir build/bench --work-dir build/bench/ovmf --json build/bench/ovmf.json
                  [--size BYTES] [--rounds-min N] [--rounds-max N] [--target-spread F] [--ip 4|6]

--ip 6 measures the application / bare loop ratio over IPv6: QEMU's user network has no IPv6 path to a
local server, so the boots run in a lab namespace (tests/e2e/lab_network.py, root) with router
advertisements and stateful DHCPv6, nginx on [fd77:9::1], the image built with IP=6 and
HOST=[fd77:9::1], and BareLoop.efi given the bracketed URL (it then brings the interface up over IPv6
itself). Two boots per round, side by side: the bare loop PEER_PAIRS times, and the application with
its log stick; no shell peer (the shell's `ifconfig` and `http` are driven over IPv4 here).

Rounds are repeated until every headline ratio is known to within --target-spread (the relative
half-width of its 95 % bootstrap interval) or --rounds-max is reached; the JSON says which.
"""

import argparse
import contextlib
import dataclasses
import json
import os
import platform
import random
import re
import statistics
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Dict, List, Optional, Tuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import https_server  # noqa: E402
import lab_network  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402
from hostfig.stats import summarize  # noqa: E402

DEFAULT_SIZE = 64 * 1024 * 1024
MIN_SIZE = 64 * 1024 * 1024
ICOUNT_SHIFT = 5
PEER_PAIRS = 3
BOOT_TIMEOUT = 3600.0
URL = f"https://{https_server.GUEST_SERVER_IP}{https_server.URL_PATH}"
URL6 = f"https://[{lab_network.SERVER_IP6}]{https_server.URL_PATH}"
# The ratios an IPv6 run measures (its arms: the application with its stick, the bare loop).
IPV6_RATIOS = ("app_vs_bare",)

APP_START = "FileDownloader(): Call HttpProtocol->Request"
APP_END = "Download completed successfully"
BARE_START = "bench: bare loop request"
BARE_END = "bench: bare loop done"
SHELL_START = "bench: shell http start"
SHELL_END = "bench: shell http end"
LOG_START = "bench: log records start"
LOG_END = "bench: log records end"
CALIBRATION_START = "bench: calibration start"
CALIBRATION_END = "bench: calibration end"

_FIND_VOLUME = """\
@echo -off
for %v in fs0 fs1 fs2 fs3
  if exist %v:\\BareLoop.efi then
    %v:
  endif
endfor
cd \\
"""


class BenchError(Exception):
    """A benchmark could not be set up or a boot did not give its figures."""


@dataclasses.dataclass
class Stamp:
    ticks: int
    host_time: float
    text: str


def peers_script(pairs: int) -> str:
    """Startup script of the peers boot: DHCP, trace records (while the app boots download beside it),
    bare and shell in turn, trace records again (alone by then)."""
    lines = [_FIND_VOLUME, "ifconfig -s eth0 dhcp", "stall 5000000", "LogRecordCost.efi"]
    for _ in range(pairs):
        lines += [f"BareLoop.efi {URL}",
                  f"echo {SHELL_START}", f"http {URL} peer.dat", f"echo {SHELL_END}", "rm peer.dat"]
    lines += ["LogRecordCost.efi", "reset"]
    return "\n".join(lines) + "\n"


def peers6_script(pairs: int) -> str:
    """Startup script of the IPv6 peers boot: the bare loop alone, which brings the interface up."""
    return "\n".join([_FIND_VOLUME] + [f"BareLoop.efi {URL6}"] * pairs + ["reset"]) + "\n"


class UserNetwork:
    """The boots on QEMU's user network with the local server (IPv4, the default)."""
    ipv6 = False

    def __init__(self, server: https_server.HttpsServer):
        self.server = server

    def jobs(self) -> Dict[str, Tuple[str, Optional[qemu_harness.LogStick]]]:
        return {"peers": ("peers", qemu_harness.LogStick()), "app_stick": ("app", qemu_harness.LogStick()),
                "app_nolog": ("app", qemu_harness.LogStick(with_log_dir=False)), "app_nostick": ("app", None)}

    def qemu_config(self, seat: str, image: Path, work_dir: Path, stick, extra: List[str]) -> qemu_harness.QemuConfig:
        return qemu_harness.QemuConfig(image=image, work_dir=work_dir, boot_disk=False, log_stick=stick,
                                       memory_mib=1024, extra_args=self.server.qemu_args() + extra)


class LabNetwork6:
    """The boots over IPv6: one PC of a lab namespace per boot of a round (its "seat")."""
    ipv6 = True

    def __init__(self, lab: lab_network.LabNetwork):
        self.lab = lab
        self.seats = {name: lab.add_pc() for name in self.jobs()}

    def jobs(self) -> Dict[str, Tuple[str, Optional[qemu_harness.LogStick]]]:
        return {"peers": ("peers", None), "app_stick": ("app", qemu_harness.LogStick())}

    def qemu_config(self, seat: str, image: Path, work_dir: Path, stick, extra: List[str]) -> qemu_harness.QemuConfig:
        return self.lab.qemu_config(self.seats[seat], image, work_dir, boot_disk=False, log_stick=stick,
                                    memory_mib=1024, extra_args=extra)


def app_script() -> str:
    """Startup script of an app boot: the application, which ends in its own reset."""
    return _FIND_VOLUME + "HttpsTest.efi\n"


class StampReader:
    """Reads the debug-port file while QEMU writes it and notes the host time of every line."""

    def __init__(self, path: Path):
        self.path = path
        self.stamps: List[Stamp] = []
        self._offset = 0
        self._pending = b""
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self) -> "StampReader":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join()
        self._read_new(final=True)

    def _run(self) -> None:
        while not self._stop.is_set():
            self._read_new(final=False)
            time.sleep(0.01)

    def _read_new(self, final: bool) -> None:
        try:
            with open(self.path, "rb") as handle:
                handle.seek(self._offset)
                data = handle.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        now = time.monotonic()
        lines = (self._pending + data).split(b"\n")
        self._pending = b"" if final else lines.pop()
        for line in lines:
            ticks, _, text = line.decode("latin-1").partition(" ")
            if ticks.isdigit():
                self.stamps.append(Stamp(int(ticks), now, text))


def spans(stamps: List[Stamp], start: str, end: str) -> List[Tuple[Stamp, Stamp]]:
    """Pairs (first start stamp, following end stamp) of every phase: a start repeated before its end
    (a retried request) does not restart the phase."""
    pairs = []
    opened: Optional[Stamp] = None
    for stamp in stamps:
        if stamp.text.startswith(start):
            opened = opened or stamp
        elif opened is not None and stamp.text.startswith(end):
            pairs.append((opened, stamp))
            opened = None
    return pairs


def ticks_per_second(stamps: List[Stamp]) -> float:
    """The guest clock's rate from the launcher's one-second Stall."""
    calibration = spans(stamps, CALIBRATION_START, CALIBRATION_END)
    if not calibration:
        raise BenchError("the boot has no clock calibration stamps (did ShellLauncher.efi run?)")
    start, end = calibration[0]
    return float(end.ticks - start.ticks)


def phase_figures(stamps: List[Stamp], start: str, end: str, rate: float) -> List[Dict[str, float]]:
    """Guest seconds and wall seconds of each phase."""
    return [{"guest_s": (b.ticks - a.ticks) / rate, "wall_s": b.host_time - a.host_time}
            for a, b in spans(stamps, start, end)]


def bare_counts(stamps: List[Stamp]) -> List[str]:
    """The bare loop's own summary lines (bytes, Response calls, bytes per call)."""
    return [s.text for s in stamps if s.text.startswith(BARE_END)]


def app_response_calls(serial: str) -> List[int]:
    """Response calls per download from the application's 100 % progress lines."""
    calls = []
    for line in serial.splitlines():
        if "Downloaded 100%" in line and "Response[" in line:
            calls.append(int(line.split("Response[", 1)[1].split("]", 1)[0]))
    return calls


def records_per_download(log: str) -> int:
    """Trace records of the first download: its log lines, plus one for each line's separate time
    prefix ("MM:SS " is a record of its own)."""
    lines = log.splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith("Download Started")]
    ends = [i for i, line in enumerate(lines) if "Downloaded 100%" in line]
    if not starts or not ends:
        return 0
    phase = lines[starts[0]:ends[0] + 1]
    return len(phase) + sum(1 for line in phase if re.match(r"\d\d:\d\d Request\[", line))


def boot(kind: str, paths: Dict[str, Path], network, seat: str, work: Path, size: int,
         stick: Optional[qemu_harness.LogStick]) -> Dict:
    """One benchmark boot on `network`'s place `seat`; returns its stamps turned into figures."""
    work.mkdir(parents=True, exist_ok=True)
    if kind == "peers":
        script = peers6_script(PEER_PAIRS) if network.ipv6 else peers_script(PEER_PAIRS)
    else:
        script = app_script()
    files = {"EFI/BOOT/BOOTX64.EFI": paths["ShellLauncher"], "BareLoop.efi": paths["BareLoop"],
             "LogRecordCost.efi": paths["LogRecordCost"], "HttpsTest.efi": paths["HttpsTest"],
             "startup.nsh": script.replace("\n", "\r\n").encode()}
    disk_kib = (2 * size) // 1024 + 32 * 1024 if kind == "peers" else 32 * 1024
    disk = qemu_harness.make_fat_image(work / "bench-disk.img", files, size_kib=disk_kib)
    stamp_file = work / "stamps.log"
    stamp_file.unlink(missing_ok=True)
    extra = [
        "-drive", f"format=raw,file={disk}",
        "-icount", f"shift={ICOUNT_SHIFT},sleep=off",
        "-debugcon", f"file:{stamp_file}", "-global", "isa-debugcon.iobase=0x402"]
    config = network.qemu_config(seat, paths["HttpsTest"], work / "qemu", stick, extra)
    with StampReader(stamp_file) as reader, qemu_harness.QemuRun(config) as vm:
        if kind == "peers":
            result = vm.wait(BOOT_TIMEOUT)
        else:
            if not qemu_harness.run_to_restart(vm, BOOT_TIMEOUT):
                raise BenchError(f"{kind} boot in {work}: no restart prompt; see {vm.serial_path}")
            result = vm.wait(60)
    if result.exit_code != 0:
        raise BenchError(f"{kind} boot in {work} ended with {result.exit_code}; see {work}/qemu/serial.log")
    stamps = reader.stamps
    rate = ticks_per_second(stamps)
    figures = {"ticks_per_second": rate}
    if kind == "peers" and network.ipv6:
        figures["bare"] = phase_figures(stamps, BARE_START, BARE_END, rate)
        figures["bare_counts"] = bare_counts(stamps)
        if len(figures["bare"]) != PEER_PAIRS or any(f": {size} bytes in " not in line for line in figures["bare_counts"]):
            raise BenchError(f"peers boot in {work}: the bare loop did not fetch {size} bytes {PEER_PAIRS} times "
                             f"over IPv6: {figures['bare_counts']}; see {work}/qemu/serial.log")
    elif kind == "peers":
        figures["bare"] = phase_figures(stamps, BARE_START, BARE_END, rate)
        figures["shell"] = phase_figures(stamps, SHELL_START, SHELL_END, rate)
        figures["bare_counts"] = bare_counts(stamps)
        records = phase_figures(stamps, LOG_START, LOG_END, rate)
        figures["log_records"] = records
        if len(figures["bare"]) != PEER_PAIRS or len(figures["shell"]) != PEER_PAIRS or not records:
            raise BenchError(f"peers boot in {work}: missing phases; see {work}/qemu/serial.log")
        whole_file = f" {size // 1024} Kb"   # the shell's last progress figure of a whole file
        if result.text.count(whole_file) < PEER_PAIRS:
            raise BenchError(f"peers boot in {work}: the shell's http did not fetch the whole file "
                             f"{PEER_PAIRS} times; see {work}/qemu/serial.log")
        if any(f": {size} bytes in " not in line for line in figures["bare_counts"]):
            raise BenchError(f"peers boot in {work}: the bare loop got other than {size} bytes: "
                             f"{figures['bare_counts']}")
    else:
        downloads = phase_figures(stamps, APP_START, APP_END, rate)
        if len(downloads) != 5 or "Fail 0" not in result.text:
            raise BenchError(f"{kind} boot in {work}: {len(downloads)} downloads; see {work}/qemu/serial.log")
        figures["app"] = downloads
        figures["response_calls"] = app_response_calls(result.text)
        if result.stick_log_text is not None:
            figures["records_per_download"] = records_per_download(result.stick_log_text)
    return figures


def run_round(index: int, paths: Dict[str, Path], network, work: Path, size: int) -> Dict:
    """The boots of a round, side by side, so that all arms see the same host load."""
    jobs = network.jobs()
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        futures = {name: pool.submit(boot, kind, paths, network, name, work / f"round{index}" / name, size, stick)
                   for name, (kind, stick) in jobs.items()}
        return {name: future.result() for name, future in futures.items()}


def summary(values: List[float]) -> Dict[str, float]:
    """Median and spread (min, max, relative range) of a figure's samples."""
    figure = summarize(values)
    return {"n": figure.runs, "median": figure.median, "min": figure.low, "max": figure.high,
            "spread": figure.relative_spread, "samples": values}


BOOTSTRAP_RESAMPLES = 2000
BOOTSTRAP_SEED = 14


def ratio(numerator: List[float], denominator: List[float]) -> Dict[str, float]:
    """Ratio of medians with its 95 % interval (percentile bootstrap of both medians, a fixed seed so
    the same samples give the same interval), the range over every pair of samples beside it, and the
    interval's relative half-width, which shrinks as samples are added."""
    value = statistics.median(numerator) / statistics.median(denominator)
    draw = random.Random(BOOTSTRAP_SEED)
    resampled = sorted(statistics.median(draw.choices(numerator, k=len(numerator))) /
                       statistics.median(draw.choices(denominator, k=len(denominator)))
                       for _ in range(BOOTSTRAP_RESAMPLES))
    low = resampled[int(0.025 * BOOTSTRAP_RESAMPLES)]
    high = resampled[int(0.975 * BOOTSTRAP_RESAMPLES) - 1]
    return {"value": value, "low": low, "high": high, "half_width": (high - low) / 2 / value,
            "range_low": min(numerator) / max(denominator), "range_high": max(numerator) / min(denominator)}


# Where each arm's phases are in a round: (boot, figure).
ARM_SOURCES = {"app_stick": ("app_stick", "app"), "app_nolog": ("app_nolog", "app"),
               "app_nostick": ("app_nostick", "app"), "bare": ("peers", "bare"), "shell": ("peers", "shell")}
RATIO_ARMS = {"app_vs_bare": ("app_stick", "bare"), "app_vs_shell": ("app_stick", "shell"),
              "nolog_vs_bare": ("app_nolog", "bare"), "nolog_vs_stick": ("app_nolog", "app_stick"),
              "nostick_vs_nolog": ("app_nostick", "app_nolog")}


def collect(rounds: List[Dict], size: int) -> Dict:
    """All figures of all rounds: durations, throughputs (size over time) and the ratios of the arms
    the rounds have (an IPv6 round has the application with its stick and the bare loop only)."""
    arms = {name: [] for name, (boot_name, key) in ARM_SOURCES.items() if key in rounds[0].get(boot_name, {})}
    records = []
    for one in rounds:
        for name in arms:
            boot_name, key = ARM_SOURCES[name]
            arms[name] += one[boot_name][key]
        records += one["peers"].get("log_records", [])
    figures = {}
    for name, phases in arms.items():
        figures[name] = {measure: summary([p[measure] for p in phases]) for measure in ("guest_s", "wall_s")}
        figures[name]["guest_mb_s"] = summary([size / 1e6 / p["guest_s"] for p in phases])
        figures[name]["wall_mb_s"] = summary([size / 1e6 / p["wall_s"] for p in phases])
    ratios = {}
    for measure in ("guest_mb_s", "wall_mb_s"):
        speed = {name: figures[name][measure]["samples"] for name in arms}
        ratios[measure] = {key: ratio(speed[top], speed[bottom]) for key, (top, bottom) in RATIO_ARMS.items()
                           if top in speed and bottom in speed}
    results = {"figures": figures, "ratios": ratios}
    if records:
        per_record = [1000.0 * r["guest_s"] / 50 for r in records]
        per_record_wall = [1000.0 * r["wall_s"] / 50 for r in records]
        results["log_record_ms"] = {"guest": summary(per_record), "wall": summary(per_record_wall)}
    return results


def machine() -> Dict[str, str]:
    """The host, QEMU and OVMF builds the figures belong to."""
    def command(*args):
        try:
            return subprocess.run(args, capture_output=True, text=True, check=False).stdout.strip()
        except OSError:
            return "unknown"
    cpu = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    qemu = command("qemu-system-x86_64", "--version").splitlines()
    return {"cpu": cpu, "cores": str(os.cpu_count()), "kernel": platform.release(),
            "qemu": qemu[0] if qemu else "unknown",
            "ovmf": qemu_harness.firmware_version(),
            "nginx": command("dpkg-query", "-W", "-f=${Version}", "nginx-light") or "unknown"}


def image_paths(build_dir: Path) -> Dict[str, Path]:
    paths = {"HttpsTest": build_dir / "HttpsTest.efi"}
    for name in ("ShellLauncher", "BareLoop", "LogRecordCost"):
        paths[name] = build_dir / "bench" / "efi" / f"{name}.efi"
    missing = [str(p) for p in paths.values() if not p.is_file()]
    if missing:
        raise BenchError(f"missing images: {', '.join(missing)} (build the bench directory with "
                         "HTTPS_TEST_BUILD_EFI=ON, as `make bench` does)")
    return paths


def headline_spread(results: Dict) -> float:
    """The widest relative half-width of the headline ratios on the stable measure."""
    return max(r["half_width"] for r in results["ratios"]["guest_mb_s"].values())


def parse_arguments(argv=None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, required=True,
                        help="build directory holding HttpsTest.efi and bench/efi/*.efi")
    parser.add_argument("--work-dir", type=Path, required=True)
    parser.add_argument("--json", type=Path, required=True, help="where to write the figures")
    parser.add_argument("--size", type=int, default=DEFAULT_SIZE, help="test file size in bytes (>= 64 MiB)")
    parser.add_argument("--rounds-min", type=int, default=1)
    parser.add_argument("--rounds-max", type=int, default=3)
    parser.add_argument("--target-spread", type=float, default=0.005,
                        help="stop when every ratio's 95 %% interval has at most this relative half-width")
    parser.add_argument("--ip", type=int, choices=(4, 6), default=4,
                        help="IP version of the download: 6 runs in a lab namespace (root) with an IP=6 image")
    args = parser.parse_args(argv)
    if args.size < MIN_SIZE:
        parser.error(f"--size must be at least {MIN_SIZE} bytes")
    if not 1 <= args.rounds_min <= args.rounds_max:
        parser.error("need 1 <= --rounds-min <= --rounds-max")
    return args


@contextlib.contextmanager
def ipv4_network(work: Path, size: int):
    """The local server on 127.0.0.1, reached through QEMU's user network."""
    server = https_server.HttpsServer(work / "server", file_size=size)
    server.start()
    try:
        yield UserNetwork(server)
    finally:
        server.stop()


@contextlib.contextmanager
def ipv6_network(work: Path, size: int):
    """A lab namespace with router advertisements, stateful DHCPv6 and nginx on [fd77:9::1]."""
    with lab_network.LabNetwork(work / "lab", ipv6=True) as lab:
        network = LabNetwork6(lab)
        lab.start_dns_dhcp(ipv6="stateful")
        lab.start_server(size, ipv6=True)
        yield network


def run_rounds(args: argparse.Namespace, paths: Dict[str, Path], network, work: Path):
    """Rounds until the widest ratio's interval is narrow enough or --rounds-max; the rounds and that width."""
    rounds = []
    while len(rounds) < args.rounds_max:
        started = time.monotonic()
        rounds.append(run_round(len(rounds) + 1, paths, network, work, args.size))
        spread = headline_spread(collect(rounds, args.size))
        print(f"ovmf bench: round {len(rounds)} took {time.monotonic() - started:.0f} s; "
              f"widest ratio half-width {100 * spread:.2f} %", flush=True)
        if len(rounds) >= args.rounds_min and spread <= args.target_spread:
            break
    return rounds, spread


def check_image_family(image: Path, ip_version: int) -> None:
    """An IPv6 run needs the image built for the lab's IPv6 server, an IPv4 run one that is not."""
    data = image.read_bytes()
    host6 = lab_network.SERVER_IP6
    has_host6 = host6.encode() in data or host6.encode("utf-16-le") in data
    if ip_version == 6 and not has_host6:
        raise BenchError(f"{image} is not built for [{host6}]: build it with IP=6 HOST=[{host6}]")


def run(args: argparse.Namespace) -> Dict:
    paths = image_paths(args.build_dir.resolve())
    digest = test_file.digest(args.size)
    if bytes.fromhex(digest) not in paths["HttpsTest"].read_bytes():
        raise BenchError(f"{paths['HttpsTest']} does not carry the digest of the {args.size}-byte test file "
                         f"({digest}); build it with HTTPS_TEST_SHA256={digest}")
    check_image_family(paths["HttpsTest"], args.ip)
    work = args.work_dir.resolve()
    with (ipv6_network if args.ip == 6 else ipv4_network)(work, args.size) as network:
        rounds, spread = run_rounds(args, paths, network, work)
    results = collect(rounds, args.size)
    results.update({"machine": machine(), "firmware": qemu_harness.firmware().generation, "ip_version": args.ip,
                    "file_size": args.size, "icount_shift": ICOUNT_SHIFT,
                    "rounds": len(rounds), "target_spread": args.target_spread,
                    "spread_reached": spread <= args.target_spread, "peer_pairs_per_round": PEER_PAIRS,
                    "bare_counts": [line for one in rounds for line in one["peers"]["bare_counts"]],
                    "app_response_calls": [c for one in rounds for c in one["app_stick"]["response_calls"]],
                    "records_per_download": max(one["app_stick"].get("records_per_download", 0) for one in rounds),
                    "ticks_per_second": [one["peers"]["ticks_per_second"] for one in rounds]})
    return results


def main(argv=None) -> int:
    args = parse_arguments(argv)
    try:
        results = run(args)
    except (BenchError, qemu_harness.HarnessError, lab_network.LabError, RuntimeError, OSError) as error:
        print(f"ovmf bench: error: {error}", file=sys.stderr)
        return 1
    args.json.parent.mkdir(parents=True, exist_ok=True)
    args.json.write_text(json.dumps(results, indent=2) + "\n")
    print(f"ovmf bench: figures in {args.json}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
