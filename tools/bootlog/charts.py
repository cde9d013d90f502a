"""The report's charts, drawn with matplotlib into PNG bytes."""

import io

import matplotlib

matplotlib.use("Agg")   # no display: files only
import matplotlib.pyplot as plt  # noqa: E402

WIDTH_IN = 9.0
HEIGHT_IN = 3.6


def _png(figure):
    buffer = io.BytesIO()
    figure.tight_layout()
    figure.savefig(buffer, format="png", dpi=100)
    plt.close(figure)
    return buffer.getvalue()


def progress_chart(log_name, run):
    """Percent against seconds since the run's first download, one line per attempt; None without progress."""
    attempts = [(cycle, attempt) for cycle in run.cycles for attempt in cycle.attempts if attempt.progress]
    if not attempts:
        return None
    origin = min(attempt.progress[0][0].seconds for _, attempt in attempts)
    figure, axes = plt.subplots(figsize=(WIDTH_IN, HEIGHT_IN))
    for cycle, attempt in attempts:
        times = [moment.seconds - origin for moment, _ in attempt.progress]
        percents = [percent for _, percent in attempt.progress]
        label = f"cycle {cycle.number} attempt {attempt.number} ({attempt.ending})"
        axes.step(times, percents, where="post", label=label)
    estimated = any(moment.estimated for _, attempt in attempts for moment, _ in attempt.progress)
    axes.set_xlabel("seconds since the run's first download" + (" (hours partly inferred)" if estimated else ""))
    axes.set_ylabel("downloaded (%)")
    axes.set_ylim(0, 102)
    axes.set_title(f"{log_name}, run {run.number}: progress of every download")
    axes.grid(alpha=0.3)
    axes.legend(fontsize="small", loc="lower right")
    return _png(figure)


def throughput_per_cycle_chart(entries):
    """Bars of MB/s per cycle, an estimated one outlined in black; `entries`
    are (label, file index, MB/s or None, estimated)."""
    entries = [entry for entry in entries if entry[2] is not None]
    if not entries:
        return None
    # A lab of many PCs widens the chart rather than crowding its labels.
    figure, axes = plt.subplots(figsize=(max(WIDTH_IN, 0.3 * len(entries)), HEIGHT_IN))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    positions = range(len(entries))
    axes.bar(positions, [entry[2] for entry in entries],
             color=[colours[entry[1] % len(colours)] for entry in entries],
             edgecolor=["black" if entry[3] else "none" for entry in entries])
    axes.set_xticks(list(positions), [entry[0] for entry in entries], rotation=60, ha="right", fontsize="x-small")
    axes.set_ylabel("MB/s")
    axes.set_title("throughput per cycle (one colour per log file)")
    axes.grid(axis="y", alpha=0.3)
    return _png(figure)


def throughput_per_file_chart(entries):
    """Per log file: mean MB/s of its cycles with the slowest and fastest as error bars.

    `entries` are (file label, [MB/s of each cycle]); a file without a
    measured download shows as an empty bar.
    """
    if not any(values for _, values in entries):
        return None
    figure, axes = plt.subplots(figsize=(WIDTH_IN, HEIGHT_IN))
    # A file without any measured download stays on the chart at zero.
    means = [sum(values) / len(values) if values else 0.0 for _, values in entries]
    low = [mean - min(values, default=mean) for mean, (_, values) in zip(means, entries)]
    high = [max(values, default=mean) - mean for mean, (_, values) in zip(means, entries)]
    positions = range(len(entries))
    axes.bar(positions, means, yerr=[low, high], capsize=4, color="tab:blue")
    axes.set_xticks(list(positions), [label for label, _ in entries], rotation=30, ha="right", fontsize="small")
    axes.set_ylabel("MB/s (mean, slowest to fastest cycle)")
    axes.set_title("throughput per log file")
    axes.grid(axis="y", alpha=0.3)
    return _png(figure)
