"""The page's summary charts, drawn with matplotlib into PNG bytes.

Both stay the same size however many logs there are: distributions of the
cycles' throughput, coloured by outcome, not a bar per cycle.
"""

import io
import textwrap

import matplotlib

matplotlib.use("Agg")   # no display: files only
import matplotlib.pyplot as plt  # noqa: E402

from . import page_script  # noqa: E402

WIDTH_IN = 9.0
HEIGHT_IN = 3.6
BINS = 30
# Groups shown in the box plot; the rest are counted in its title.
MOST_GROUPS = 12
# Characters of a box plot label's line.
LABEL_WIDTH = 40


def _png(figure):
    buffer = io.BytesIO()
    figure.tight_layout()
    figure.savefig(buffer, format="png", dpi=100)
    plt.close(figure)
    return buffer.getvalue()


def throughput_histogram(by_outcome):
    """Cycles per MB/s bin, stacked by outcome; `by_outcome` is
    {run status name: [MB/s of each cycle]}.  None without any value."""
    shown = [(outcome, values) for outcome, values in by_outcome.items() if values]
    if not shown:
        return None
    figure, axes = plt.subplots(figsize=(WIDTH_IN, HEIGHT_IN))
    axes.hist([values for _, values in shown], bins=BINS, stacked=True,
              color=[page_script.colour(outcome) for outcome, _ in shown], label=histogram_labels(shown))
    axes.set_xlabel("MB/s of a cycle (10^6 bytes per second)")
    axes.set_ylabel("cycles that received bytes")
    axes.set_title("throughput of the cycles that received bytes, coloured by the cycle's outcome")
    axes.grid(axis="y", alpha=0.3)
    axes.legend(fontsize="small", title=HISTOGRAM_LEGEND_TITLE, title_fontsize="small")
    return _png(figure)


# A cycle that received nothing has no throughput: the histogram leaves it out, and says so.
HISTOGRAM_LEGEND_TITLE = "only cycles that received bytes"


def histogram_labels(shown):
    """The legend's entries of the histogram: each outcome with its count of cycles that received bytes."""
    return [f"{outcome} ({len(values)} {'cycle' if len(values) == 1 else 'cycles'} that received bytes)"
            for outcome, values in shown]


def group_box_plot(groups):
    """One box of cycle MB/s per PC group; `groups` are (label, status, [MB/s]),
    worst first.  None when no group has a value."""
    if not any(values for _, _, values in groups):
        return None
    shown = groups[:MOST_GROUPS]
    figure, axes = plt.subplots(figsize=(WIDTH_IN, max(HEIGHT_IN, 0.7 * len(shown) + 1.2)))
    positions = list(range(len(shown), 0, -1))      # the worst at the top
    measured = [(position, values, status) for position, (_, status, values) in zip(positions, shown) if values]
    boxes = axes.boxplot([values for _, values, _ in measured], positions=[p for p, _, _ in measured],
                         vert=False, patch_artist=True, widths=0.6,
                         medianprops={"color": "black"})
    for box, (_, _, status) in zip(boxes["boxes"], measured):
        box.set_facecolor(page_script.colour(status))
        box.set_alpha(0.7)
    # Causes make long labels: wrapped, so that the boxes keep their width.
    axes.set_yticks(positions, [textwrap.fill(label if values else f"{label}: no download measured", LABEL_WIDTH)
                                for label, _, values in shown], fontsize="small")
    axes.set_xlabel("MB/s of a cycle")
    more = f" ({len(groups) - len(shown)} smaller groups not shown)" if len(groups) > len(shown) else ""
    figure.suptitle("throughput per PC group (box: middle half, line: median)" + more)
    axes.grid(axis="x", alpha=0.3)
    return _png(figure)
