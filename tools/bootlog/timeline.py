"""One run's timeline from the log's two kinds of time stamps.

The log gives the time of day as H:M:S in a few lines (download start and
end) and only as MM:SS in the progress lines; it never gives a date.  The
timeline counts seconds from midnight of the run's first day: a full time
earlier in the day than the last one is the next day, and a MM:SS takes its
hour from the last known time, one hour later when the minutes went back.
"""

from .model import Moment

DAY = 86400
HOUR = 3600
# A clock going back by less than this is not a new day but a line that
# does not belong here (the clock of a PC only moves forward).
MIDNIGHT_JUMP = 12 * HOUR


class Timeline:
    def __init__(self):
        self.last = None            # the latest Moment placed
        self.day = 0

    def full_time(self, hour, minute, second):
        """Place an H:M:S time; None when it would go back in the same day."""
        seconds = self.day * DAY + hour * HOUR + minute * 60 + second
        estimated = False
        if self.last is not None and seconds < self.last.seconds:
            if self.last.seconds - seconds < MIDNIGHT_JUMP:
                return None
            self.day += 1
            seconds += DAY
            estimated = True
        return self._place(Moment(seconds, estimated))

    def minute_second(self, minute, second):
        """Place a MM:SS time after the last known one; None before any full time.

        Inferred from the last time, so it is estimated only when an hour was
        added: a gap of an hour or more between two lines cannot be seen.
        """
        return self.into_hour(minute * 60 + second)

    def into_hour(self, offset):
        """`minute_second` for the seconds `offset` into the hour (MM * 60 + SS)."""
        last = self.last
        if last is None:
            return None
        seconds = last.seconds - last.seconds % HOUR + offset
        estimated = seconds < last.seconds
        if estimated:
            # Only the added hour can cross midnight.
            seconds += HOUR
            if seconds >= (self.day + 1) * DAY:
                self.day = int(seconds // DAY)
        self.last = moment = Moment(seconds, estimated)
        return moment

    def _place(self, moment):
        self.last = moment
        return moment
