#!/usr/bin/env python3
"""The report's HTML page in headless Chromium: the summary and PCs first,
colours by outcome, tables that sort and filter in the page, and a page
that stays small and quick at the size of a lab (1,000 generated logs).

    python3 -m unittest -v test_report_page      (from tests/tools; needs matplotlib and chromium)
"""

import html
import re
import shutil
import struct
import sys
import tempfile
import unittest
from pathlib import Path

import report_support  # noqa: E402
from report_support import FIXTURES  # noqa: E402
from bootlog import page_script  # noqa: E402
import chromium_page  # noqa: E402
import lab_logs  # noqa: E402

FIXTURE_LOGS = [FIXTURES / f"{name}.log" for name in
                ("pass", "cut", "untrusted", "wrong_digest", "no_nic", "operator_retry", "stall", "f6_cancel")]
LAB_SIZE = 1000
MOST_PAGE_BYTES = 10 * 1000 * 1000


def run_tool(*arguments):
    return report_support.run_tool(*arguments, timeout=600)


def png_size(data):
    """(width, height) from a PNG's header."""
    return struct.unpack(">II", data[16:24])


def luminance(colour):
    red, green, blue = (int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


class PageTestCase(unittest.TestCase):
    def setUp(self):
        self.chromium = chromium_page.find_chromium()
        self.assertIsNotNone(self.chromium, "chromium is not installed (Debian package chromium)")
        self.directory = Path(tempfile.mkdtemp(prefix="report-page-"))
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def page(self, logs):
        """Write the page of `logs`; return its path."""
        result = run_tool(*logs, "--html", self.directory / "page", "--quiet")
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertNotIn("Traceback", result.stderr)
        return self.directory / "page" / "index.html"

    def dom(self, page, fragment=""):
        dom, seconds = chromium_page.dump_dom(self.chromium, self.directory / "profile", page.as_uri() + fragment)
        self.assertIn('data-ready="1"', dom, "the page's script did not finish")
        return dom, seconds


class FixturePageTest(PageTestCase):
    def test_summary_and_failing_pcs_come_first_worst_first(self):
        page = self.page(FIXTURE_LOGS)
        text = page.read_text()
        headings = re.findall(r"<h2>([^<]*)</h2>", text)
        self.assertEqual(headings[:3], ["Summary", "Throughput", "PCs, failing ones first (worst first)"])
        self.assertIn("<b>8 PC(s)</b>", text)
        self.assertIn("8 run(s): 4 passed, 2 failed, 2 cancelled, 0 incomplete", text)
        dom, _ = self.dom(page)
        pcs = [(cells[0], cells[1], cells[2]) for _, cells in chromium_page.table_rows(dom, "pcs")]
        # Never a byte first (the untrusted server before the PC without a NIC), then by status.
        self.assertEqual(pcs[:4], [("untrusted.log", "cancelled", "no byte received"),
                                   ("no_nic.log", "failed", "no byte received"),
                                   ("f6_cancel.log", "cancelled", ""), ("wrong_digest.log", "failed", "")])
        self.assertEqual({status for _, status, _ in pcs[4:]}, {"passed"})
        causes = {cells[0]: cells[3:] for _, cells in chromium_page.table_rows(dom, "causes")}
        self.assertEqual(causes["no IPv4 interface: turn on the network stack in firmware setup (inferred)"],
                         ["1", "no_nic.log"])
        self.assertEqual(causes["digest differs: wrong SHA256 in the build, other file, or bytes damaged (inferred)"],
                         ["1", "wrong_digest.log"])

    def test_tables_sort_and_filter_in_the_page(self):
        page = self.page(FIXTURE_LOGS)
        cases = [
            # (address fragment, table, expected visible first column, rows shown)
            ("#t=pcs&filter=cancelled", "pcs", ["untrusted.log", "f6_cancel.log"], "2 of 8 rows"),
            # Every word must be in the row ("no" alone would match the model "unknown" too).
            ("#t=pcs&filter=byte%20received%20failed", "pcs", ["no_nic.log"], "1 of 8 rows"),
            ("#t=runs&sort=0", "runs", sorted(path.name for path in FIXTURE_LOGS), "8 rows"),
        ]
        for fragment, table, expected, shown in cases:
            with self.subTest(fragment):
                dom, _ = self.dom(page, fragment)
                visible = [cells[0] for is_shown, cells in chromium_page.table_rows(dom, table) if is_shown]
                self.assertEqual(visible, expected)
                self.assertIn(f'id="{table}-shown">{shown}<', dom)
        # Numbers sort as numbers, the fastest first: 2.80 MB/s of the wrong digest's file over 2.58.
        dom, _ = self.dom(page, "#t=pcs&sort=11&desc=1")
        fastest = [cells[11] for _, cells in chromium_page.table_rows(dom, "pcs")]
        self.assertEqual(fastest[:2], ["2.80", "2.58"])
        self.assertEqual(fastest[-2:], ["-", "-"])

    def test_the_address_says_what_is_shown_and_scrolls_to_its_table(self):
        page = self.page(FIXTURE_LOGS)
        cases = [
            # (address fragment, the address the page then has, the table's rows shown)
            ("#t=pcs&filter=byte%20received%20failed&sort=2&desc=1",
             "#t=pcs&sort=2&desc=1&filter=byte%20received%20failed",
             ("pcs", "1 of 8")),
            ("#t=pcs&sort=99", "#t=pcs", ("pcs", "8")),        # a column the table lacks: ignored
            ("#t=pcs&sort=x&filter=f6", "#t=pcs&filter=f6", ("pcs", "1 of 8")),
            ("#t=attempts&sort=1", "#t=attempts&sort=1", ("attempts", None)),  # folded: unfolded
        ]
        for fragment, address, (table, shown) in cases:
            with self.subTest(fragment):
                dom, _ = self.dom(page, fragment)
                self.assertEqual(html.unescape(re.search(r'data-address="([^"]*)"', dom).group(1)), address)
                if shown:
                    self.assertRegex(dom, rf'id="{table}-shown">{shown} rows<')
                scrolled = int(re.search(r'data-scroll-y="(\d+)"', dom).group(1))
                self.assertGreater(scrolled, 0)
        self.assertRegex(dom, r"<details open=\"\"><summary><b>\d+ download attempts")

    def test_colours_say_the_outcome_and_cancelled_is_not_milder_than_failed(self):
        chart, cell, _ = zip(*(page_script.COLOURS[name] for name in ("cancelled", "failed", "passed")))
        self.assertLess(luminance(chart[0]), luminance(chart[1]))
        self.assertLess(luminance(cell[0]), luminance(cell[1]))
        text = self.page(FIXTURE_LOGS).read_text()
        self.assertIn('<td class="o-cancelled" data-k="0">cancelled</td>', text)
        self.assertIn('<td class="o-failed" data-k="1">failed</td>', text)
        for status in ("cancelled", "failed", "incomplete", "passed"):
            self.assertIn(f'<span class="key o-{status}">{status}</span>', text)

    def test_page_is_one_file_that_needs_no_network(self):
        text = self.page(FIXTURE_LOGS).read_text()
        self.assertIsNone(re.search(r'(src|href)="(?!data:)', text))
        self.assertNotIn("<link", text)
        self.assertNotIn("@import", text)


class ModelPageTest(PageTestCase):
    def test_runs_filter_by_model_and_bios_version(self):
        # Real logs of PCs of two models, the first with two BIOS versions, and one log of before.
        logs = [FIXTURES / "identity" / f"{name}.log" for name in ("pc_a_pass", "pc_a_untrusted", "pc_b_no_nic")]
        page = self.page(logs + [FIXTURES / "pass.log"])
        dom, _ = self.dom(page)
        models = [cells[:3] for _, cells in chromium_page.table_rows(dom, "models")]
        self.assertEqual(models, [["Other Maker Desk 9", "2.3", "1"], ["Lab Maker Lab PC 7", "1.1.0", "1"],
                                  ["Lab Maker Lab PC 7", "1.0.4", "1"], ["unknown", "unknown", "1"]])
        cases = [
            # (address fragment, table, the first column of the rows shown)
            ("#t=runs&filter=lab%20pc%207", "runs", ["pc_a_pass.log", "pc_a_untrusted.log"]),
            ("#t=runs&filter=lab%20pc%207%201.1.0", "runs", ["pc_a_untrusted.log"]),
            ("#t=pcs&filter=SN-B1", "pcs", ["pc_b_no_nic.log"]),
        ]
        for fragment, table, expected in cases:
            with self.subTest(fragment):
                dom, _ = self.dom(page, fragment)
                shown = sorted(cells[0] for is_shown, cells in chromium_page.table_rows(dom, table) if is_shown)
                self.assertEqual(shown, expected)


class LabPageTest(PageTestCase):
    def test_a_thousand_logs_make_a_small_page_that_renders_sorts_and_filters(self):
        logs = lab_logs.write_lab(self.directory / "lab", LAB_SIZE)
        page = self.page(logs)
        size = page.stat().st_size
        text = page.read_text()
        print(f"\n{LAB_SIZE} logs: page {size / 1e6:.1f} MB", file=sys.stderr)
        self.assertLess(size, MOST_PAGE_BYTES)
        # No chart grows with the cycles: two PNGs of a fixed size, SVGs of a fixed size.
        pngs = sorted((self.directory / "page").glob("*.png"))
        self.assertEqual(len(pngs), 2)
        for png in pngs:
            width, height = png_size(png.read_bytes())
            self.assertLessEqual((width, height), (900, 900), png.name)
        self.assertEqual(set(re.findall(r'<svg [^>]*width="(\d+)" height="(\d+)"', text)), {("640", "190")})

        dom, seconds = self.dom(page)
        load_ms = int(re.search(r'data-load-ms="(\d+)"', dom).group(1))
        print(f"Chromium: {seconds:.1f} s from start to the DOM, the page's script ready at {load_ms} ms",
              file=sys.stderr)
        pcs = chromium_page.table_rows(dom, "pcs")
        self.assertGreater(len(pcs), LAB_SIZE)      # a few sticks went to two PCs
        # Failing PCs first, those that never got a byte first among them.
        failing = [cells for _, cells in pcs if cells[1] != "passed"]
        self.assertEqual(pcs[:len(failing)], [(True, cells) for cells in failing])
        never = [cells for cells in failing if cells[2] == "no byte received"]
        self.assertEqual(failing[:len(never)], never)
        self.assertTrue(never and len(never) < len(failing))

        # Sorted by failed cycles as numbers: the soaks' 10 before the 5 of one run.
        dom, _ = self.dom(page, "#t=pcs&filter=failed&sort=8&desc=1")
        rows = chromium_page.table_rows(dom, "pcs")
        visible = [cells for shown, cells in rows if shown]
        expected = [cells for _, cells in pcs if any("failed" in cell for cell in cells)]
        self.assertEqual(len(visible), len(expected))
        self.assertIn(f'id="pcs-shown">{len(expected)} of {len(pcs)} rows<', dom)
        failed_cycles = [int(cells[8]) for cells in visible]
        self.assertEqual(failed_cycles, sorted(failed_cycles, reverse=True))
        self.assertGreaterEqual(failed_cycles[0], 10)
        self.assertIn(5, failed_cycles)


if __name__ == "__main__":
    unittest.main()
