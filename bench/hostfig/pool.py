"""Peak pool of a test cycle and across five cycles with retries.

The probe runs five cycles of the download sequence on the simulated PC
(three with failed attempts: cuts, a time-out, a resume answered with the
whole file) and reads the pool through the boot services the product
calls.  The counts are exact; the run is repeated to show that they
repeat.
"""

from .runner import FigureError, run_json
from .stats import summarize

MIB = 1048576
TARGET_OVER_FILE = 1.1 * MIB
# Largest difference between the peaks of two cycles still called flat:
# a retry's extra response headers, not a second buffer.
FLAT_BYTES = 4096


def measure(probe, repeats):
    runs = [run_json([probe, "cycles"], "five test cycles") for _ in range(repeats)]
    first = runs[0]
    for run in runs[1:]:
        if run["cycles"] != first["cycles"]:
            raise FigureError("two runs of the same five cycles gave different pool counts: "
                              "the simulated run is not repeatable")
    file_bytes = first["file_bytes"]
    cycles = first["cycles"]
    peaks = [cycle["pool_peak_bytes"] for cycle in cycles]
    live_after = [cycle["live_after_bytes"] for cycle in cycles]
    over = summarize(peak - file_bytes for peak in peaks)
    flat = max(peaks) - min(peaks) <= FLAT_BYTES and len(set(live_after)) == 1
    return {"file_bytes": file_bytes, "repeats": repeats, "cycles": cycles,
            "over_file_bytes": over.as_json(), "target_over_file_bytes": TARGET_OVER_FILE,
            "peaks_flat": flat, "flat_bytes": FLAT_BYTES,
            "all_passed": all(cycle["passed"] for cycle in cycles),
            "met": over.high <= TARGET_OVER_FILE and flat}
