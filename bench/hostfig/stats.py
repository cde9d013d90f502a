"""Median and spread of repeated measurements."""

import statistics
from dataclasses import dataclass


@dataclass
class Summary:
    """A figure from repeated runs: its median and the range of the runs."""

    median: float
    low: float
    high: float
    runs: int

    @property
    def relative_spread(self):
        """(highest - lowest) / median: 0 for a measure that repeats exactly."""
        return (self.high - self.low) / self.median if self.median else 0.0

    def as_json(self):
        return {"median": self.median, "min": self.low, "max": self.high, "runs": self.runs}


def summarize(values):
    values = list(values)
    return Summary(statistics.median(values), min(values), max(values), len(values))


def interquartile_share(values):
    """Interquartile range over the median (0 with fewer than 4 values)."""
    if len(values) < 4:
        return 0.0
    quartiles = statistics.quantiles(values, n=4)
    median = statistics.median(values)
    return (quartiles[2] - quartiles[0]) / median if median else 0.0
