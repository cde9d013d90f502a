#!/usr/bin/env python3
"""Write a lab's worth of boot.log files made from the fixture logs.

    lab_logs.py --count 1000 --out DIR

Each DIR/pcNNNN/boot.log is a fixture run (passes, cuts, stalls, wrong
digests, no NIC, an untrusted server, F6, a log cut off) with its own
station address, its clock moved by whole hours and each download a few
seconds slower or not, so the throughput varies.  Every SOAK_EVERY-th log
is an overnight soak of SOAK_RUNS runs, every TWO_PC_EVERY-th a stick that
went to a second PC (two station addresses).  The same count gives the same
files.
"""

import argparse
import random
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
FIXTURE_ADDRESS = "10.0.2.15"
# Fixture and weight: mostly healthy PCs, every kind of fault among them.
MIX = [("pass", 40), ("cut", 10), ("stall", 8), ("operator_retry", 6), ("wrong_digest", 8), ("no_nic", 8),
       ("untrusted", 8), ("f6_cancel", 6), ("bad/truncated", 6)]
SOAK_EVERY = 50
SOAK_RUNS = 12
TWO_PC_EVERY = 97
FULL_TIME = re.compile(r"(Download Started |Download ended at )(\d+):(\d+):(\d+)")
MINUTE_SECOND = re.compile(r"(\d\d):(\d\d)( Request\[)")


def _fixture(name, cache={}):
    if name not in cache:
        cache[name] = (FIXTURES / f"{name}.log").read_text("latin-1")
    return cache[name]


def varied(text, offset, rng):
    """The log with its clock `offset` seconds later and each download's end
    0-4 s later (the times after it too, so the clock only moves forward)."""
    delay = 0
    lines = []
    for line in text.splitlines(keepends=True):
        if line.startswith("Download ended at "):
            delay += rng.randint(0, 4)
        if delay or offset:
            line = FULL_TIME.sub(lambda match: _shifted_full(match, offset + delay), line)
            line = MINUTE_SECOND.sub(lambda match: _shifted_minute_second(match, offset + delay), line)
        lines.append(line)
    return "".join(lines)


def _shifted_full(match, offset):
    total = (int(match.group(2)) * 3600 + int(match.group(3)) * 60 + int(match.group(4)) + offset) % 86400
    return f"{match.group(1)}{total // 3600}:{total // 60 % 60}:{total % 60}"


def _shifted_minute_second(match, offset):
    total = (int(match.group(1)) * 60 + int(match.group(2)) + offset) % 3600
    return f"{total // 60:02d}:{total % 60:02d}{match.group(3)}"


def _pick(rng):
    return rng.choices([name for name, _ in MIX], [weight for _, weight in MIX])[0]


def _address(index, second=False):
    return f"10.{index // 200 % 250}.{index % 200 + (50 if second else 1)}.{15 if not second else 16}"


def lab_log(index):
    """The text of log `index`: one run, a soak, or runs of two PCs."""
    rng = random.Random(index)
    offset = rng.randint(0, 19) * 3600      # the fixtures start after 3:00: no midnight
    if index % SOAK_EVERY == SOAK_EVERY - 1:
        # Overnight from about 19:00, a boot every 40 minutes: mostly passes, the odd failure.
        kinds = [rng.choice(["pass", "pass", "pass", "cut", "wrong_digest", "stall"]) for _ in range(SOAK_RUNS)]
        runs = [varied(_fixture(kind), 16 * 3600 + run * 2400, rng) for run, kind in enumerate(kinds)]
        return "".join(runs).replace(FIXTURE_ADDRESS, _address(index))
    first = varied(_fixture(_pick(rng)), offset, rng).replace(FIXTURE_ADDRESS, _address(index))
    if index % TWO_PC_EVERY == TWO_PC_EVERY - 1:
        second = varied(_fixture("pass"), offset + 3600, rng).replace(FIXTURE_ADDRESS,
                                                                     _address(index, second=True))
        return first + second if first.endswith("\n") else first
    return first


def write_lab(directory, count):
    """Write `count` logs under `directory`; return their paths."""
    paths = []
    for index in range(count):
        path = Path(directory) / f"pc{index + 1:04d}" / "boot.log"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(lab_log(index).encode("latin-1"))
        paths.append(path)
    return paths


def main(argv=None):
    arguments = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    arguments.add_argument("--count", type=int, default=1000, help="number of logs (default 1000)")
    arguments.add_argument("--out", type=Path, required=True, help="directory for pcNNNN/boot.log")
    args = arguments.parse_args(argv)
    try:
        paths = write_lab(args.out, args.count)
    except OSError as error:
        print(f"lab_logs: cannot write {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    print(f"lab_logs: {len(paths)} logs in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
