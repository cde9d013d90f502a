"""Names of the EFI status codes as the log shows them (low 32 bits, signed)."""

# Error codes only: the log writes a failing status as its number.  29 and
# 30 are not assigned; 100-106 are the network errors the firmware's TCP
# and HTTP drivers return.
EFI_ERROR_NAMES = {
    1: "EFI_LOAD_ERROR", 2: "EFI_INVALID_PARAMETER", 3: "EFI_UNSUPPORTED", 4: "EFI_BAD_BUFFER_SIZE",
    5: "EFI_BUFFER_TOO_SMALL", 6: "EFI_NOT_READY", 7: "EFI_DEVICE_ERROR", 8: "EFI_WRITE_PROTECTED",
    9: "EFI_OUT_OF_RESOURCES", 10: "EFI_VOLUME_CORRUPTED", 11: "EFI_VOLUME_FULL", 12: "EFI_NO_MEDIA",
    13: "EFI_MEDIA_CHANGED", 14: "EFI_NOT_FOUND", 15: "EFI_ACCESS_DENIED", 16: "EFI_NO_RESPONSE",
    17: "EFI_NO_MAPPING", 18: "EFI_TIMEOUT", 19: "EFI_NOT_STARTED", 20: "EFI_ALREADY_STARTED",
    21: "EFI_ABORTED", 22: "EFI_ICMP_ERROR", 23: "EFI_TFTP_ERROR", 24: "EFI_PROTOCOL_ERROR",
    25: "EFI_INCOMPATIBLE_VERSION", 26: "EFI_SECURITY_VIOLATION", 27: "EFI_CRC_ERROR",
    28: "EFI_END_OF_MEDIA", 31: "EFI_END_OF_FILE", 32: "EFI_INVALID_LANGUAGE", 33: "EFI_COMPROMISED_DATA",
    34: "EFI_IP_ADDRESS_CONFLICT", 35: "EFI_HTTP_ERROR",
    100: "EFI_NETWORK_UNREACHABLE", 101: "EFI_HOST_UNREACHABLE", 102: "EFI_PROTOCOL_UNREACHABLE",
    103: "EFI_PORT_UNREACHABLE", 104: "EFI_CONNECTION_FIN", 105: "EFI_CONNECTION_RESET",
    106: "EFI_CONNECTION_REFUSED",
}


def status_name(code):
    """The name of `code` ("EFI_ABORTED"), or the bare number for a code without one."""
    if code == 0:
        return "EFI_SUCCESS"
    return EFI_ERROR_NAMES.get(code, str(code))


def status_label(code):
    """`code` with its name, e.g. "21 EFI_ABORTED"; 0 is EFI_SUCCESS."""
    name = status_name(code)
    return f"{code} {name}" if name != str(code) else name
