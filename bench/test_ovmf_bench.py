#!/usr/bin/env python3
"""Host tests of the real-firmware benchmark's arithmetic and of its page writer's messages."""

import contextlib
import io
import json
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent))
import benchmarks_page  # noqa: E402
import ovmf_bench  # noqa: E402
from ovmf_bench import Stamp  # noqa: E402


class PhaseTest(unittest.TestCase):
    def test_phases_run_from_the_first_start_to_the_next_end(self):
        stamps = [Stamp(100, 1.0, "start"), Stamp(150, 1.5, "start"), Stamp(400, 4.0, "end: done"),
                  Stamp(450, 4.5, "end: stray"), Stamp(500, 5.0, "start"), Stamp(600, 6.5, "end")]
        figures = ovmf_bench.phase_figures(stamps, "start", "end", rate=100.0)
        self.assertEqual([f["guest_s"] for f in figures], [3.0, 1.0])
        self.assertEqual([f["wall_s"] for f in figures], [3.0, 1.5])

    def test_stamp_reader_joins_a_line_split_across_reads(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "stamps.log"
            reader = ovmf_bench.StampReader(path)
            path.write_bytes(b"12 bench: calib")
            reader._read_new(final=False)
            self.assertEqual(reader.stamps, [])
            with open(path, "ab") as out:
                out.write(b"ration start\nnot a stamp\n34 Download completed successfully\n")
            reader._read_new(final=True)
            self.assertEqual([(s.ticks, s.text) for s in reader.stamps],
                             [(12, "bench: calibration start"), (34, "Download completed successfully")])


class RatioTest(unittest.TestCase):
    def test_ratio_interval_lies_within_the_pairs_and_narrows_with_samples(self):
        entry = ovmf_bench.ratio([0.98, 1.00, 0.99], [1.00, 0.99])
        self.assertAlmostEqual(entry["value"], 0.99 / 0.995)
        self.assertAlmostEqual(entry["range_low"], 0.98 / 1.00)
        self.assertAlmostEqual(entry["range_high"], 1.00 / 0.99)
        self.assertTrue(entry["range_low"] <= entry["low"] <= entry["value"] <= entry["high"] <= entry["range_high"])
        self.assertEqual(entry, ovmf_bench.ratio([0.98, 1.00, 0.99], [1.00, 0.99]))
        many = ovmf_bench.ratio([0.98, 1.00, 0.99] * 8, [1.00, 0.99] * 8)
        self.assertLess(many["half_width"], entry["half_width"])

    def test_verdicts_only_outside_the_interval(self):
        cases = [({"low": 0.991, "high": 1.0}, "met"), ({"low": 0.95, "high": 0.989}, "missed"),
                 ({"low": 0.985, "high": 0.995}, "undecided")]
        for entry, word in cases:
            with self.subTest(entry=entry):
                self.assertTrue(benchmarks_page.verdict(entry, 0.99).startswith(word))


class MessagesTest(unittest.TestCase):
    def run_page(self, ovmf_text):
        with tempfile.TemporaryDirectory() as scratch:
            source = Path(scratch) / "ovmf.json"
            source.write_text(ovmf_text)
            stderr = io.StringIO()
            with contextlib.redirect_stderr(stderr):
                status = benchmarks_page.main(["--ovmf", str(source), "--out", f"{scratch}/page.md",
                                               "--chart", f"{scratch}/chart.png"])
            return status, stderr.getvalue()

    def test_bad_figures_give_one_clear_line(self):
        for text, words in (("{not json", "is not JSON"), (json.dumps({"figures": {}}), "lacks a figure")):
            with self.subTest(text=text):
                status, message = self.run_page(text)
                self.assertEqual(status, 1)
                self.assertIn(words, message)
                self.assertNotIn("Traceback", message)

    def test_a_file_below_64_mib_is_refused(self):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr), self.assertRaises(SystemExit) as exit_status:
            ovmf_bench.parse_arguments(["--build-dir", "b", "--work-dir", "w", "--json", "j",
                                        "--size", str(32 * 1024 * 1024)])
        self.assertEqual(exit_status.exception.code, 2)
        self.assertIn("--size must be at least", stderr.getvalue())


def fake_run(firmware, seconds):
    """Figures as ovmf_bench.py writes them, from made-up phases of about `seconds` each."""
    def phases(offset, count):
        return [{"guest_s": seconds + offset + 0.01 * i, "wall_s": 10 * (seconds + offset)} for i in range(count)]
    size = 64 * 1024 * 1024
    one = {"peers": {"bare": phases(0.0, 3), "shell": phases(0.3, 3), "log_records": phases(-0.2, 2)},
           "app_stick": {"app": phases(0.2, 5)}, "app_nolog": {"app": phases(0.15, 5)},
           "app_nostick": {"app": phases(0.1, 5)}}
    results = ovmf_bench.collect([one], size)
    results.update({"machine": {"cpu": "c", "cores": "2", "kernel": "k", "qemu": "q", "nginx": "n",
                                "ovmf": f"{firmware}-1"},
                    "firmware": firmware, "file_size": size, "icount_shift": 5, "rounds": 1, "target_spread": 0.005,
                    "spread_reached": False, "peer_pairs_per_round": 3, "bare_counts": [f": {size} bytes in 4097 calls"],
                    "app_response_calls": [4097], "records_per_download": 220, "ticks_per_second": [1e9]})
    return results


def ipv6_round(seconds, bare_offset=0.0):
    """A round of `ovmf_bench.py --ip 6` from made-up phases: the bare loop and the application with its stick."""
    def phases(offset, count):
        return [{"guest_s": seconds + offset + 0.01 * i, "wall_s": 10 * (seconds + offset)} for i in range(count)]
    return {"peers": {"bare": phases(bare_offset, 3), "bare_counts": []}, "app_stick": {"app": phases(0.5, 5)}}


def fake_ipv6_run(firmware, seconds, bare_offset=0.0):
    """Figures as `ovmf_bench.py --ip 6` writes them."""
    results = {key: value for key, value in fake_run(firmware, seconds).items()
               if key not in ("figures", "ratios", "log_record_ms")}
    results.update(ovmf_bench.collect([ipv6_round(seconds, bare_offset)], results["file_size"]), ip_version=6)
    return results


class GenerationsPageTest(unittest.TestCase):
    def write_page(self, runs, ipv6_runs=()):
        with tempfile.TemporaryDirectory() as scratch:
            args = []
            for option, group in (("--ovmf", runs), ("--ovmf-ipv6", ipv6_runs)):
                for run in group:
                    path = Path(scratch) / f"ovmf{len(args)}.json"
                    path.write_text(json.dumps(run))
                    args += [option, str(path)]
            stderr, stdout = io.StringIO(), io.StringIO()
            # The chart needs matplotlib, which this interpreter may lack; the page is what counts here.
            with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(stdout), \
                    mock.patch.object(benchmarks_page, "write_chart"):
                status = benchmarks_page.main(args + ["--out", f"{scratch}/page.md", "--chart", f"{scratch}/chart.png"])
            page = Path(scratch, "page.md").read_text() if status == 0 else ""
            return status, page, stderr.getvalue()

    def test_both_generations_side_by_side_the_older_first(self):
        status, page, _ = self.write_page([fake_run("2025.02", 12.0), fake_run("2022.11", 13.0)])
        self.assertEqual(status, 0)
        section = page[page.index("## Both firmware generations side by side"):]
        header = next(line for line in section.splitlines() if line.startswith("| Figure |"))
        self.assertLess(header.index("OVMF 2022.11 (2022.11-1"), header.index("OVMF 2025.02 (2025.02-1"))
        self.assertIn("| application / bare loop | ", section)
        # The run's own generation is the one the page's details describe.
        self.assertIn("| Firmware | OVMF 2025.02 (Debian package ovmf 2025.02-1)", page)

    def test_one_generation_alone_has_no_such_section_and_old_figures_count_as_2022_11(self):
        old = fake_run("2022.11", 13.0)
        del old["firmware"]
        status, page, _ = self.write_page([old])
        self.assertEqual(status, 0)
        self.assertNotIn("side by side", page)
        self.assertIn("| Firmware | OVMF 2022.11 ", page)

    def test_the_same_generation_twice_is_refused(self):
        status, _, message = self.write_page([fake_run("2025.02", 12.0), fake_run("2025.02", 12.5)])
        self.assertEqual(status, 1)
        self.assertIn("give each firmware generation's figures once", message)
        self.assertNotIn("Traceback", message)


class Ipv6Test(GenerationsPageTest):
    def test_an_ipv6_round_has_its_two_arms_and_their_ratio_only(self):
        run = ovmf_bench.collect([ipv6_round(13.0)], 64 * 1024 * 1024)
        self.assertEqual(sorted(run["figures"]), ["app_stick", "bare"])
        self.assertEqual(list(run["ratios"]["guest_mb_s"]), ["app_vs_bare"])
        self.assertNotIn("log_record_ms", run)
        # 64 MiB in 13.5 s (median of the app) against 13.01 s (median of the bare loop).
        self.assertAlmostEqual(run["ratios"]["guest_mb_s"]["app_vs_bare"]["value"], 13.01 / 13.52)

    def test_the_ipv6_peers_boot_runs_the_bare_loop_on_the_bracketed_url_alone(self):
        script = ovmf_bench.peers6_script(3)
        self.assertEqual(script.count("BareLoop.efi https://[fd77:9::1]/"), 3)
        for ipv4_only in ("ifconfig", "http ", "LogRecordCost"):
            self.assertNotIn(ipv4_only, script)

    def test_ipv6_beside_ipv4_of_the_same_generation(self):
        status, page, _ = self.write_page([fake_run("2022.11", 13.0)],
                                          [fake_ipv6_run("2022.11", 13.0, bare_offset=-1.0),
                                           fake_ipv6_run("2025.02", 12.0)])
        self.assertEqual(status, 0)
        section = page[page.index("## IPv6 beside IPv4"):page.index("## Response calls") if "## Response calls" in page
                       else None]
        older, newer = section.split("OVMF 2025.02, IPv6")
        ipv4_ratio = benchmarks_page.fmt_ratio(fake_run("2022.11", 13.0)["ratios"]["guest_mb_s"]["app_vs_bare"])
        ipv6_ratio = benchmarks_page.fmt_ratio(
            fake_ipv6_run("2022.11", 13.0, bare_offset=-1.0)["ratios"]["guest_mb_s"]["app_vs_bare"])
        self.assertNotEqual(ipv4_ratio, ipv6_ratio)
        self.assertIn(f"| application / bare loop | {ipv4_ratio}, ", older)
        self.assertIn(f" | {ipv6_ratio}, missed (< 0.99) |", older)
        # No IPv4 run of 2025.02 on the page: its column says so.
        self.assertIn("| application / bare loop | not measured | ", newer)

    def test_each_option_takes_its_own_family_and_a_generation_once(self):
        ipv4, ipv6 = fake_run("2022.11", 13.0), fake_ipv6_run("2022.11", 13.0)
        for runs, ipv6_runs, words in (([ipv6], [], "--ovmf takes the figures of an IPv4 run"),
                                       ([ipv4], [ipv4], "--ovmf-ipv6 takes the figures of an IPv6 run"),
                                       ([ipv4], [ipv6, ipv6], "IPv6 figures once")):
            with self.subTest(words=words):
                status, _, message = self.write_page(runs, ipv6_runs)
                self.assertEqual(status, 1)
                self.assertIn(words, message)
                self.assertNotIn("Traceback", message)


if __name__ == "__main__":
    unittest.main()
