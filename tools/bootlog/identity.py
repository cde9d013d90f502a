"""Which PC and which firmware a run came from.

The application logs the facts at the start of every run, one a line:
"LogPcIdentity(): INFO: <label>: <value>".  A log written before it did,
and a fact the firmware did not give ("(none)", "(missing string)", "(not
in table)" or "unknown" in the log), read as "unknown".
"""

UNKNOWN = "unknown"

MANUFACTURER = "System manufacturer"
PRODUCT = "System product name"
SERIAL = "System serial number"
BIOS_VERSION = "BIOS version"


def fact(run, label):
    """The value of one fact of `run`, or UNKNOWN."""
    value = run.identity.get(label, "").strip()
    if not value or value == UNKNOWN or (value.startswith("(") and value.endswith(")")):
        return UNKNOWN
    return value


def pc_model(run):
    """"Maker Model": the manufacturer and the product name, either alone when the other is unknown."""
    known = [part for part in (fact(run, MANUFACTURER), fact(run, PRODUCT)) if part != UNKNOWN]
    return " ".join(known) if known else UNKNOWN


def serial(run):
    return fact(run, SERIAL)


def bios_version(run):
    return fact(run, BIOS_VERSION)


def model_and_bios(run):
    """The key runs are grouped by: (model, BIOS version)."""
    return pc_model(run), bios_version(run)


def label(model, bios):
    """"Maker Model, BIOS 1.2.3"."""
    return f"{model}, BIOS {bios}"


def distinct(runs, of):
    """The values `of` gives for `runs`, each once in order of first appearance, joined by "; "."""
    return "; ".join(dict.fromkeys(of(run) for run in runs)) or UNKNOWN
