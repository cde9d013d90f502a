"""The trace lines the report reads, as (event name, pattern) pairs.

Lines not listed here (interface details, headers, diagnostics) are passed
over.  Each pattern matches a whole line as the application writes it.

`classify` runs for every line of every log, so it does not try the whole
table on each: the patterns are filed under their first characters, and a
line is tried only against the patterns filed under its own (and the
catch-all of failure lines only when it holds one of their words).
"""

import re

_FD = r"FileDownloader\(\): "
_RDS = r"RunDownloadSequence\(\): "
_IF = r"IfConfigGetInterfaceInfo2\(\): "
_TA = r"TlsAudit\(\): "

LINE_PATTERNS = [
    ("run_start", r"UefiMain\(\): Start"),
    ("unattended", r"\|        Unattended: prompts give up after (?P<seconds>\d+) s"),
    ("ip_version", r"\|        Network: IPv(?P<version>6)"),
    ("unanswered_restart", r"UefiMain\(\): No key within \d+ s: cold reset unattended"),
    ("identity", r"LogPcIdentity\(\): INFO: (?P<label>[^:]+): (?P<value>.*)"),
    ("cycle_new_list", r"GetNetworkInterface\(\) start"),
    ("cycle_reuse", _RDS + r"NIC has already been configured"),
    ("unanswered", _RDS + r"No key within \d+ s: cycle failed unattended"),
    ("interface_name", _IF + r"INFO: IfInfo->Name \[(?P<name>[^\]]*)\]"),
    ("interface_kind", _IF + r"This is (?P<kind>wifi|ethernet)"),
    ("no_dns", _IF + r"GetData\(\) Ip4Config2DataTypeDnsServer returned zero DNS"),
    ("dns_server", _IF + r"DNS server\[\d+\] addr .*"),
    ("adapters", _IF + r"Network adapters \(Simple Network\) \[(?P<count>\d+)\]"),
    ("adapter", _IF + r"Adapter \[\d+\] MAC \[(?P<mac>[^\]]*)\] has no IPv4"),
    ("rng", _IF + r"Random-number source \(EFI_RNG_PROTOCOL\) \[(?P<answer>found|not found)\]"),
    ("ipv4_after_connect", _IF + r"IPv4 found once the adapters were connected"),
    ("device_found", _RDS + r"Found network device \[(?P<name>[^\]]*)\]"),
    ("station", r"PrintStationAddress\(\): SUCCESS: (?P<address>\S+)"),
    ("connected", _RDS + r"\[(?P<name>[^\]]*)\] SUCCESS Initialize\..*"),
    ("bring_up_failed", _RDS + r"ERROR: \[(?P<name>[^\]]*)\] (?P<what>DHCP timout|Media check no connection|"
                               r"DHCP error|IPv6 address timout|IPv6 error) \[(?P<code>-?\d+)\]"),
    ("not_found", _RDS + r"Network device not found"),
    ("attempt_handle", _FD + r"Got Handle\[[0-9a-fA-F]*\] ?"),
    ("attempt_started", r"Download Started (?P<h>\d+):(?P<m>\d+):(?P<s>\d+) from (?P<url>\S*)"),
    ("range", _FD + r"Request header: Range: bytes=(?P<offset>\d+)-"),
    ("request_failed", _FD + r"ERROR: Making Http request Failed\. Status = (?P<code>-?\d+) "
                             r"Request Token Status = (?P<token>-?\d+)"),
    ("response_failed", _FD + r"ERROR: Response\(\) call failed\. Status = (?P<code>-?\d+) "
                              r"Response Token Status = (?P<token>-?\d+)"),
    ("timed_out", _FD + r"ERROR: (?P<call>Request|Response)\(\) timeout and canceled\. "
                        r"Cancel Status = (?P<code>-?\d+)"),
    ("poll_timeout", _FD + r"ERROR Poll TIMEOUT: .*"),
    ("http_status", _FD + r"EFI_HTTP_STATUS_CODE\[(?P<enum>-?\d+)\] \[(?P<text>[^\]]*)\]"),
    ("resume_off", _FD + r"Forced resume OFF"),
    ("range_refused", _FD + r"ERROR: Response\(\) with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED"),
    ("range_mismatch", _FD + r"ERROR: Range mismatch: .*"),
    ("no_length", _FD + r"ERROR: Response carries no usable Content-Length"),
    ("server_error", _FD + r"ERROR: Response\(\) Remote host returned error\."),
    ("body_overrun", _FD + r"ERROR: Response body of (?P<length>\d+) bytes does not fit the (?P<room>\d+) bytes "
                           r"left of the file"),
    ("out_of_memory", _FD + r"ERROR: AllocateZeroPool(?: for contents)? failed.*"),
    ("body_failed", _FD + r"ERROR: Http Response Failed\. Status\[(?P<code>-?\d+)\] Downloaded\[(?P<bytes>-?\d+)\]"),
    ("user_cancel", _FD + r"User canceled\. Cancel status = (?P<code>-?\d+)"),
    ("progress", r"(?P<m>\d\d):(?P<s>\d\d) Request\[\d+\] Poll\[\d+\] Response\[\d+\] Downloaded +(?P<percent>\d+)%"),
    ("first_progress", r"(?P<m>\d\d):(?P<s>\d\d) Request\[\d+\] Poll\[\d+\] Response\[\d+\]"),
    ("downloaded", _FD + r"Downloaded (?P<bytes>-?\d+) ContentLength (?P<length>-?\d+) Percentage (?P<percent>\d+) %"),
    ("ended", _FD + r"Download ended at (?P<h>\d+):(?P<m>\d+):(?P<s>\d+)"),
    ("content", _FD + r"Content\[(?P<bytes>-?\d+)\] Last StatusCode\[(?P<enum>-?\d+)\]\[(?P<text>[^\]]*)\].*"),
    ("returns", _FD + r"Returns with Status = (?P<code>-?\d+)"),
    ("download_failed", _RDS + r"ERROR: HTTP Download Failed"),
    ("auto_retry", _RDS + r"(?:EFI_ERROR|NETWORK_HTTP_RANGE_ERROR) auto-retry (?P<left>\d+) remaining"),
    ("digest_head", r"VerifyFile\(\): Input File Digest:"),
    ("digest_row", r"(?: [0-9a-f]{2}[0-9a-f]0){16}"),
    ("verified", _RDS + r"File Verification SUCCESS"),
    ("verify_failed", _RDS + r"ERROR: File Verification Failed"),
    ("reset_all", r"PrivateIfConfigResetAll\(\)"),
    ("cause", r"Cause: (?P<text>.*)"),
    # The TLS audit of an audit image, after the cycles and before the summary.
    ("audit_start", r"TLS audit: (?P<checks>\d+) checks and the control on ports (?P<first>\d+)-(?P<last>\d+)"),
    ("audit_summary", r"TLS audit: (?P<checks>\d+) checks, (?P<refused>\d+) refused, (?P<accepted>\d+) accepted"
                      r"(?:, (?P<inconclusive>\d+) inconclusive)?"),
    ("audit_void", r"TLS audit: void: (?P<why>.*)"),
    ("audit_not_run", r"TLS audit: not run: (?P<why>.*)"),
    ("audit_clock_note", r"TLS audit: (?P<name>[^:]+): the PC's clock \((?P<date>[^)]*)\) lies within its dates: .*"),
    ("audit_verdict", r"TLS audit: (?P<name>[^:]+): (?P<verdict>connected|refused|ACCEPTED|inconclusive)"
                      r"(?: \((?P<status>[^)]*)\))?"),
    ("audit_finding", r"Finding: (?P<text>.*)"),
    ("audit_clock", _TA + r"PC clock (?P<clock>.*)"),
    ("audit_dates", _TA + r"(?P<name>[^:]+): valid (?P<first>\S+) to (?P<last>\S+)"),
    ("audit_detail", _TA + r"(?P<name>[^:]+): port (?P<port>\d+): (?P<what>.*)"),
    # Every other failure line the application writes: inside a download
    # attempt it is one of the attempt's failures; elsewhere it is passed
    # over (the bring-up's own lines and the interface reset's report end
    # in the lines above).
    ("other_failure", r"(?!\w+\(\): INFO: |" + _FD + r"(?:Request|Response) header: )"
                      r".*(?:ERROR|[Ff]ailed|TIMEOUT|[Tt]imeout).*"),
]

COMPILED = [(name, re.compile(pattern)) for name, pattern in LINE_PATTERNS]

# An HTTP status text of the log, e.g. "SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT".
HTTP_CODE_IN_TEXT = re.compile(r"HTTP_STATUS_(\d{3})_")

# Characters a line is filed under, and the length of the second key, taken
# in the lines of the busy functions after "NAME(): " (e.g. "FileDownloader(): ").
KEY_LENGTH = 6
SUBKEY_LENGTH = 4
_REGEX_SPECIAL = set(".^$*+?{}[]|()\\")
# The patterns without a plain start, and the first characters of their
# lines; the catch-all of failure lines is tried last, on lines with one of
# its words only.
LOOSE_FIRST_CHARACTERS = {"progress": "0123456789", "first_progress": "0123456789", "digest_row": " "}
CATCH_ALL = "other_failure"
CATCH_ALL_WORDS = ("ERROR", "ailed", "TIMEOUT", "imeout")


def literal_prefix(pattern):
    """The text every line `pattern` matches starts with (as far as it is plain)."""
    prefix = []
    index = 0
    while index < len(pattern):
        char = pattern[index]
        if char == "\\" and index + 1 < len(pattern) and not pattern[index + 1].isalnum():
            prefix.append(pattern[index + 1])
            index += 2
            continue
        if char in _REGEX_SPECIAL:
            # A quantifier after the last plain character makes it optional.
            if char in "*?{" and prefix:
                prefix.pop()
            break
        prefix.append(char)
        index += 1
    return "".join(prefix)


def _file_patterns(compiled):
    """{first KEY_LENGTH characters: (sub-key offset or None, {sub-key: patterns}, other patterns)},
    {first character: patterns} for the loose ones, and the catch-all.  Table order is kept in every list."""
    filed = {}
    by_first = {}
    catch_all = None
    for name, pattern in compiled:
        prefix = literal_prefix(pattern.pattern)
        if name == CATCH_ALL:
            catch_all = pattern
        elif len(prefix) >= KEY_LENGTH:
            filed.setdefault(prefix[:KEY_LENGTH], []).append((prefix, name, pattern))
        elif name in LOOSE_FIRST_CHARACTERS:
            for char in LOOSE_FIRST_CHARACTERS[name]:
                by_first.setdefault(char, []).append((name, pattern))
        else:
            raise ValueError(f"pattern {name!r} has no plain start and no first characters")
    return {key: _bucket(entries) for key, entries in filed.items()}, by_first, catch_all


def _bucket(entries):
    first = entries[0][0]
    marker = first.find("(): ")
    if marker < 0 or any(not prefix.startswith(first[:marker + 4]) for prefix, _, _ in entries):
        return None, {}, [(name, pattern) for _, name, pattern in entries]
    offset = marker + 4
    by_key, unkeyed, order = {}, [], {}
    for index, (prefix, name, pattern) in enumerate(entries):
        order[name] = index
        if len(prefix) >= offset + SUBKEY_LENGTH:
            by_key.setdefault(prefix[offset:offset + SUBKEY_LENGTH], []).append((name, pattern))
        else:
            unkeyed.append((name, pattern))
    lists = {key: sorted(patterns + unkeyed, key=lambda entry: order[entry[0]]) for key, patterns in by_key.items()}
    return offset, lists, unkeyed


_BUCKETS, _BY_FIRST, _CATCH_ALL = _file_patterns(COMPILED)
_NO_PATTERNS = ()


def classify(line):
    """(event name, match) of a log line, or (None, None) for a line the report passes over."""
    bucket = _BUCKETS.get(line[:KEY_LENGTH])
    if bucket is None:
        candidates = _BY_FIRST.get(line[:1], _NO_PATTERNS)
    elif bucket[0] is None:
        candidates = bucket[2]
    else:
        offset = bucket[0]
        candidates = bucket[1].get(line[offset:offset + SUBKEY_LENGTH], bucket[2])
    for name, pattern in candidates:
        match = pattern.fullmatch(line)
        if match:
            return name, match
    for word in CATCH_ALL_WORDS:
        if word in line:
            match = _CATCH_ALL.fullmatch(line)
            return (CATCH_ALL, match) if match else (None, None)
    return None, None


def classify_slowly(line):
    """`classify` trying every pattern in table order: the reference the filed table must agree with."""
    for name, pattern in COMPILED:
        match = pattern.fullmatch(line)
        if match:
            return name, match
    return None, None
