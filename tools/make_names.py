"""Errors of a tool that make runs, worded in make's variables.

A tool run by a make target gets `--advice-for make`; its argument errors
then name the variables the user typed (PCS=, CA=) in place of the tool's
flags, and show no usage line of flags the user never saw.
"""

import argparse
import re
from typing import Dict, List

FLAG = "--advice-for"


def asks_for_make(argv: List[str]) -> bool:
    """True when the arguments hold --advice-for make (known before argparse may fail on the others)."""
    pairs = zip(argv, argv[1:] + [""])
    return f"{FLAG}=make" in argv or any(pair == (FLAG, "make") for pair in pairs)


def in_make_words(message: str, variables: Dict[str, str]) -> str:
    """`message` with each flag of `variables` (e.g. "--pcs": "PCS") replaced by its make variable."""
    for flag, variable in variables.items():
        message = re.sub(rf"(argument )?{re.escape(flag)}\b(/\S+)?", variable, message)
    return message


class Parser(argparse.ArgumentParser):
    """argparse that, through make, words its errors in make's variables (see in_make_words)."""

    def __init__(self, *args, make_variables: Dict[str, str], argv: List[str], **options):
        super().__init__(*args, **options)
        self.make_variables = make_variables
        self.through_make = asks_for_make(argv)
        self.add_argument(FLAG, choices=("tool", "make"), default="tool",
                          help="name this tool's flags in errors and advice, or make's variables (make runs it so)")

    def error(self, message):
        if not self.through_make:
            super().error(message)
        self.exit(2, f"error: {in_make_words(message, self.make_variables)}\n")
