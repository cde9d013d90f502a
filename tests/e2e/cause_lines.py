"""The "Cause: " lines the application writes after a failure, as the
firmware tests expect them, and where they stand: in the trace log right
after the line that reports the failure, on the screen right after the
retry prompt (the last line before its key wait)."""

NO_ADAPTER = "Cause: no network adapter: enable the NIC in firmware setup or fit one\n"
NO_RNG = "Cause: no RNG: the network stack cannot start: firmware fault, tell its maker\n"
NO_LINK = "Cause: no link on the network port: check the cable and the switch port\n"
DHCP_TIMEOUT = "Cause: no DHCP answer in time: check the DHCP server and the VLAN\n"
NO_DNS_SERVER = "Cause: HOST is a name but DHCP gave no DNS server: check the DHCP options\n"
TLS_REFUSED = "Cause: connection or TLS refused: check CA enrolled, TLS 1.2, RSA cert for HOST\n"
HTTP_404 = "Cause: HTTP 404: the file is missing on the server: check its path\n"
RANGE_MISMATCH = "Cause: the server's range answer did not match: check its Range support\n"
RANGE_REFUSED = "Cause: the server refused the resume (416): check the file did not change\n"
STALLED = "Cause: the transfer stalled: check the link and the server's send time-out\n"
CLOSED = "Cause: the connection closed mid-body: check server time-outs and the link\n"
CANCELLED = "Cause: cancelled by the operator (F6)\n"
PORT_SILENT = "Cause: the server does not answer on its port: check firewall, server up\n"
PORT_REFUSED = "Cause: the server refused the connection: nothing listens on its port\n"
EMPTY_FILE = "Cause: the file on the server is empty (Content-Length 0): copy it again\n"
EMPTY_OR_STALLED = "Cause: the head came, no byte after it: file empty (length 0) or server stalled\n"


def name_not_resolved(host: str) -> str:
    """The cause of a HOST name that the DNS server does not know."""
    return f"Cause: DNS cannot resolve {host}\n"


DOWNLOAD_FAILED = "RunDownloadSequence(): ERROR: HTTP Download Failed\n"
RETRY_PROMPT = "Press [R] to retry, [Esc] to abort.\n"


def after_failed_attempt(cause: str) -> str:
    """The log's failed-attempt line with its cause after it."""
    return DOWNLOAD_FAILED + cause


def at_prompt(cause: str) -> str:
    """The screen's retry prompt with the cause after it."""
    return RETRY_PROMPT + cause

# Over IPv6 (an image built with IP=6).
IP6_NO_ROUTER = "Cause: no IPv6 router advertisement: check the router (or radvd) on the LAN\n"
IP6_LINK_LOCAL_ONLY = "Cause: only a link-local IPv6 address: check the RA prefix flags and DHCPv6\n"
IP6_DUPLICATE = "Cause: duplicate IPv6 address: another host holds it: check the LAN's hosts\n"


def ip6_no_aaaa(host: str) -> str:
    """The cause of a HOST name without an IPv6 address, over IPv6."""
    return f"Cause: no AAAA record for {host}\n"
