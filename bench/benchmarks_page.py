#!/usr/bin/env python3
"""Writes docs/benchmarks.md and its chart from one `make bench` run.

    benchmarks_page.py --ovmf ovmf.json [--ovmf other-generation.json] [--ovmf-ipv6 ipv6.json ...]
                       [--host-fragment host.md] --out docs/benchmarks.md --chart docs/benchmarks.png

--ovmf is the JSON of bench/ovmf_bench.py (real firmware), this run's first; a second one, of the
other OVMF generation (an earlier `make bench FIRMWARE=...`), adds a section that sets the two side
by side. --ovmf-ipv6 is the JSON of an `ovmf_bench.py --ip 6` run (one per generation): its
application / bare loop ratio is set beside the IPv4 run of the same generation. --host-fragment is the markdown of bench/host_figures.py (host figures), included as it
stands. The chart (PNG, matplotlib: Debian package python3-matplotlib) shows the download throughput
of every arm on the stable measure and on the wall clock, median with the range of the samples.
"""

import argparse
import datetime
import json
import sys
from pathlib import Path

ARMS = (
    ("app_stick", "HttpsTest download phase, log stick with \\VarnikLog (trace kept)"),
    ("app_nolog", "HttpsTest download phase, stick without \\VarnikLog (no trace)"),
    ("app_nostick", "HttpsTest download phase, no stick (no USB controller)"),
    ("bare", "bare Request/Response loop (BareLoop.efi, the ceiling)"),
    ("shell", "firmware shell `http` to the FAT disk (the peer)"),
)
RATIOS = (
    ("app_vs_bare", "application / bare loop", 0.99),
    ("app_vs_shell", "application / shell `http`", 1.0),
    ("nolog_vs_bare", "application without trace / bare loop (same hardware)", 0.99),
    ("nolog_vs_stick", "application without / with trace (the records' cost)", None),
    ("nostick_vs_nolog", "no stick / stick without trace (the USB controller's cost)", None),
)


# The generation of figures written before ovmf_bench.py recorded it.
EARLIEST_FIRMWARE = "2022.11"


class PageError(Exception):
    """Bad or missing input."""


def generation(ovmf: dict) -> str:
    """The OVMF generation the figures were measured on."""
    return ovmf.get("firmware", EARLIEST_FIRMWARE)


def load_json(path: Path) -> dict:
    try:
        return json.loads(path.read_text())
    except OSError as error:
        raise PageError(f"cannot read {path}: {error.strerror}") from error
    except json.JSONDecodeError as error:
        raise PageError(f"{path} is not JSON: {error}") from error


def fmt_range(summary: dict, digits: int) -> str:
    return f"{summary['median']:.{digits}f} ({summary['min']:.{digits}f}-{summary['max']:.{digits}f})"


def fmt_ratio(entry: dict) -> str:
    return f"{entry['value']:.3f} ({entry['low']:.3f}-{entry['high']:.3f})"


def verdict(entry: dict, target) -> str:
    """Met, missed, or undecided when the range of the ratio straddles the target."""
    if target is None:
        return "-"
    if entry["low"] >= target:
        return f"met (>= {target})"
    if entry["high"] < target:
        return f"missed (< {target})"
    return f"undecided (interval straddles {target})"


def machine_section(ovmf: dict) -> list:
    machine = ovmf["machine"]
    return ["## Machine and builds", "",
            "| | |", "|---|---|",
            f"| CPU | {machine['cpu']} ({machine['cores']} logical cores, shared with other jobs) |",
            f"| Kernel | {machine['kernel']} |",
            f"| Emulator | {machine['qemu']}, software emulation (TCG), `-icount shift={ovmf['icount_shift']},"
            f"sleep=off` |",
            f"| Firmware | OVMF {generation(ovmf)} (Debian package ovmf {machine['ovmf']}), OVMF_CODE_4M.fd |",
            f"| Server | nginx (nginx-light {machine['nginx']}), TLS 1.2 as the firmware offers it, on 127.0.0.1 |",
            f"| File | {ovmf['file_size']} bytes ({ovmf['file_size'] / 2**20:.0f} MiB), the same URL for every arm |",
            ""]


def spread_span(ovmf: dict, measure: str) -> str:
    """The smallest and largest relative spread of the arms on one measure, as text."""
    spreads = [100 * ovmf["figures"][key][measure]["spread"] for key, _ in ARMS]
    return f"{min(spreads):.1f} to {max(spreads):.1f} %"


def method_section(ovmf: dict) -> list:
    return ["## How the download figures are measured", "",
            "Every boot starts `bench/efi/ShellLauncher.efi`, which stamps each console string with the "
            "guest's time-stamp counter on QEMU's debug port and then starts the boot option "
            "\"EFI Internal Shell\"; a startup script runs the arms. QEMU counts instructions "
            f"(`-icount shift={ovmf['icount_shift']}`): the guest clock then advances "
            f"{2 ** ovmf['icount_shift']} ns per executed instruction, so **guest time is a count of the "
            "guest's work**, which the host's load moves far less than the wall clock: the downloads "
            f"of an arm spread by {spread_span(ovmf, 'guest_s')} in guest instructions and by "
            f"{spread_span(ovmf, 'wall_s')} on the wall clock. Less, not at all: the network and the stick's USB transfers run in the host's "
            "time and the guest polls while it waits for them, so how fast the host feeds the guest "
            "shifts the count by up to a few per cent. Each stamp also "
            "gets the host's time as it arrives (wall clock, shown beside). `sleep=off` lets idle "
            "guest time (countdowns, timer waits) pass without waiting on the host.",
            "",
            "A phase is timed between two console lines: the application from "
            "\"FileDownloader(): Call HttpProtocol->Request\" to \"Download completed successfully\" "
            "(each of its five test cycles; the image resets after the last), the bare loop from its "
            "line before `Request` to its line after the last byte, the shell from an `echo` before its "
            "`http` command to one after it (so the shell's figure includes writing and closing the "
            "file on FAT, its natural job).",
            "",
            "A round is four boots started together, so that every arm sees the same host load: the "
            "peers boot (stick attached; trace-record cost, then bare loop and shell `http` in turn, "
            f"{ovmf['peer_pairs_per_round']} times each, B S B S ..., then the record cost again), and "
            "the application three times: stick with `\\VarnikLog` (the trace kept, as users run it), "
            "the same stick without `\\VarnikLog` (no trace, the same USB hardware as the peers boot) "
            "and no stick at all. The wall-clock figures of the same boots see four emulators at once "
            "on a shared machine and are shown only for comparison.",
            "",
            "Rounds are repeated until every ratio below is known to within "
            f"{100 * ovmf['target_spread']:.1f} % (the half-width of its 95 % interval, a percentile "
            "bootstrap of both medians, relative to the ratio of medians) or the round limit is "
            "reached. A verdict on a target is given only when the whole interval lies on one side of "
            "it. This run: "
            f"{ovmf['rounds']} round(s); target spread "
            f"{'reached' if ovmf['spread_reached'] else 'NOT reached'}.",
            ""]


def scaled(summary: dict, factor: float) -> dict:
    """A summary with its values multiplied by factor (the spread stays)."""
    return dict(summary, **{key: summary[key] * factor for key in ("median", "min", "max")})


def arms_section(ovmf: dict) -> list:
    figures = ovmf["figures"]
    ns_per_instruction = 2 ** ovmf["icount_shift"]
    lines = ["## Download throughput on OVMF", "",
             "Median (min-max) of every sample; MB = 10^6 bytes. Guest figures are given for a guest "
             f"running one instruction per ns (the guest clock's {ns_per_instruction} ns per instruction "
             "divided out): \"guest s\" is then billions of guest instructions.", "",
             "| Arm | n | guest s | guest MB/s | guest spread | wall s | wall MB/s | wall spread |",
             "|---|---|---|---|---|---|---|---|"]
    for key, label in ARMS:
        arm = figures[key]
        guest_s = scaled(arm["guest_s"], 1 / ns_per_instruction)
        guest_mb_s = scaled(arm["guest_mb_s"], ns_per_instruction)
        lines.append(f"| {label} | {arm['guest_s']['n']} | {fmt_range(guest_s, 2)} | "
                     f"{fmt_range(guest_mb_s, 2)} | {100 * arm['guest_mb_s']['spread']:.2f} % | "
                     f"{fmt_range(arm['wall_s'], 1)} | {fmt_range(arm['wall_mb_s'], 2)} | "
                     f"{100 * arm['wall_mb_s']['spread']:.1f} % |")
    lines += ["", "![Download throughput by arm](benchmarks.png)", ""]
    return lines


def ratios_section(ovmf: dict) -> list:
    lines = ["## Ratios", "",
             "Ratio of the median throughputs with its 95 % interval; the range over every pair of "
             "samples beside it.", "",
             "| Ratio | guest (stable) | verdict | guest, range of pairs | wall clock |", "|---|---|---|---|---|"]
    for key, label, target in RATIOS:
        guest = ovmf["ratios"]["guest_mb_s"][key]
        wall = ovmf["ratios"]["wall_mb_s"][key]
        lines.append(f"| {label} | {fmt_ratio(guest)} | {verdict(guest, target)} | "
                     f"{guest['range_low']:.3f}-{guest['range_high']:.3f} | {fmt_ratio(wall)} |")
    lines.append("")
    return lines


# The figures set side by side for the firmware generations: (label, arm or ratio key).
SIDE_BY_SIDE_ARMS = (("application, trace kept", "app_stick"), ("bare loop", "bare"), ("shell `http`", "shell"))
SIDE_BY_SIDE_RATIOS = ("app_vs_bare", "app_vs_shell", "nolog_vs_bare")


def generations_section(runs: list) -> list:
    """The runs of each firmware generation side by side: throughputs and ratios on the stable measure."""
    if len(runs) < 2:
        return []
    heads = [f"OVMF {generation(run)} ({run['machine']['ovmf']}, {run['rounds']} round(s))" for run in runs]
    lines = ["## Both firmware generations side by side", "",
             "The same arms on each OVMF generation (`make bench` and `make bench FIRMWARE=2025.02`, each "
             "run's figures kept in `docs/`), guest MB/s at one instruction per ns and the ratios with their "
             "95 % intervals. 2025.02 boots with an RNG device (its network stack needs one).", "",
             "| Figure | " + " | ".join(heads) + " |", "|---|" + "---|" * len(runs)]
    for label, key in SIDE_BY_SIDE_ARMS:
        cells = [fmt_range(scaled(run["figures"][key]["guest_mb_s"], 2 ** run["icount_shift"]), 2) for run in runs]
        lines.append(f"| {label}, guest MB/s | " + " | ".join(cells) + " |")
    labels = {key: label for key, label, _ in RATIOS}
    targets = {key: target for key, _, target in RATIOS}
    for key in SIDE_BY_SIDE_RATIOS:
        cells = [f"{fmt_ratio(run['ratios']['guest_mb_s'][key])}, {verdict(run['ratios']['guest_mb_s'][key], targets[key])}"
                 for run in runs]
        lines.append(f"| {labels[key]} | " + " | ".join(cells) + " |")
    lines.append("")
    return lines


def ip_version(ovmf: dict) -> int:
    """The IP version of a run's downloads (4 for figures written before ovmf_bench.py recorded it)."""
    return ovmf.get("ip_version", 4)


def ipv6_row(label: str, runs: list, cell) -> str:
    """One row of the IPv6 section: `cell` of each run, "not measured" where there is no run."""
    return f"| {label} | " + " | ".join("not measured" if run is None else cell(run) for run in runs) + " |"


def ipv6_section(ipv4_runs: list, ipv6_runs: list) -> list:
    """Each IPv6 run beside the IPv4 run of its generation: the two arms it has and their ratio."""
    if not ipv6_runs:
        return []
    target = next(target for key, _, target in RATIOS if key == "app_vs_bare")
    by_generation = {generation(run): run for run in ipv4_runs}
    lines = ["## IPv6 beside IPv4", "",
             "`make bench IP=6`: the image built with IP=6 and the bare loop given the server's bracketed "
             "address, in a lab namespace with router advertisements and stateful DHCPv6 (QEMU's user "
             "network has no IPv6 path to a local server), two boots side by side per round: the bare "
             "loop, and the application with its log stick (trace kept). IPv4 is the kept run of the same generation, on QEMU's "
             "user network. Guest MB/s at one instruction per ns, ratios with their 95 % intervals.", ""]
    for run6 in sorted(ipv6_runs, key=generation):
        pair = [by_generation.get(generation(run6)), run6]
        lines += [f"OVMF {generation(run6)}, IPv6: {run6['rounds']} round(s), {run6['file_size']} bytes.", "",
                  "| Figure | IPv4 | IPv6 |", "|---|---|---|"]
        for label, key in (("application, trace kept", "app_stick"), ("bare loop", "bare")):
            lines.append(ipv6_row(f"{label}, guest MB/s", pair, lambda run: fmt_range(
                scaled(run["figures"][key]["guest_mb_s"], 2 ** run["icount_shift"]), 2)))
        lines.append(ipv6_row("application / bare loop", pair, lambda run: (
            f"{fmt_ratio(run['ratios']['guest_mb_s']['app_vs_bare'])}, "
            f"{verdict(run['ratios']['guest_mb_s']['app_vs_bare'], target)}")))
        lines.append("")
    return lines


def calls_section(ovmf: dict) -> list:
    size = ovmf["file_size"]
    calls = ovmf["app_response_calls"]
    lines = ["## Body bytes per `Response`", ""]
    lines += [f"- Bare loop (1 MiB buffer): {line.split(': ', 2)[-1]}" for line in ovmf["bare_counts"][:1]]
    if calls:
        lines.append(f"- Application: {min(calls)}-{max(calls)} `Response` calls per download of {size} bytes "
                     f"(the first carries the headers too): {size / max(calls):.0f} body bytes per call on "
                     "average.")
    lines += ["- The firmware's HTTPS `Response` hands back one TLS record, at most 16384 body bytes, "
              "whatever buffer it is given: the buffer size does not change the number of calls.", ""]
    return lines


def expected_record_share(ovmf: dict) -> float:
    """Share of a download's guest time that its records take at one record's measured cost."""
    records = ovmf.get("records_per_download", 0)
    per_record_s = ovmf["log_record_ms"]["guest"]["median"] / 1000.0
    return records * per_record_s / ovmf["figures"]["app_stick"]["guest_s"]["median"]


def ratio_finding(entry: dict, what: str) -> str:
    """What a ratio of two arms says about the cost of `what`: a cost, none, or none within the spread."""
    if entry["low"] > 1.0:
        return f"{what} costs the download {100 * (1 - 1 / entry['value']):.1f} % of its speed"
    if entry["high"] < 1.0:
        return f"{what} costs nothing; the arm with it was {100 * (1 / entry['value'] - 1):.1f} % faster"
    return (f"no cost of {what} can be told apart at this spread (at most "
            f"{100 * max(0.0, 1 - 1 / entry['high']):.1f} %)")


def stick_section(ovmf: dict) -> list:
    record = ovmf["log_record_ms"]
    guest = ovmf["ratios"]["guest_mb_s"]
    return ["## The log stick's cost", "",
            "Each trace record searches the volumes for the stick and opens, appends to and closes "
            "\"\\VarnikLog\\boot.log\", by design, so that a record written is a record kept.", "",
            f"- One record on the USB stick in the virtual PC (`LogRecordCost.efi`, 50 records of a "
            f"progress-line size, timed at the start of each peers boot while the application boots "
            f"download beside it, and at its end): {fmt_range(record['guest'], 2)} ms guest time "
            f"(at {2 ** ovmf['icount_shift']} ns per instruction), {fmt_range(record['wall'], 2)} ms wall clock.",
            f"- The application writes {ovmf.get('records_per_download', 0)} records in a download of this "
            "file (about two per progress step: the time prefix and the line are separate records): at "
            f"one record's cost that is {100 * expected_record_share(ovmf):.2f} % of the download's time.",
            f"- The same stick without and with `\\VarnikLog` (no trace against the trace kept), same "
            f"run: {fmt_ratio(guest['nolog_vs_stick'])} (guest): {ratio_finding(guest['nolog_vs_stick'], 'the trace')}.",
            f"- No stick at all against the stick without `\\VarnikLog`: {fmt_ratio(guest['nostick_vs_nolog'])} "
            f"(guest): {ratio_finding(guest['nostick_vs_nolog'], 'an attached stick')}. That part is "
            "the firmware's own work for a USB controller and its stick, not the application's.",
            "- What a user can do when the last per cent matters: leave out the `\\VarnikLog` "
            "directory (no trace) or the stick itself; every line still reaches the screen. The records "
            "could also be fewer without changing the file: the time prefix and its progress line "
            "written as one record would cut a download's records from about 220 to about 120.",
            ""]


# Where the gap to the bare loop goes, from one experiment with variant
# images that stamp every Response, the file buffer's allocation and each
# step of the progress line on QEMU's debug port (2026-12-21, 64 MiB, four
# boots side by side, -icount shift=5).  make bench does not repeat it.
GAP_BREAKDOWN = [
    "Where the gap goes, measured once with variant images that stamp every `Response`, the file "
    "buffer's allocation and each step of the progress line (2026-12-21; not repeated by `make bench`), "
    "in guest instructions per 64 MiB download of about 12.3 billion:",
    "",
    "| Part | instructions | share of the download |",
    "|---|---:|---:|",
    "| the graphics console drawing the ~130 lines of a download (about 14,000 instructions per "
    "character; a progress line costs 733,000 with the graphics console, 34,000 on serial alone) | 78 M | 0.62 % |",
    "| the copy of each piece into the file buffer and the clear of the piece (word loops, "
    "1.125 instructions per byte) | 76 M | 0.60 % |",
    "| the firmware's `AllocatePool` of the 64 MiB file buffer (about 1 instruction per byte, "
    "inside the firmware) | 68 M | 0.54 % |",
    "| the progress lines on serial, their trace records, `GetTime` and `ReadKeyStroke` | 13 M | 0.10 % |",
    "| the loop's bookkeeping and timer work landing in the application's time | 15-20 M | 0.15 % |",
    "",
    "The rest of the measured gap is the firmware's, not the application's: the instructions spent "
    "inside `Response` fall into two levels, for the bare loop and the application alike (about "
    "2,994,000 per call when fast, 3,050,000-3,090,000 when slow, with the same packets either way); "
    "slow downloads cluster when all four emulators download at once, so the host's pace most likely "
    "decides it. Compared in the fast level on both sides, the application is 0.987 of the bare loop "
    "on the serial console and about 0.981 with the graphics console: the target of 0.99 is missed by "
    "the required progress line on a graphics console, the required copy and clear of each piece, and "
    "the pool the whole file needs. What could still be ours: copy and clear loops unrolled to four "
    "words a pass (about 0.3 % by estimate).",
]


def targets_section(ovmf: dict) -> list:
    guest = ovmf["ratios"]["guest_mb_s"]
    figures = ovmf["figures"]
    bare = guest["app_vs_bare"]
    lines = ["## What limits the download", ""]
    if bare["low"] >= 0.99:
        lines.append(f"The application keeps {100 * bare['value']:.1f} % of the bare loop's speed: its own "
                     "work per byte (one copy into the file buffer, the progress line and its records "
                     "each per cent, the F6 key check per call) stays under 1 %.")
    else:
        state = ("short of 0.99" if bare["high"] < 0.99 else
                 f"and the ratio's 95 % interval ({bare['low']:.3f}-{bare['high']:.3f}) straddles 0.99: at this "
                 "run's spread the stable measure does not settle the target")
        lines.append(
            f"The application reaches {100 * bare['value']:.1f} % of the bare loop, {state}. The arms "
            f"themselves spread: the bare loop's downloads by {100 * figures['bare']['guest_s']['spread']:.1f} %, "
            f"the application's by {100 * figures['app_stick']['guest_s']['spread']:.1f} %, in guest "
            "instructions. Without the trace (the same stick, no `\\VarnikLog`) the application keeps "
            f"{100 * guest['nolog_vs_bare']['value']:.1f} % of the bare loop "
            f"({verdict(guest['nolog_vs_bare'], 0.99)}): {ratio_finding(guest['nolog_vs_stick'], 'the trace')}.")
        lines += ["", *GAP_BREAKDOWN]
    lines += ["", "Both the application and the bare loop spend nearly all their time inside the "
              "firmware: its TLS (table AES, byte-wise GCM; no AES-NI under emulation), TCP/IP and the "
              "virtio NIC, one 16 KiB record per call. That is the firmware's limit, and what this "
              "tester is meant to measure. The shell's `http` command does the same work and writes "
              f"the file to FAT too: the application is {100 * (guest['app_vs_shell']['value'] - 1):+.1f} % "
              f"against it ({verdict(guest['app_vs_shell'], 1.0)}).", ""]
    return lines


def write_chart(ovmf: dict, path: Path) -> None:
    """Bar chart of guest and wall-clock throughput per arm, with min-max whiskers."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise PageError("matplotlib is missing (Debian package python3-matplotlib; make deps installs it)") \
            from error
    figures = ovmf["figures"]
    labels = ["app, trace", "app, stick\nno trace", "app, no stick", "bare loop", "shell http"]
    keys = [key for key, _ in ARMS]
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.5))
    ns_per_instruction = 2 ** ovmf["icount_shift"]
    for axis, measure, factor, title in (
            (axes[0], "guest_mb_s", ns_per_instruction, "guest work (-icount, stable), at 1 instruction/ns"),
            (axes[1], "wall_mb_s", 1, "wall clock (follows the host's load)")):
        medians = [figures[k][measure]["median"] * factor for k in keys]
        low = [m - figures[k][measure]["min"] * factor for m, k in zip(medians, keys)]
        high = [figures[k][measure]["max"] * factor - m for m, k in zip(medians, keys)]
        axis.bar(labels, medians, yerr=[low, high], capsize=4, color=["#3b6ea5", "#5a8cc4", "#7aa6d6", "#888888", "#c08040"])
        axis.set_title(title)
        axis.set_ylabel("MB/s")
        axis.tick_params(axis="x", labelsize=8)
    figure.suptitle(f"HTTPS download of {ovmf['file_size'] / 2**20:.0f} MiB on OVMF {generation(ovmf)}: "
                    "median, min-max")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def page(ovmf: dict, host_fragment: str, report_fragment: str = "", others: tuple = (), ipv6_runs: tuple = ()) -> str:
    lines = ["# Benchmarks", "",
             f"Written by `make bench` ({datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC). "
             "The question it settles: does the tester measure the firmware or itself? On real firmware "
             "(OVMF under QEMU) the application is set against the least a program can do with the "
             "firmware's HTTP protocol (a bare loop) and against the firmware's own shell `http` command; "
             "on the host its own instructions are set against `memcpy`, its digest against "
             "`openssl dgst -sha256`, its pool against the file size.", ""]
    for section in (machine_section, method_section, arms_section, ratios_section):
        lines += section(ovmf)
    lines += generations_section(sorted([ovmf, *others], key=generation))
    lines += ipv6_section([ovmf, *others], list(ipv6_runs))
    for section in (calls_section, stick_section, targets_section):
        lines += section(ovmf)
    lines += ["# Host figures", "", host_fragment.strip() if host_fragment else
              "_Host figures were not measured in this run._", ""]
    if report_fragment:
        lines += [report_fragment.strip(), ""]
    return "\n".join(lines)


def check_families(ipv4: list, ipv6: list) -> None:
    """--ovmf takes IPv4 runs, --ovmf-ipv6 IPv6 runs, each generation's once."""
    for option, runs, wanted in (("--ovmf", ipv4, 4), ("--ovmf-ipv6", ipv6, 6)):
        for path, run in runs:
            if not isinstance(run, dict) or ip_version(run) != wanted:
                raise PageError(f"{option} takes the figures of an IPv{wanted} run; {path} is not one")
    generations = [generation(run) for _, run in ipv6]
    if len(set(generations)) != len(generations):
        raise PageError("give each firmware generation's IPv6 figures once: "
                        + ", ".join(f"{path} ({generation(run)})" for path, run in ipv6))


def read_fragment(path) -> str:
    """The markdown at `path`, "" when none was given."""
    if path is None:
        return ""
    try:
        return path.read_text()
    except OSError as error:
        raise PageError(f"cannot read {path}: {error.strerror}") from error


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ovmf", type=Path, required=True, action="append",
                        help="JSON of bench/ovmf_bench.py, this run's first; again for the other firmware generation")
    parser.add_argument("--ovmf-ipv6", type=Path, action="append", default=[],
                        help="JSON of bench/ovmf_bench.py --ip 6, once per firmware generation")
    parser.add_argument("--host-fragment", type=Path, help="markdown of bench/host_figures.py")
    parser.add_argument("--report-fragment", type=Path, help="markdown of bench/report_bench.py")
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--chart", type=Path, required=True)
    args = parser.parse_args(argv)
    try:
        ovmf, *others = [load_json(path) for path in args.ovmf]
        if len({generation(run) for run in [ovmf, *others]}) != len(args.ovmf):
            raise PageError("give each firmware generation's figures once: "
                            + ", ".join(f"{path} ({generation(run)})" for path, run in zip(args.ovmf, [ovmf, *others])))
        ipv6_runs = [load_json(path) for path in args.ovmf_ipv6]
        check_families(list(zip(args.ovmf, [ovmf, *others])), list(zip(args.ovmf_ipv6, ipv6_runs)))
        host, report = (read_fragment(path) for path in (args.host_fragment, args.report_fragment))
        try:
            text = page(ovmf, host, report, tuple(others), tuple(ipv6_runs))
        except (KeyError, TypeError, ValueError, ZeroDivisionError) as error:
            names = ", ".join(str(path) for path in args.ovmf + args.ovmf_ipv6)
            raise PageError(f"{names} lacks a figure ({error!r}); was it written by bench/ovmf_bench.py?") \
                from error
        args.out.parent.mkdir(parents=True, exist_ok=True)
        args.out.write_text(text)
        write_chart(ovmf, args.chart)
    except PageError as error:
        print(f"benchmarks_page: error: {error}", file=sys.stderr)
        return 1
    print(f"benchmarks_page: wrote {args.out} and {args.chart}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
