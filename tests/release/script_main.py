"""The shared command line of the release test scripts: their own options
(the build's files they test), the rest for unittest."""

import argparse
import sys
import unittest
from pathlib import Path
from typing import Callable


def run_tests(doc: str, add_arguments: Callable[[argparse.ArgumentParser], None],
              take_arguments: Callable[[argparse.Namespace], None]) -> int:
    """Parse the script's options, hand them to `take_arguments`, run the
    calling script's test cases; 0 when all passed."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    add_arguments(parser)
    args, rest = parser.parse_known_args()
    take_arguments(args)
    program = unittest.main(module="__main__", argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


def run_tests_on_image(doc: str, image_help: str, take_image: Callable[[Path], None]) -> int:
    """`run_tests` for a script whose one option is --image, the build's image it tests."""
    return run_tests(doc, lambda parser: parser.add_argument("--image", type=Path, required=True, help=image_help),
                     lambda args: take_image(args.image.resolve()))
