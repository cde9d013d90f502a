"""Small inline SVG charts of the page, written as text: a run's progress and
a soak's throughput and outcome over its runs.  Cheap enough to draw for
every run that did not pass, and a few kilobytes each."""

import html

from . import page_script, summary as lab

WIDTH, HEIGHT = 640, 190
LEFT, RIGHT, TOP, BOTTOM = 46, 12, 22, 30
MIDDLE = (TOP + HEIGHT - BOTTOM) // 2
# Progress points kept per attempt: enough for the shape of a download.
MOST_POINTS = 40


def _frame(title, x_label, y_label, y_top, y_ticks):
    """The SVG's opening, title, axes and y grid; the plot area is LEFT..WIDTH-RIGHT, TOP..HEIGHT-BOTTOM."""
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
             f'viewBox="0 0 {WIDTH} {HEIGHT}" font-family="sans-serif" font-size="10">',
             f'<title>{html.escape(title)}</title>',
             f'<text x="{LEFT}" y="13" font-size="11">{html.escape(title)}</text>',
             f'<text x="{(LEFT + WIDTH - RIGHT) // 2}" y="{HEIGHT - 4}" text-anchor="middle">'
             f'{html.escape(x_label)}</text>',
             f'<text x="10" y="{MIDDLE}" transform="rotate(-90 10 {MIDDLE})" text-anchor="middle">'
             f'{html.escape(y_label)}</text>']
    for tick in y_ticks:
        y = _y(tick, y_top)
        parts.append(f'<line x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y:.1f}" y2="{y:.1f}" stroke="#ddd"/>'
                     f'<text x="{LEFT - 4}" y="{y + 3:.1f}" text-anchor="end">{tick:g}</text>')
    parts.append(f'<rect x="{LEFT}" y="{TOP}" width="{WIDTH - LEFT - RIGHT}" height="{HEIGHT - TOP - BOTTOM}" '
                 'fill="none" stroke="#999"/>')
    return parts


def _x(value, span):
    return LEFT + (WIDTH - LEFT - RIGHT) * (value / span if span else 0)


def _y(value, top):
    return HEIGHT - BOTTOM - (HEIGHT - TOP - BOTTOM) * (value / top if top else 0)


def _thinned(points):
    if len(points) <= MOST_POINTS:
        return points
    step = (len(points) - 1) / (MOST_POINTS - 1)
    return [points[round(index * step)] for index in range(MOST_POINTS)]


def progress_svg(name, run):
    """Percent against seconds since the run's first download, one line per
    attempt coloured by how it ended; None without progress lines."""
    attempts = [(cycle, attempt) for cycle in run.cycles for attempt in cycle.attempts if attempt.progress]
    if not attempts:
        return None
    origin = min(attempt.progress[0][0].seconds for _, attempt in attempts)
    span = max(max(attempt.progress[-1][0].seconds, attempt.end.seconds if attempt.end else 0) - origin
               for _, attempt in attempts) or 1
    parts = _frame(f"{name}, run {run.number}: progress of every download", "seconds since the run's first download",
                   "downloaded (%)", 100, (0, 50, 100))
    for cycle, attempt in attempts:
        points = " ".join(f"{_x(moment.seconds - origin, span):.1f},{_y(percent, 100):.1f}"
                          for moment, percent in _thinned(attempt.progress))
        parts.append(f'<polyline fill="none" stroke-width="1.5" stroke="{page_script.colour(attempt.ending)}" '
                     f'points="{points}"><title>cycle {cycle.number} attempt {attempt.number}: '
                     f'{html.escape(attempt.ending)}</title></polyline>')
    parts.append(f'<text x="{WIDTH - RIGHT}" y="{HEIGHT - 4}" text-anchor="end">{span:.0f} s</text></svg>')
    return "".join(parts)


def soak_svg(pc):
    """A soak's runs left to right: the slowest to fastest cycle as a bar, its
    median as a dot, coloured by the run's status; a run without a measured
    download is a mark on the axis."""
    runs = pc.runs
    values = [lab.throughputs(run.cycles) for run in runs]
    top = max((max(v) for v in values if v), default=1.0) * 1.1
    ticks = (0, round(top / 2, 1), round(top, 1))
    parts = _frame(f"{pc.name}: throughput and outcome of {len(runs)} runs", "run",
                   "MB/s per cycle", top, ticks)
    slot = (WIDTH - LEFT - RIGHT) / len(runs)
    label_every = max(1, round(18 / slot))      # run numbers at least 18 px apart
    for index, (run, speeds) in enumerate(zip(runs, values)):
        x = LEFT + slot * (index + 0.5)
        if index % label_every == 0:
            parts.append(f'<text x="{x:.1f}" y="{HEIGHT - BOTTOM + 11}" text-anchor="middle">{run.number}</text>')
        fill = page_script.colour(run.final_status)
        label = (f"run {run.number}: {run.final_status}, {lab.throughput_range(speeds)}")
        if speeds:
            low, high, middle = _y(min(speeds), top), _y(max(speeds), top), _y(lab.median(speeds), top)
            parts.append(f'<g><title>{html.escape(label)}</title>'
                         f'<rect x="{x - max(slot * 0.3, 1):.1f}" y="{high:.1f}" width="{max(slot * 0.6, 2):.1f}" '
                         f'height="{max(low - high, 1.5):.1f}" fill="{fill}" opacity="0.55"/>'
                         f'<circle cx="{x:.1f}" cy="{middle:.1f}" r="2.5" fill="{fill}"/></g>')
        else:
            parts.append(f'<g><title>{html.escape(label)}</title><rect x="{x - 3:.1f}" y="{HEIGHT - BOTTOM - 8}" '
                         f'width="6" height="8" fill="{fill}"/></g>')
    parts.append("</svg>")
    return "".join(parts)
