#!/usr/bin/env python3
"""Host figures of the product on the simulated firmware, in one run.

  own instructions per MiB of body at 16 KiB per Response (callgrind)
      against memcpy of the same bytes            target: at most 2 memcpys
  VerifyFile over 1 GiB against openssl dgst -sha256
      of the same bytes, taking turns             target: at least 0.95
  peak pool of a cycle and across five cycles with retries
      against the file size                       target: file + 1.1 MiB, flat

Writes a markdown fragment (headings at level 2) and a JSON of the figures:

  bench/host_figures.py --build build/bench --out host.md --json host.json

The build directory is a benchmark build (cmake -DHTTPS_TEST_BUILD_BENCH=ON);
its probe is bench/figures/host_figures_probe.  Needs valgrind and openssl.
Exits 1 when a figure cannot be measured; a missed target is reported in
the figures, not by the exit status.
"""

import argparse
import json
import os
import platform
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hostfig import instructions, pool, report, verify  # noqa: E402
from hostfig.runner import FigureError, require_tool, tool_version  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("--build", required=True, help="the benchmark build directory (e.g. build/bench)")
    parser.add_argument("--out", required=True, help="the markdown fragment to write")
    parser.add_argument("--json", required=True, help="the JSON of the figures to write")
    parser.add_argument("--verify-mib", type=int, default=1024, help="size of the VerifyFile buffer (default 1024)")
    parser.add_argument("--sizes", type=int, nargs=2, default=[16, 64], metavar=("SMALL", "LARGE"),
                        help="file sizes in MiB of the callgrind runs (default 16 64)")
    parser.add_argument("--repeats", type=int, default=3, help="runs of each callgrind arm and of the cycles")
    parser.add_argument("--jobs", type=int, default=4, help="callgrind runs at once (default 4)")
    parser.add_argument("--work-dir", help="where the test file for openssl is written (default: the system's "
                                           "temporary folder; needs room for it)")
    arguments = parser.parse_args()
    small, large = arguments.sizes
    if not 0 < small < large or arguments.verify_mib < 1 or arguments.repeats < 1 or arguments.jobs < 1:
        parser.error("--sizes needs 0 < SMALL < LARGE; --verify-mib, --repeats and --jobs must be at least 1")
    return arguments


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as info:
            names = [line.split(":", 1)[1].strip() for line in info if line.startswith("model name")]
        cpu = names[0] if names else cpu
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "openssl": tool_version(["openssl", "version"]),
            "valgrind": tool_version(["valgrind", "--version"])}


def write(path, text):
    try:
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
    except OSError as error:
        raise FigureError(f"cannot write {path}: {error.strerror}") from error


def main():
    arguments = parse_arguments()
    probe = os.path.join(arguments.build, "bench", "figures", "host_figures_probe")
    try:
        if not os.access(probe, os.X_OK):
            raise FigureError(f"no probe at {probe}: build the benchmarks first "
                              "(cmake -DHTTPS_TEST_BUILD_BENCH=ON, target host_figures_probe)")
        require_tool("valgrind")
        require_tool("openssl")
        figures = {"machine": machine()}
        print("host figures: callgrind of the download and of memcpy ...", file=sys.stderr)
        figures["own_instructions"] = instructions.measure(probe, SOURCE_DIR, arguments.sizes, 16384,
                                                           arguments.repeats, arguments.jobs)
        print(f"host figures: VerifyFile against openssl over {arguments.verify_mib} MiB ...", file=sys.stderr)
        figures["verify"] = verify.measure(probe, arguments.verify_mib, arguments.work_dir)
        print("host figures: pool of five cycles ...", file=sys.stderr)
        figures["pool"] = pool.measure(probe, arguments.repeats)
        write(arguments.out, report.markdown(figures))
        write(arguments.json, json.dumps(figures, indent=2) + "\n")
    except FigureError as error:
        print(f"host_figures: error: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("host_figures: interrupted", file=sys.stderr)
        return 1
    print(f"host figures: wrote {arguments.out} and {arguments.json}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
