"""The application's own instructions per MiB of body against memcpy.

Callgrind counts guest instructions, so the figures do not follow the
host's load: a repeat gives the same count within a few instructions.
Each arm runs at two file sizes; the difference between them per MiB is
the cost of each further MiB of body (the fixed cost of an attempt - the
request, the headers, the trace-log records - drops out), and the whole
attempt's count per MiB is shown beside it.
"""

import os
import tempfile
from concurrent.futures import ThreadPoolExecutor

from .callgrind import CallgrindError, part_cost
from .runner import FigureError, run_json
from .stats import summarize

MIB = 1048576
# Source folders of the product (the application and its library layer).
PRODUCT_FOLDERS = ("app", "http", "sequence", "netif", "output", "platform", "context")
# The simulated firmware and the benchmark's own code around the product.
FIRMWARE_FOLDERS = ("tests", "bench")


def _callgrind(probe, source_dir, work_dir, arm, mebibytes, piece, run):
    out_file = os.path.join(work_dir, f"{arm}-{mebibytes}-{run}.callgrind")
    entry = "FileDownloader*" if arm == "download" else "CopyFileInPieces*"
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}", f"--toggle-collect={entry}",
               probe, arm, str(mebibytes), str(piece)]
    result = run_json(command, f"callgrind of '{arm} {mebibytes} MiB'")
    if not result.get("complete"):
        raise FigureError(f"the {arm} probe did not deliver {mebibytes} MiB byte for byte")
    root = os.path.realpath(source_dir) + os.sep
    if arm == "download":
        own = [root + folder + os.sep for folder in PRODUCT_FOLDERS]
        firmware = [root + folder + os.sep for folder in FIRMWARE_FOLDERS]
    else:
        own, firmware = [root + os.path.join("bench", "figures", "DownloadProbe.cpp")], []
    try:
        cost = part_cost(out_file, own, firmware)
    except CallgrindError as error:
        raise FigureError(str(error)) from error
    os.remove(out_file)
    if cost.own == 0:
        raise FigureError(f"callgrind counted no instructions of the {arm} arm: was the probe built with -g?")
    return {"own": cost.own, "total": cost.total, "by_file": cost.by_file, "by_callee": cost.by_callee,
            "pool_peak_bytes": result.get("pool_peak_bytes"), "responses": result.get("responses")}


def _relative(path, source_dir):
    root = os.path.realpath(source_dir) + os.sep
    return path[len(root):] if path.startswith(root) else path


def _breakdown(run, source_dir):
    """Where the own instructions of one run went, largest first."""
    parts = {_relative(path, source_dir): count for path, count in run["by_file"].items()}
    parts.update({f"{name} (C library, called from own code)": count for name, count in run["by_callee"].items()})
    return sorted(parts.items(), key=lambda item: -item[1])


def measure(probe, source_dir, sizes, piece, repeats, jobs):
    """Instructions of both arms at both sizes, `repeats` times each."""
    small, large = sizes
    runs = [(arm, size, run) for run in range(repeats) for arm in ("download", "memcpy") for size in sizes]
    with tempfile.TemporaryDirectory(prefix="host_figures_") as work_dir, ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda job: _callgrind(probe, source_dir, work_dir, job[0], job[1], piece, job[2]),
                                runs))
    by_key = {}
    for (arm, size, _), result in zip(runs, results):
        by_key.setdefault((arm, size), []).append(result)

    def per_mib_marginal(arm):
        pairs = zip(by_key[(arm, small)], by_key[(arm, large)])
        return [(big["own"] - little["own"]) / (large - small) for little, big in pairs]

    def per_mib_whole(arm):
        return [run["own"] / large for run in by_key[(arm, large)]]

    figures = {"bytes_per_response": piece, "sizes_mib": [small, large], "repeats": repeats}
    for name, values in (("marginal", per_mib_marginal), ("whole_attempt", per_mib_whole)):
        ours, baseline = summarize(values("download")), summarize(values("memcpy"))
        ratios = [a / b for a, b in zip(values("download"), values("memcpy"))]
        figures[name] = {"ours_per_mib": ours.as_json(), "memcpy_per_mib": baseline.as_json(),
                         "ratio": summarize(ratios).as_json(), "target_max": 2.0,
                         "met": summarize(ratios).high <= 2.0}
    last = by_key[("download", large)][0]
    smaller = dict(_breakdown(by_key[("download", small)][0], source_dir))
    memcpy_per_mib = figures["marginal"]["memcpy_per_mib"]["median"]
    figures["breakdown_large"] = [
        {"part": part, "instructions": count, "per_further_mib": (count - smaller.get(part, 0)) / (large - small),
         "memcpys": (count - smaller.get(part, 0)) / (large - small) / memcpy_per_mib}
        for part, count in _breakdown(last, source_dir)]
    figures["own_large"] = last["own"]
    figures["total_large"] = last["total"]
    figures["attempt_pool_peak_bytes"] = last["pool_peak_bytes"]
    figures["attempt_file_bytes"] = large * MIB
    figures["responses_large"] = last["responses"]
    return figures
