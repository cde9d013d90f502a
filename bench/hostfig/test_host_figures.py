"""Tests of bench/host_figures.py: the callgrind attribution and bad input.

Run from bench/:  python3 -m unittest -v hostfig.test_host_figures
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from hostfig.callgrind import CallgrindError, part_cost

HOST_FIGURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "host_figures.py")

# A loop of the product (own) that copies with the C library and calls the
# simulated driver, whose work is not the product's; the driver calls back
# into the product (an event notify) and into the C library itself.  Names
# are compressed as callgrind writes them, one function has an inlined
# file, and positions are relative.
FIXTURE = textwrap.dedent("""\
    # callgrind format
    version: 1
    positions: line
    events: Ir
    summary: 21200

    fl=(1) /src/http/Body.cpp
    fn=(1) Loop
    10 100
    fi=(5) /src/platform/include/Inline.h
    +2 20
    fe=(1)
    cfl=(2) ???
    cfn=(2) memcpy
    calls=4 0
    +1 4000
    cfl=(3) /src/tests/sim/Http.cpp
    cfn=(3) SimResponse
    calls=4 0
    -3 9000

    ob=(1) libc.so.6
    fl=(2)
    fn=(2)
    0 5000

    fl=(3)
    fn=(3)
    20 7000
    cfl=(1)
    cfn=(4) Notify
    calls=4 0
    21 80
    cfl=(2)
    cfn=(2)
    calls=1 0
    22 1000

    fl=(1)
    fn=(4)
    30 80
    """)


class CallgrindAttributionTest(unittest.TestCase):
    def cost(self, text, own=("/src/http/",), firmware=("/src/tests/",)):
        with tempfile.NamedTemporaryFile("w", suffix=".callgrind", delete=False) as out:
            out.write(text)
        self.addCleanup(os.remove, out.name)
        return part_cost(out.name, list(own), list(firmware))

    def test_own_code_and_the_library_it_calls_count_the_firmware_does_not(self):
        cost = self.cost(FIXTURE)
        # Loop's own 120 (inlined lines included), its memcpy calls 4000 and
        # the notify the driver calls back 80; not the driver's 7000 nor the
        # memcpy it makes itself (1000 of memcpy's 5000).
        self.assertEqual(cost.own, 120 + 4000 + 80)
        self.assertEqual(cost.total, 120 + 5000 + 7000 + 80)
        self.assertEqual(cost.by_callee, {"memcpy": 4000})
        self.assertEqual(cost.by_file, {"/src/http/Body.cpp": 200})

    def test_files_that_are_not_callgrind_output_are_refused(self):
        cases = {
            "not callgrind": "events: Ir\nfn=(1) f\n0 1\n",
            "no Ir": "# callgrind format\nevents: Dr\nfn=(1) f\n0 1\n",
            "unknown name": "# callgrind format\nevents: Ir\nfn=(7)\n0 1\n",
            "cost first": "# callgrind format\nevents: Ir\n0 1\n",
        }
        for name, text in cases.items():
            with self.subTest(name), self.assertRaises(CallgrindError):
                self.cost(text)


class CommandLineTest(unittest.TestCase):
    def run_tool(self, *arguments):
        return subprocess.run([sys.executable, HOST_FIGURES, *arguments], capture_output=True, text=True,
                              check=False)

    def test_bad_input_gives_a_clear_message_and_no_traceback(self):
        with tempfile.TemporaryDirectory() as empty:
            cases = {
                "no probe": ((["--build", empty, "--out", "x.md", "--json", "x.json"]), 1, "build the benchmarks"),
                "sizes": ((["--build", empty, "--out", "x.md", "--json", "x.json", "--sizes", "64", "16"]), 2,
                          "SMALL < LARGE"),
                "missing --out": ((["--build", empty, "--json", "x.json"]), 2, "--out"),
            }
            for name, (arguments, status, message) in cases.items():
                with self.subTest(name):
                    done = self.run_tool(*arguments)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)


if __name__ == "__main__":
    unittest.main()
