"""VerifyFile over a large buffer against `openssl dgst -sha256` of the same bytes.

The probe makes the test file once, writes it for openssl and keeps it in
memory; then the two arms take turns (VerifyFile, openssl, openssl,
VerifyFile, ...: the order flips each pair, so a drift of the machine
falls on both alike) until the ratio's spread is small enough to state.
The ratio is taken on CPU seconds (user + system), which follow the
host's load less than wall-clock time; the wall-clock figures stand
beside it.  openssl reads the file from the page cache (it has just been
written, and is read again each turn); that read is part of its way to a
digest, as hashing in place is VerifyFile's.  Both arms run on one and the
same processor (this script pins itself, and so its children, for the
turns): on a shared machine that halves the spread of the ratio.
"""

import json
import os
import re
import subprocess
import tempfile

from .runner import FigureError, run_timed
from .stats import interquartile_share, summarize

MIB = 1048576
# Pairs before the spread is judged, the most pairs, and the interquartile
# range of the pair ratios (over their median) at which a ratio is stated.
MIN_PAIRS = 5
MAX_PAIRS = 21
STATED_SPREAD = 0.02


class _VerifyProbe:
    """The probe's verify command, kept running between the turns."""

    def __init__(self, probe, mebibytes, path):
        try:
            self.process = subprocess.Popen([probe, "verify", str(mebibytes), path], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        except OSError as error:
            raise FigureError(f"cannot start {probe}: {error.strerror}") from error
        self.bytes = self._read("making the test file")["bytes"]

    def _read(self, what):
        line = self.process.stdout.readline()
        if not line.startswith("{"):
            self.process.kill()
            error = self.process.stderr.read().strip()
            raise FigureError(f"the verify probe failed while {what}: {error or 'no message'}")
        return json.loads(line)

    def run(self):
        self.process.stdin.write("run\n")
        self.process.stdin.flush()
        return self._read("running VerifyFile")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait()


def _openssl(path):
    out, user, system, wall = run_timed(["openssl", "dgst", "-sha256", path], "openssl dgst -sha256")
    found = re.search(r"=\s*([0-9a-f]{64})\s*$", out)
    if not found:
        raise FigureError(f"openssl printed no digest: {out.strip()!r}")
    return {"cpu_s": user + system, "user_s": user, "wall_s": wall, "digest": found.group(1)}


def _turn(probe, path, verify_first):
    arms = ("verify", "openssl") if verify_first else ("openssl", "verify")
    result = {}
    for arm in arms:
        result[arm] = probe.run() if arm == "verify" else _openssl(path)
    if result["verify"]["digest"] != result["openssl"]["digest"]:
        raise FigureError("VerifyFile and openssl disagree on the digest of the same bytes: "
                          f"{result['verify']['digest'] or 'no digest in the log'} against "
                          f"{result['openssl']['digest']}")
    return result


def measure(probe_path, mebibytes, work_dir=None):
    allowed = os.sched_getaffinity(0)
    cpu = max(allowed)
    os.sched_setaffinity(0, {cpu})
    try:
        figures = _measure_on_one_cpu(probe_path, mebibytes, work_dir)
    finally:
        os.sched_setaffinity(0, allowed)
    figures["cpu"] = cpu
    return figures


def _measure_on_one_cpu(probe_path, mebibytes, work_dir):
    with tempfile.TemporaryDirectory(prefix="host_figures_", dir=work_dir) as folder:
        path = os.path.join(folder, "testfile.dat")
        probe = _VerifyProbe(probe_path, mebibytes, path)
        try:
            pairs, ratios = [], []
            while len(pairs) < MAX_PAIRS:
                pair = _turn(probe, path, verify_first=len(pairs) % 2 == 0)
                pairs.append(pair)
                ratios.append(pair["openssl"]["cpu_s"] / pair["verify"]["cpu_s"])
                if len(pairs) >= MIN_PAIRS and interquartile_share(ratios) <= STATED_SPREAD:
                    break
            size = probe.bytes
        finally:
            probe.close()

    def speeds(arm, clock):
        return summarize(size / MIB / pair[arm][clock] for pair in pairs)

    ratio = summarize(ratios)
    wall_ratio = summarize(pair["openssl"]["wall_s"] / pair["verify"]["wall_s"] for pair in pairs)
    user_ratio = summarize(pair["openssl"]["user_s"] / pair["verify"]["cpu_s"] for pair in pairs)
    return {"bytes": size, "pairs": len(pairs), "digest": pairs[0]["openssl"]["digest"],
            "verify_mib_s_cpu": speeds("verify", "cpu_s").as_json(),
            "openssl_mib_s_cpu": speeds("openssl", "cpu_s").as_json(),
            "verify_mib_s_wall": speeds("verify", "wall_s").as_json(),
            "openssl_mib_s_wall": speeds("openssl", "wall_s").as_json(),
            "openssl_mib_s_user": speeds("openssl", "user_s").as_json(),
            "ratio_cpu": ratio.as_json(), "ratio_wall": wall_ratio.as_json(),
            "ratio_openssl_user": user_ratio.as_json(),
            "ratio_interquartile_share": interquartile_share(ratios),
            "spread_stated": interquartile_share(ratios) <= STATED_SPREAD,
            "target_min": 0.95, "met": ratio.median >= 0.95,
            "verdict_settled": (ratio.low >= 0.95) == (ratio.high >= 0.95)}
