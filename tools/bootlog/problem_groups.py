"""Problems of one kind shown a few times and then counted: a generator of
test logs, or a stick written by a broken build, can make thousands alike."""

import re
from typing import List

# What differs between problems of one kind: the numbers (runs, lines, cycles, bytes).
_NUMBER = re.compile(r"\d+(,\d{3})*")
# Problems of one kind shown in full; the rest of that kind are counted in one line.
SHOWN_ALIKE = 3


def kind_of(problem) -> str:
    """The problem's text with its numbers left out: the same for every problem of its kind."""
    return _NUMBER.sub("#", problem.text)


def lines(problems, shown_alike: int = SHOWN_ALIKE) -> List[str]:
    """Each problem as a line, but of each kind only the first `shown_alike` and then their total."""
    kinds = {}
    for problem in problems:
        kinds.setdefault(kind_of(problem), []).append(problem)
    shown = []
    for alike in kinds.values():
        shown += [str(problem) for problem in alike[:shown_alike]]
        if len(alike) > shown_alike:
            files = len({problem.path for problem in alike})
            shown.append(f"... and {len(alike) - shown_alike:,} more like the last ({len(alike):,} in all, "
                         f"in {files:,} {'file' if files == 1 else 'files'}): {kind_of(alike[0])}")
    return shown
