"""Progress of the download for the digest (bytes, rate, time left), and the
warning when a cycle of the file would take more than an hour."""

import time
from typing import Callable, TextIO

CYCLE_WARNING_SECONDS = 3600.0
# On a terminal the line is redrawn this often; into a file or pipe a new line is written this often.
TERMINAL_INTERVAL = 0.5
LOG_INTERVAL = 10.0


def _duration(seconds: float) -> str:
    """e.g. "45 s", "12 min", "1.5 h"."""
    if seconds < 120:
        return f"{seconds:.0f} s"
    if seconds < 7200:
        return f"{seconds / 60:.0f} min"
    return f"{seconds / 3600:.1f} h"


def cycle_warning(length: int, rate: float) -> str:
    """The warning for a cycle of `length` bytes at `rate` bytes/s, or "" when it takes an hour or less."""
    if rate <= 0:
        return ""
    seconds = length / rate
    if seconds <= CYCLE_WARNING_SECONDS:
        return ""
    return (f"at this machine's rate one cycle of the file's {length} bytes takes about {_duration(seconds)}: "
            "if the PCs see the same, serve the file from nearer them, or build the image for a smaller file")


def rate_text(bytes_per_second: float) -> str:
    """e.g. "45.6 MB/s", "0.5 KB/s"."""
    if bytes_per_second >= 1e6:
        return f"{bytes_per_second / 1e6:.1f} MB/s"
    return f"{bytes_per_second / 1e3:.1f} KB/s"


def progress_line(received: int, total: int, seconds: float) -> str:
    """e.g. "downloading for the digest: 12.3 of 1073.7 MB, 45.6 MB/s, 23 s left"."""
    rate = received / seconds if seconds > 0 else 0.0
    left = _duration((total - received) / rate) + " left" if rate > 0 else "time left not known yet"
    return (f"downloading for the digest: {received / 1e6:.1f} of {total / 1e6:.1f} MB, "
            f"{rate_text(rate)}, {left}")


class Progress:
    """Shows progress_line on `stream`: redrawn in place on a terminal, a line now and then elsewhere."""

    def __init__(self, stream: TextIO, total: int, clock: Callable[[], float] = time.monotonic):
        self.stream, self.total, self.clock = stream, total, clock
        self.terminal = hasattr(stream, "isatty") and stream.isatty()
        self.interval = TERMINAL_INTERVAL if self.terminal else LOG_INTERVAL
        self.started = self.last_shown = clock()
        self.drawn = False

    def update(self, received: int) -> None:
        now = self.clock()
        if now - self.last_shown < self.interval:
            return
        self.last_shown = now
        line = progress_line(received, self.total, now - self.started)
        self.stream.write(f"\r{line}\x1b[K" if self.terminal else line + "\n")
        self.stream.flush()
        self.drawn = True

    def finish(self) -> None:
        """End a redrawn line, so that the next output starts on a line of its own."""
        if self.terminal and self.drawn:
            self.stream.write("\n")
            self.stream.flush()
