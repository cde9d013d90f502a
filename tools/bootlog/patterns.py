"""The trace lines the report reads, as (event name, pattern) pairs.

Lines not listed here (interface details, headers, diagnostics) are passed
over.  Each pattern matches a whole line as the application writes it.
"""

import re

_FD = r"FileDownloader\(\): "
_RDS = r"RunDownloadSequence\(\): "

LINE_PATTERNS = [
    ("run_start", r"UefiMain\(\): Start"),
    ("cycle_new_list", r"GetNetworkInterface\(\) start"),
    ("cycle_reuse", _RDS + r"NIC has already been configured"),
    ("interface_name", r"IfConfigGetInterfaceInfo2\(\): INFO: IfInfo->Name \[(?P<name>[^\]]*)\]"),
    ("interface_kind", r"IfConfigGetInterfaceInfo2\(\): This is (?P<kind>wifi|ethernet)"),
    ("device_found", _RDS + r"Found network device \[(?P<name>[^\]]*)\]"),
    ("station", r"PrintStationAddress\(\): SUCCESS: (?P<address>\S+)"),
    ("connected", _RDS + r"\[(?P<name>[^\]]*)\] SUCCESS Initialize\..*"),
    ("bring_up_failed", _RDS + r"ERROR: \[(?P<name>[^\]]*)\] (?P<what>DHCP timout|Media check no connection|"
                               r"DHCP error) \[(?P<code>-?\d+)\]"),
    ("not_found", _RDS + r"Network device not found"),
    ("attempt_handle", _FD + r"Got Handle\[[0-9a-fA-F]*\] ?"),
    ("attempt_started", r"Download Started (?P<h>\d+):(?P<m>\d+):(?P<s>\d+) from \S*"),
    ("range", _FD + r"Request header: Range: bytes=(?P<offset>\d+)-"),
    ("request_failed", _FD + r"ERROR: Making Http request Failed\. Status = (?P<code>-?\d+) "
                             r"Request Token Status = (?P<token>-?\d+)"),
    ("response_failed", _FD + r"ERROR: Response\(\) call failed\. Status = (?P<code>-?\d+) "
                              r"Response Token Status = (?P<token>-?\d+)"),
    ("timed_out", _FD + r"ERROR: (?:Request|Response)\(\) timeout and canceled\. Cancel Status = (?P<code>-?\d+)"),
    ("poll_timeout", _FD + r"ERROR Poll TIMEOUT: .*"),
    ("http_status", _FD + r"EFI_HTTP_STATUS_CODE\[(?P<enum>-?\d+)\] \[(?P<text>[^\]]*)\]"),
    ("range_refused", _FD + r"ERROR: Response\(\) with HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED"),
    ("server_error", _FD + r"ERROR: Response\(\) Remote host returned error\."),
    ("body_failed", _FD + r"ERROR: Http Response Failed\. Status\[(?P<code>-?\d+)\] Downloaded\[(?P<bytes>-?\d+)\]"),
    ("user_cancel", _FD + r"User canceled\. Cancel status = (?P<code>-?\d+)"),
    ("first_progress", r"(?P<m>\d\d):(?P<s>\d\d) Request\[\d+\] Poll\[\d+\] Response\[\d+\]"),
    ("progress", r"(?P<m>\d\d):(?P<s>\d\d) Request\[\d+\] Poll\[\d+\] Response\[\d+\] Downloaded +(?P<percent>\d+)%"),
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
]

COMPILED = [(name, re.compile(pattern)) for name, pattern in LINE_PATTERNS]

# An HTTP status text of the log, e.g. "SUCCESS HTTP_STATUS_206_PARTIAL_CONTENT".
HTTP_CODE_IN_TEXT = re.compile(r"HTTP_STATUS_(\d{3})_")


def classify(line):
    """(event name, match) of a log line, or (None, None) for a line the report passes over."""
    for name, pattern in COMPILED:
        match = pattern.fullmatch(line)
        if match:
            return name, match
    return None, None
