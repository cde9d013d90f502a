"""Instructions of one part of a program, from a callgrind output file.

A program's functions fall into three kinds by their source file: its own
(the part measured), the firmware (the simulation it runs on, whose work
is not the part's) and the rest (the C library, libcrypto: code the part
calls and pays for).  The part's cost is the instructions of its own
functions plus everything the rest does when called from them; calls from
own functions into the firmware are left out.
"""

from dataclasses import dataclass, field


class CallgrindError(Exception):
    """The output file is missing, unreadable or not in callgrind's format."""


@dataclass
class PartCost:
    """What a part cost, in instructions (callgrind's Ir)."""

    total: int = 0                     # everything collected
    own: int = 0                       # own functions + the rest called from them
    by_file: dict = field(default_factory=dict)      # own file -> its functions' own instructions
    by_callee: dict = field(default_factory=dict)    # function of the rest -> instructions called from own code


def _name(table, spec):
    """Resolve callgrind's name compression: "(id) name" defines, "(id)" refers."""
    spec = spec.strip()
    if not spec.startswith("("):
        return spec
    close = spec.find(")")
    if close < 0:
        raise CallgrindError(f"bad name reference {spec!r}")
    key = spec[1:close]
    rest = spec[close + 1:].strip()
    if rest:
        table[key] = rest
        return rest
    if key not in table:
        raise CallgrindError(f"name reference {spec!r} used before it is defined")
    return table[key]


def _ir(cost_line, column):
    """The Ir count of a cost line (positions, then the events), 0 when the line has none."""
    fields = cost_line.split()
    return int(fields[column]) if len(fields) > column else 0


def _ir_column(positions, events, path):
    """Where Ir stands in a cost line, from the "positions:" and "events:" headers."""
    names = events.split()
    if "Ir" not in names:
        raise CallgrindError(f"{path} has no Ir counts (events: {events.strip() or 'none'})")
    return len(positions.split()) + names.index("Ir")


def _read(path):
    """Self cost per function, call cost per (caller, callee), each function's file."""
    files, functions = {}, {}
    self_cost, call_cost, file_of = {}, {}, {}
    current_file = current_fn = callee = callee_file = None
    pending_call = False
    positions, events, column = "line", "", None
    try:
        with open(path, encoding="utf-8", errors="replace") as out:
            lines = out.read().splitlines()
    except OSError as error:
        raise CallgrindError(f"cannot read {path}: {error.strerror}") from error
    if not lines or not lines[0].startswith("# callgrind format"):
        raise CallgrindError(f"{path} is not a callgrind output file")
    for line in lines:
        if not line or line[0] == "#":
            continue
        if line.startswith("positions:"):
            positions = line.partition(":")[2]
            continue
        if line.startswith("events:"):
            events = line.partition(":")[2]
            column = _ir_column(positions, events, path)
            continue
        key, sep, value = line.partition("=")
        if sep and key.isalpha():
            if key == "fl":
                current_file = _name(files, value)
            elif key in ("fi", "fe"):
                _name(files, value)
            elif key == "fn":
                current_fn = _name(functions, value)
                file_of.setdefault(current_fn, current_file)
            elif key in ("cfl", "cfi"):
                callee_file = _name(files, value)
            elif key == "cfn":
                callee = _name(functions, value)
                file_of.setdefault(callee, callee_file or current_file)
                callee_file = None
            elif key == "calls":
                pending_call = True
            continue
        if line[0].isdigit() or line[0] in "+-*":
            if column is None or current_fn is None:
                raise CallgrindError(f"{path}: a cost line comes before the events or the function it counts")
            cost = _ir(line, column)
            if pending_call:
                call_cost[(current_fn, callee)] = call_cost.get((current_fn, callee), 0) + cost
                pending_call = False
            else:
                self_cost[current_fn] = self_cost.get(current_fn, 0) + cost
    return self_cost, call_cost, file_of


def part_cost(path, own_prefixes, firmware_prefixes):
    """The cost of the part whose functions live in files under own_prefixes."""
    self_cost, call_cost, file_of = _read(path)

    def kind(function):
        source = file_of.get(function) or ""
        if source.startswith(tuple(own_prefixes)):
            return "own"
        return "firmware" if source.startswith(tuple(firmware_prefixes)) else "rest"

    cost = PartCost(total=sum(self_cost.values()))
    for function, instructions in self_cost.items():
        if kind(function) == "own":
            source = file_of[function]
            cost.by_file[source] = cost.by_file.get(source, 0) + instructions
            cost.own += instructions
    for (caller, callee), instructions in call_cost.items():
        if kind(caller) == "own" and kind(callee) == "rest":
            cost.by_callee[callee] = cost.by_callee.get(callee, 0) + instructions
            cost.own += instructions
    return cost
