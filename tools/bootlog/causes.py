"""The causes of failures: the application's table, its wording, and the
inference of a cause from the lines of a log written before "Cause:" lines.

The application writes one line "Cause: <text>" after each failed download
attempt, failed interface bring-up, "Network device not found" and failed
verification.  For older logs the report decides the cause from the same
lines and statuses the application decides from, and says it was inferred.
"""

import functools
import ipaddress
import re
import urllib.parse

from . import model
from .patterns import classify
from .status_names import status_name

PREFIX = "Cause: "
LINE_LIMIT = 79                  # characters of the whole "Cause: ..." line

CAUSES = {
    "NO_INTERFACE": "no IPv4 interface: turn on the network stack in firmware setup",
    "NO_LINK": "no link on the network port: check the cable and the switch port",
    "DHCP_TIMEOUT": "no DHCP answer in time: check the DHCP server and the VLAN",
    "DHCP_ERROR": "DHCP could not start ({status}): check the NIC driver",
    "NO_DNS_SERVER": "HOST is a name but DHCP gave no DNS server: check the DHCP options",
    "NAME_NOT_RESOLVED": "DNS cannot resolve {host}",
    "PORT_SILENT": "the server does not answer on its port: check firewall, server up",
    "PORT_REFUSED": "the server refused the connection: nothing listens on its port",
    "TLS_REFUSED": "connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST",
    "NO_HTTP_ANSWER": "no HTTP answer within 5 s: check the server's load and the link",
    "HTTP_404": "HTTP 404: the file is missing on the server: check its path",
    "HTTP_5XX": "HTTP {code}: the server failed: check the server's error log",
    "HTTP_503": "HTTP 503: the server is busy or in maintenance: retries follow",
    "HTTP_30X": "HTTP {code}: a redirect the firmware does not follow: serve the file here",
    "HTTP_OTHER": "HTTP {code} refused the download: check the server's access rules",
    "NO_LENGTH": "no usable Content-Length (chunked?): serve it as a plain static file",
    "EMPTY_FILE": "the file on the server is empty (Content-Length 0): copy it again",
    "EMPTY_OR_STALLED": "the head came, no byte after it: file empty (length 0) or server stalled",
    "RANGE_MISMATCH": "the server's range answer did not match: check its Range support",
    "RANGE_REFUSED": "the server refused the resume (416): check the file did not change",
    "BODY_OVERRUN": "the server sent more bytes than the file: check proxies on the way",
    "STALLED": "the transfer stalled: check the link and the server's send time-out",
    "CLOSED": "the connection closed mid-body: check server time-outs and the link",
    "OUT_OF_MEMORY": "not enough memory for the file: use a smaller file or more memory",
    "NO_MEMORY_FOR": "out of memory for {allocation}: check the firmware",
    "DIGEST": "digest differs: wrong SHA256 in the build, other file, or bytes damaged",
    "CANCELLED": "cancelled by the operator (F6)",
    "UNKNOWN": "{step} failed ({status}): see the lines above",
    "IP6_NO_ROUTER": "no IPv6 router advertisement: check the router (or radvd) on the LAN",
    "IP6_LINK_LOCAL_ONLY": "only a link-local IPv6 address: check the RA prefix flags and DHCPv6",
    "IP6_DUPLICATE": "duplicate IPv6 address: another host holds it: check the LAN's hosts",
    "IP6_NO_DNS_SERVER": "HOST is a name but IPv6 gave no DNS server: check DHCPv6, RA O flag",
    "IP6_NO_AAAA": "no AAAA record for {host}",
    "IP6_ERROR": "IPv6 failed ({status}): turn on IPv6 in firmware setup",
    "NO_ADAPTER": "no network adapter: enable the NIC in firmware setup or fit one",
    "NO_IPV4_STACK": "NIC {mac} lacks IPv4: enable network stack and IPv4 in setup",
    "NO_RNG": "no RNG: the network stack cannot start: firmware fault, tell its maker",
}

EFI_INVALID_PARAMETER = 2
EFI_OUT_OF_RESOURCES = 9
EFI_NOT_FOUND = 14
EFI_TIMEOUT = 18
EFI_ABORTED = 21
CONNECTION_CLOSED = {104, 105}          # EFI_CONNECTION_FIN, EFI_CONNECTION_RESET
CONNECTION_REFUSED = {105, 106}         # EFI_CONNECTION_RESET, EFI_CONNECTION_REFUSED


def _template_pattern(template):
    """A regex matching the texts `template` gives, the values as wildcards."""
    parts = re.split(r"\{\w+\}", template)
    return re.compile(".+?".join(re.escape(part) for part in parts) + ".*" if len(parts) > 1 else
                      re.escape(template))


_MATCHERS = [(cause_id, _template_pattern(template)) for cause_id, template in CAUSES.items()]


def text(cause_id, **values):
    """The cause's text (without "Cause: "); values that do not fit are cut so
    its line stays within LINE_LIMIT characters."""
    template = CAUSES[cause_id]
    room = LINE_LIMIT - len(PREFIX) - len(re.sub(r"\{\w+\}", "", template))
    fields = re.findall(r"\{(\w+)\}", template)
    shown = {}
    for name in fields:
        value = str(values[name])[:max(room, 1)]
        room -= len(value)
        shown[name] = value
    return template.format(**shown)[:LINE_LIMIT - len(PREFIX)]


def cause_id(cause):
    """The id of a cause text (also one cut at the line limit), or None for a text not in the table."""
    if cause is None:
        return None
    for identifier, pattern in _MATCHERS:
        if pattern.fullmatch(cause):
            return identifier
    # A text cut at the limit matches its template's start.
    for identifier, template in CAUSES.items():
        plain = template.split("{")[0]
        if len(cause) >= LINE_LIMIT - len(PREFIX) and plain and cause.startswith(plain[:len(cause)]):
            return identifier
    return None


def label(cause, inferred):
    """The cause as the reports show it: inferred ones marked."""
    return f"{cause} (inferred)" if inferred else cause


class Setting:
    """What the attempts of a cycle were made with: the host of the URL and
    the interface's DNS servers (None while the log has not said)."""

    def __init__(self):
        self.host = None
        self.dns_servers = None

    @property
    def host_is_name(self):
        if not self.host:
            return False
        try:
            ipaddress.ip_address(self.host.strip("[]"))
        except ValueError:
            return True
        return False

    def take_url(self, url):
        self.host = host_of(url)


@functools.lru_cache(maxsize=256)
def host_of(url):
    """The host of a URL of the log, or None; kept, as every attempt of a lab names the same few URLs."""
    try:
        return urllib.parse.urlsplit(url).hostname
    except ValueError:
        return None


def _http_cause(code):
    if code == 404:
        return text("HTTP_404")
    if code == 503:
        return text("HTTP_503")
    if 500 <= code <= 599:
        return text("HTTP_5XX", code=code)
    if 300 <= code <= 399:
        return text("HTTP_30X", code=code)
    if code == 416:
        return text("RANGE_REFUSED")
    return text("HTTP_OTHER", code=code)


def _request_cause(status, setting, gave_up=False):
    """A failed Request with the status the attempt returned, in the application's
    order: a name without a DNS server fails at once (EFI_NOT_FOUND) or times
    out, a reset connection is a closed port, a name that does not resolve
    times out (a log without Cause lines does not say how long it took), a
    time-out to an IP literal (or a request that never completed: `gave_up`)
    is a silent port, EFI_ABORTED a refused TLS connection and EFI_NOT_FOUND
    with an IP literal a missing CA list."""
    if setting.host_is_name and not setting.dns_servers and status in (EFI_NOT_FOUND, EFI_TIMEOUT):
        return text("NO_DNS_SERVER")
    if status in CONNECTION_REFUSED:
        return text("PORT_REFUSED")
    if setting.host_is_name and status == EFI_TIMEOUT:
        return text("NAME_NOT_RESOLVED", host=setting.host)
    if gave_up or status == EFI_TIMEOUT:
        return text("PORT_SILENT")
    if status in (EFI_ABORTED, EFI_NOT_FOUND):
        return text("TLS_REFUSED")
    return text("UNKNOWN", step="Request", status=status_name(status))


def _body_cause(status, bytes_held, attempt):
    missing = attempt.content_length is None or bytes_held is None or bytes_held < attempt.content_length
    if status in CONNECTION_CLOSED or (status == EFI_INVALID_PARAMETER and missing):
        return text("CLOSED")
    if status == EFI_TIMEOUT:
        return text("STALLED")
    return text("UNKNOWN", step="the transfer", status=status_name(status))


def infer_attempt(attempt, setting):
    """The cause of a failed attempt from its lines and statuses, as the application decides it."""
    events = [(event, match) for event, match in (classify(line) for _, line in attempt.failures)]
    names = {event for event, _ in events}
    returned = attempt.returned if attempt.returned is not None else (attempt.codes[-1] if attempt.codes else 0)
    direct = {"user_cancel": "CANCELLED", "range_refused": "RANGE_REFUSED", "range_mismatch": "RANGE_MISMATCH",
              "no_length": "NO_LENGTH", "body_overrun": "BODY_OVERRUN", "out_of_memory": "OUT_OF_MEMORY"}
    for event, cause in direct.items():
        if event in names:
            return text(cause)
    if returned == EFI_OUT_OF_RESOURCES:
        return text("OUT_OF_MEMORY")
    status = attempt.http_status
    if "server_error" in names or (status is not None and status >= 300):
        return _http_cause(status) if status is not None else text("UNKNOWN", step="Response",
                                                                      status=status_name(returned))
    for event, match in events:
        if event == "request_failed":
            return _request_cause(int(match["code"]) or returned, setting)
        if event == "timed_out" and match["call"] == "Request":
            return _request_cause(returned, setting, gave_up=True)
        if (event == "timed_out" or (event == "response_failed" and int(match["code"]) == EFI_TIMEOUT)):
            if status is None:
                return text("NO_HTTP_ANSWER")
            return text("STALLED") if attempt.total_bytes else text("EMPTY_OR_STALLED")
        if event == "poll_timeout":
            return text("STALLED")
        if event == "body_failed":
            return _body_cause(int(match["code"]), int(match["bytes"]), attempt)
        if event == "response_failed":
            code = int(match["code"])
            if status is not None:
                return _body_cause(code, attempt.total_bytes, attempt)
            return text("UNKNOWN", step="Response", status=status_name(code))
    if returned == EFI_TIMEOUT:
        return text("STALLED") if status is not None else text("NO_HTTP_ANSWER")
    return text("UNKNOWN", step="the transfer", status=status_name(returned))


def infer_bring_up(what, code):
    """The cause of a failed interface bring-up ("DHCP timout", "Media check no connection", "DHCP error")."""
    if what == "DHCP timout":
        return text("DHCP_TIMEOUT")
    if what == "Media check no connection":
        return text("NO_LINK")
    if what == "DHCP error":
        return text("DHCP_ERROR", status=status_name(code))
    return text("UNKNOWN", step="the interface", status=status_name(code))


class AdapterFindings:
    """What discovery found when no interface offered IPv4: the adapters
    (Simple Network), the first one's MAC and whether the firmware has a
    random-number source (None until its line has come)."""

    def __init__(self, count):
        self.count = count
        self.mac = None
        self.rng = None


def infer_no_interface(findings):
    """The cause of "Network device not found", as the application decides it
    from `findings` (None when discovery did not look for adapters or found
    IPv4 once it had connected them)."""
    if findings is None or findings.rng is None:
        return text("NO_INTERFACE")
    if findings.count == 0:
        return text("NO_ADAPTER")
    if not findings.rng:
        return text("NO_RNG")
    return text("NO_IPV4_STACK", mac=findings.mac or "unknown")


class Failure:
    """A failure of a cycle outside its attempts (bring-up, no interface,
    verification) with its cause."""

    def __init__(self, line, cause):
        self.line = line
        self.cause = cause
        self.cause_inferred = True


def failed(attempt):
    """True for an attempt that ended in a failure (not completed, not cut off by the log's end)."""
    return attempt.ending not in (model.COMPLETED, model.INCOMPLETE)


TRANSIENT = "transient, the automatic retry passed"


def transient(cycle, attempt):
    """True for a failed attempt that the automatic retry after it recovered
    (a brief TLS abort, a short outage): not a fault of the set-up.  An
    attempt the operator had to retry at a prompt is not one."""
    if attempt.cause is None or not failed(attempt):
        return False
    later = [other for other in cycle.attempts if other.number == attempt.number + 1]
    return (bool(later) and later[0].ending == model.COMPLETED
            and later[0].operator_retries == attempt.operator_retries)


def transient_attempts(cycle):
    """The failed attempts of `cycle` that the next attempt recovered."""
    return [attempt for attempt in cycle.attempts if transient(cycle, attempt)]


def attempt_groups(cycle):
    """(first, last, cause label) for each run of failed attempts in a row with the same cause."""
    groups = []
    for attempt in cycle.attempts:
        if attempt.cause is None:
            continue
        shown = label(attempt.cause, attempt.cause_inferred)
        if transient(cycle, attempt):
            shown = f"{TRANSIENT}: {shown}"
        if groups and groups[-1][2] == shown and groups[-1][1] == attempt.number - 1:
            groups[-1] = (groups[-1][0], attempt.number, shown)
        else:
            groups.append((attempt.number, attempt.number, shown))
    return groups


RESUME_IGNORED = "resume ignored (200)"


def resume_note(attempt):
    """What the reports say of an attempt whose Range the server answered with the whole file."""
    return f"{RESUME_IGNORED}: the whole file came again from byte 0" if attempt.resume_ignored else ""


def attempt_lines(cycle, indent="      "):
    """The text report's lines for a cycle's attempts: the causes of the
    failed ones and the resumes the server ignored."""
    lines = []
    for first, last, shown in attempt_groups(cycle):
        which = f"attempt {first}" if first == last else f"attempts {first}-{last}"
        lines.append(f"{indent}{which}: {shown}")
    for attempt in cycle.attempts:
        if attempt.resume_ignored:
            lines.append(f"{indent}attempt {attempt.number}: {resume_note(attempt)}")
    return lines
