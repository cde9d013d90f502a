#!/usr/bin/env python3
"""Write the boot.log fixtures of the report tool's tests by running the
application on OVMF under QEMU against the local HTTPS server.

    make_fixture_logs.py --image build/test/HttpsTest.efi \\
        --wrong-digest-image build/wrongdigest/HttpsTest.efi \\
        [--set fixtures|causes|identity] [--work-dir DIR] [--out DIR] [NAME ...]

Two sets of logs: "fixtures" (every run, into tests/tools/fixtures) are the
logs of an application that did not yet write "Cause: " lines, kept so the
report's inference of causes for older logs stays tested; "causes" (the
runs with a failure, into tests/tools/fixtures/causes) are the same runs
written by the application of today, with its Cause lines; "identity" (into
tests/tools/fixtures/identity) are runs on PCs of two models with QEMU's
SMBIOS values, one model with two BIOS versions, for the report's grouping
by model and BIOS version.  Each run leaves NAME.log (the stick's \\VarnikLog\\boot.log as written) and
NAME.json (what the run was: scenario, file size, cut point, what the
operator pressed) in the output directory.  The tests check the report's
figures against the JSON.  --image must be built for host 10.0.2.100 and the
digest of the test file of each run's size; --wrong-digest-image for the
same host and any other digest.
"""

import argparse
import concurrent.futures
import json
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
import https_server  # noqa: E402
import qemu_harness  # noqa: E402
import test_file  # noqa: E402

CUT_AFTER = 4 * 1024 * 1024 + 12345
# Runs that cannot pass anyway take a smaller file; --image expects the
# digest of the default size.
SMALL_FILE = 8 * 1024 * 1024
OPERATOR_CUT = 1024 * 1024 + 777

# name: what the run is, the server's options (None: no server), a wrong CA,
# the wrong-digest image, the key for retry prompts, a console text at which
# F6 is pressed, and the cycles expected to pass.  Without a server the PC has
# no NIC unless `nic` asks for one; `firmware` and `rng` choose the OVMF
# generation and its RNG device (QemuConfig's defaults otherwise).
RUNS = {
    "pass": dict(about="five cycles against a healthy server", server={}, passes=5),
    "cut": dict(about="the first response cut after CUT_AFTER bytes, resumed", passes=5,
                server=dict(scenario="cut", fault_after=CUT_AFTER, fault_count=1)),
    "untrusted": dict(about="a server the firmware's CA list does not trust; Esc at the prompt",
                      server=dict(file_size=SMALL_FILE), wrong_ca=True, passes=0),
    "wrong_digest": dict(about="an image built with another digest", server=dict(file_size=SMALL_FILE),
                         wrong_digest=True, passes=0),
    "no_nic": dict(about="a PC without a network interface", server=None, passes=0),
    "operator_retry": dict(about="six cut responses spend the automatic retries; R at the prompt resumes",
                           server=dict(scenario="cut", fault_after=OPERATOR_CUT,
                                       fault_count=6), retry_key="r", passes=5),
    "stall": dict(about="the first response goes silent after CUT_AFTER bytes; the time-out and a resume",
                  server=dict(scenario="stall", fault_after=CUT_AFTER, fault_count=1),
                  passes=5),
    "range200": dict(about="the first response cut after CUT_AFTER bytes; the resume answered with 200 and the "
                          "whole file", passes=5,
                     server=dict(scenario="resume", actions=("cut", "whole"), fault_after=CUT_AFTER)),
    "missing": dict(about="the file is missing on the server (404); Esc at the prompt",
                    server=dict(scenario="missing", file_size=SMALL_FILE), passes=0),
    "range416": dict(about="a server that answers every request with 416; Esc at the prompt",
                     server=dict(scenario="range416", file_size=SMALL_FILE), passes=0),
    "f6_cancel": dict(about="F6 during the first download, then Esc at the prompt",
                      server=dict(file_size=SMALL_FILE), f6_at="Downloaded 20%", passes=0),
    "no_rng": dict(about="OVMF 2025.02 with one NIC and no RNG device: its network stack never starts",
                   server=None, nic=True, firmware="2025.02", rng=False, passes=0),
}
# Runs the application of today alone can write: no older log of them exists.
TODAY_ONLY = {"no_rng"}



def smbios(manufacturer, product, serial, bios_version):
    """QEMU's SMBIOS type 0 and type 1 values of a PC (no commas: QEMU would need them doubled)."""
    return ["-smbios", f"type=0,vendor=Lab BIOS Co,version={bios_version},date=03/04/2025",
            "-smbios", f"type=1,manufacturer={manufacturer},product={product},serial={serial}"]


# The PCs of two models; the first model with two BIOS versions.
IDENTITY_RUNS = {
    "pc_a_pass": dict(about="model A, BIOS 1.0.4: five cycles against a healthy server", server={}, passes=5,
                      smbios=smbios("Lab Maker", "Lab PC 7", "SN-A1", "1.0.4")),
    "pc_a_untrusted": dict(about="model A, BIOS 1.1.0: a server the firmware's CA list does not trust; Esc",
                           server=dict(file_size=SMALL_FILE), wrong_ca=True, passes=0,
                           smbios=smbios("Lab Maker", "Lab PC 7", "SN-A2", "1.1.0")),
    "pc_b_no_nic": dict(about="model B, BIOS 2.3: a PC without a network interface", server=None, passes=0,
                        smbios=smbios("Other Maker", "Desk 9", "SN-B1", "2.3")),
}
FIXTURE_RUNS = list(RUNS)
RUNS.update(IDENTITY_RUNS)

# The sets of logs: the runs each makes by default and where it writes them.
SETS = {
    "fixtures": dict(names=[name for name in FIXTURE_RUNS if name not in TODAY_ONLY], out=HERE / "fixtures"),
    "causes": dict(names=[name for name in FIXTURE_RUNS if name != "pass"], out=HERE / "fixtures" / "causes"),
    "identity": dict(names=list(IDENTITY_RUNS), out=HERE / "fixtures" / "identity"),
}


def run_one(name, plan, args):
    """Boot one fixture run; return its facts (also written as NAME.json)."""
    work = args.work_dir / name
    work.mkdir(parents=True, exist_ok=True)
    image = args.wrong_digest_image if plan.get("wrong_digest") else args.image
    server = None
    extra = list(plan.get("smbios", []))
    if plan["server"] is not None:
        options = dict(plan["server"])
        options.setdefault("file_size", test_file.DEFAULT_SIZE)
        server = https_server.HttpsServer(str(work / "server"), **options)
        server.start()
        extra += server.qemu_args(server.wrong_cacerts_bin if plan.get("wrong_ca") else None)
    try:
        generation = {key: plan[key] for key in ("firmware", "rng") if key in plan}
        nics = [qemu_harness.Nic()] if plan.get("nic") else []
        config = qemu_harness.QemuConfig(image=image, work_dir=work / "qemu", log_stick=qemu_harness.LogStick(),
                                         nics=nics, extra_args=extra, **generation)
        with qemu_harness.QemuRun(config) as vm:
            if plan.get("f6_at") and vm.wait_for_serial(plan["f6_at"], timeout=args.timeout):
                vm.send_key("f6")
            prompt_seen = qemu_harness.run_to_restart(vm, args.timeout, retry_key=plan.get("retry_key", "esc"))
            result = vm.wait(timeout=60)
        requests = server.requests() if server else []
    finally:
        if server:
            server.stop()
    if result.stick_log is None:
        raise RuntimeError(f"{name}: no boot.log on the stick; see {work}")
    (args.out / f"{name}.log").write_bytes(result.stick_log)
    facts = {
        "about": plan["about"], "restart_prompt_seen": prompt_seen,
        "firmware": config.firmware,
        "scenario": plan["server"].get("scenario", "normal") if plan["server"] is not None else None,
        "file_size": server.file_size if server else None,
        "cut_after": plan["server"].get("fault_after") if plan["server"] else None,
        "fault_count": plan["server"].get("fault_count") if plan["server"] else None,
        "retry_key": plan.get("retry_key", "esc"), "f6_at": plan.get("f6_at"),
        "wrong_ca": bool(plan.get("wrong_ca")), "wrong_digest": bool(plan.get("wrong_digest")),
        "expected_passes": plan["passes"], "smbios": plan.get("smbios", []),
        "console_summary": [line for line in result.text.splitlines() if "Test cycle all done" in line],
        "ranges": [r["range"] for r in requests if r["uri"].endswith(test_file.FILE_NAME)],
        "statuses": [r["status"] for r in requests if r["uri"].endswith(test_file.FILE_NAME)],
    }
    (args.out / f"{name}.json").write_text(json.dumps(facts, indent=2) + "\n")
    return name, facts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True, type=Path)
    parser.add_argument("--wrong-digest-image", type=Path)
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--set", choices=SETS, default="fixtures",
                        help="the set of logs: its runs and output directory (default fixtures)")
    parser.add_argument("--out", type=Path, help="the output directory (default the set's)")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("names", nargs="*", metavar="NAME", help=f"runs to make (default the set's): {', '.join(RUNS)}")
    args = parser.parse_args(argv)
    names = args.names or SETS[args.set]["names"]
    args.out = args.out or SETS[args.set]["out"]
    unknown = sorted(set(names) - set(RUNS))
    if unknown:
        parser.error(f"unknown run(s) {', '.join(unknown)}; choose from {', '.join(RUNS)}")
    if "wrong_digest" in names and args.wrong_digest_image is None:
        parser.error("the wrong_digest run needs --wrong-digest-image")
    args.work_dir = (args.work_dir or Path(tempfile.mkdtemp(prefix="httpstest-fixtures-"))).resolve()
    args.out.mkdir(parents=True, exist_ok=True)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names)) as pool:
        futures = [pool.submit(run_one, name, RUNS[name], args) for name in names]
        for future in concurrent.futures.as_completed(futures):
            try:
                name, facts = future.result()
                print(f"{name}: {facts['console_summary']}")
            except (RuntimeError, qemu_harness.HarnessError, OSError) as error:
                failed += 1
                print(f"error: {error}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
