"""The markdown fragment of the host figures (headings at level 2)."""

MIB = 1048576


def _yes(met):
    return "yes" if met else "**no**"


def _count(value):
    return f"{value:,.0f}"


def _spread(summary, form):
    if summary["min"] == summary["max"]:
        return "none (identical runs)"
    return f"{form(summary['min'])} to {form(summary['max'])}"


def _instructions(fig, machine):
    small, large = fig["sizes_mib"]
    lines = [
        "## Own instructions per MiB of body against memcpy",
        "",
        f"One `FileDownloader` attempt on the simulated firmware at {fig['bytes_per_response']} body bytes per "
        f"`Response` ({fig['responses_large']:,} calls for {large} MiB), counted by valgrind's callgrind "
        f"({machine['valgrind']}), against the C library's `memcpy` of the same bytes in pieces of the same size. "
        "Own instructions are those of the product's functions and of the C library functions they call "
        "(`CopyMem`, `ZeroMem`); the simulated firmware's are left out. Each arm ran at "
        f"{small} and {large} MiB, {fig['repeats']} times: *per further MiB* is the difference between the sizes "
        "per MiB (the fixed cost of an attempt drops out), *whole attempt* the whole count at "
        f"{large} MiB per MiB.",
        "",
        "| Figure | ours (instr./MiB) | spread | memcpy (instr./MiB) | spread | ratio | target | met |",
        "|---|---:|---|---:|---|---:|---|---|",
    ]
    for key, name in (("marginal", "per further MiB"), ("whole_attempt", f"whole attempt, {large} MiB")):
        row = fig[key]
        lines.append(
            f"| {name} | {_count(row['ours_per_mib']['median'])} | {_spread(row['ours_per_mib'], _count)} "
            f"| {_count(row['memcpy_per_mib']['median'])} | {_spread(row['memcpy_per_mib'], _count)} "
            f"| {row['ratio']['median']:.3f} | at most 2 memcpys | {_yes(row['met'])} |")
    lines += ["", f"Where the own instructions go: the whole {large} MiB attempt, each further MiB, and that "
              "in memcpys of the same bytes (the largest parts; the target allows 2 in all):", "",
              f"| Part | whole attempt | share | per further MiB | memcpys |", "|---|---:|---:|---:|---:|"]
    for part in fig["breakdown_large"][:8]:
        lines.append(f"| `{part['part']}` | {_count(part['instructions'])} "
                     f"| {100 * part['instructions'] / fig['own_large']:.1f} % | {_count(part['per_further_mib'])} "
                     f"| {part['memcpys']:.4f} |")
    return lines + ["", _what_limits(fig)]


def _what_limits(fig):
    """The sentence that says what the per-MiB ratio is made of."""
    library = sum(part["memcpys"] for part in fig["breakdown_large"] if "(C library" in part["part"])
    rest = fig["marginal"]["ratio"]["median"] - library
    per_response = rest * fig["marginal"]["memcpy_per_mib"]["median"] * fig["bytes_per_response"] / MIB
    return (f"What it is made of: the copy of each piece into the content buffer and the clear of the piece in "
            f"the receive buffer before the next `Response` (the design clears it, and "
            f"a host test holds the product to it) come to {library:.3f} memcpys per byte; the body loop's bookkeeping adds {rest:.4f}, about "
            f"{per_response:,.0f} instructions per `Response`. The whole attempt adds what does not grow with the "
            "file: the zero-fill of the 1 MiB receive buffer, the request and its headers, and the trace-log "
            "records and progress lines.")


def _verify(fig):
    size_mib = fig["bytes"] / MIB
    lines = [
        "## VerifyFile against openssl dgst -sha256",
        "",
        f"`VerifyFile` over a {size_mib:,.0f} MiB buffer in memory and `openssl dgst -sha256` of the same bytes "
        f"from a file, taking turns on the same processor (number {fig['cpu']}), {fig['pairs']} pairs in one run "
        "(the order flips each pair). Both gave the "
        f"digest `{fig['digest']}`. The ratio is our speed over openssl's on CPU time; wall-clock time beside it.",
        "",
        "| Arm | MiB/s, CPU time (median) | spread | MiB/s, wall clock (median) | spread |",
        "|---|---:|---|---:|---|",
    ]
    speed = lambda value: f"{value:,.0f}"  # noqa: E731
    for arm, name in (("verify", "`VerifyFile` (ours)"), ("openssl", "`openssl dgst -sha256`")):
        cpu, wall = fig[f"{arm}_mib_s_cpu"], fig[f"{arm}_mib_s_wall"]
        lines.append(f"| {name} | {speed(cpu['median'])} | {_spread(cpu, speed)} | {speed(wall['median'])} "
                     f"| {_spread(wall, speed)} |")
    ratio, wall = fig["ratio_cpu"], fig["ratio_wall"]
    three = lambda value: f"{value:.3f}"  # noqa: E731
    stated = ("small enough to state" if fig["spread_stated"]
              else "**still above 2 % after the most pairs: the ratio is uncertain by that much**")
    lines += [
        "",
        "| Ratio | median | spread | target | met |",
        "|---|---:|---|---|---|",
        f"| ours / openssl, CPU time | {three(ratio['median'])} | {_spread(ratio, three)} | at least 0.95 "
        f"| {_yes(fig['met'])} |",
        f"| ours / openssl, wall clock | {three(wall['median'])} | {_spread(wall, three)} | (beside it) | |",
        f"| ours / openssl's hashing alone (its user time, without its reads) | "
        f"{three(fig['ratio_openssl_user']['median'])} | {_spread(fig['ratio_openssl_user'], three)} "
        "| (beside it) | |",
        "",
        f"Pairs were added until the interquartile range of the pair ratios was at most 2 % of their median "
        f"(at least 5, at most 21 pairs): {100 * fig['ratio_interquartile_share']:.1f} %, {stated}. "
        + ("Every pair lies on the same side of the target, so the verdict does not hang on the spread."
           if fig["verdict_settled"] else "**Pairs lie on both sides of the target: the verdict is not settled.**"),
        "",
        "openssl reads the file through the page cache, 8 KiB per read; its system time is those reads. "
        "`VerifyFile` hashes the buffer in place with one `SHA256_Update` call, from the same libcrypto "
        "code; the last ratio leaves openssl's reads out.",
    ]
    return lines


def _pool(fig, instructions):
    file_mib = fig["file_bytes"] / MIB
    over = fig["over_file_bytes"]
    lines = [
        "## Peak pool of a cycle",
        "",
        f"Five test cycles of the download sequence on the simulated PC with the standard test file "
        f"({fig['file_bytes']:,} bytes, {file_mib:.2f} MiB): cycle 2 is cut after 1 MiB and resumed, cycle 3 "
        "stalls after 2 MiB (time-out) and its resume is answered with the whole file (a new buffer), cycle 4 "
        "is cut twice and resumed twice. Pool bytes are read through the boot services the product calls, "
        f"blocks the firmware hands out included; the run was made {fig['repeats']} times with identical counts.",
        "",
        "| Cycle | attempts | peak pool (bytes) | over the file | live after (bytes) | passed |",
        "|---|---:|---:|---:|---:|---|",
    ]
    for cycle in fig["cycles"]:
        lines.append(f"| {cycle['cycle']} | {cycle['attempts']} | {cycle['pool_peak_bytes']:,} "
                     f"| {(cycle['pool_peak_bytes'] - fig['file_bytes']) / MIB:.3f} MiB "
                     f"| {cycle['live_after_bytes']:,} | {'yes' if cycle['passed'] else '**no**'} |")
    attempt_over = (instructions["attempt_pool_peak_bytes"] - instructions["attempt_file_bytes"]) / MIB
    lines += [
        "",
        "| Figure | value | target | met |",
        "|---|---:|---|---|",
        f"| peak over the file, worst cycle | {over['max'] / MIB:.3f} MiB | at most 1.1 MiB | "
        f"{_yes(over['max'] <= fig['target_over_file_bytes'])} |",
        f"| flat: peaks within {fig['flat_bytes']:,} bytes, the same bytes live after every cycle "
        f"| {over['max'] - over['min']:,.0f} bytes apart | flat | {_yes(fig['peaks_flat'])} |",
        f"| one attempt of {instructions['attempt_file_bytes'] // MIB} MiB (the callgrind run): peak over the file "
        f"| {attempt_over:.3f} MiB | at most 1.1 MiB | {_yes(attempt_over <= 1.1)} |",
    ]
    return lines


def markdown(figures):
    machine = figures["machine"]
    lines = [
        "## Host machine",
        "",
        f"{machine['cpu']}, {machine['cores']} cores; {machine['openssl']}; {machine['valgrind']}. "
        "The product, the platform layer and the simulated firmware are built with -O2 (the benchmarks' build); "
        "`CopyMem` and `ZeroMem` there call the C library's `memmove` and `memset`.",
        "",
    ]
    lines += _instructions(figures["own_instructions"], machine) + [""]
    lines += _verify(figures["verify"]) + [""]
    lines += _pool(figures["pool"], figures["own_instructions"]) + [""]
    return "\n".join(lines)
