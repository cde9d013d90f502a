/** @file
  Fixed texts for EFI status codes, HTTP status codes and the message codes
  that tell the operator why a test cycle failed.  Pure lookups: no state,
  no allocation, no failure.  The returned strings are constant and owned
  here; callers copy them into their own line buffers.
**/
#ifndef OUTPUT_STATUS_TEXT_H_
#define OUTPUT_STATUS_TEXT_H_

#include <Uefi.h>
#include <Protocol/Http.h>

/// Why a test cycle failed.  Signed 32 bits; written through pointers by
/// the download sequence and the transfer, shown by the entry.
typedef enum : INT32 {
  NETWORK_GENERIC_ERROR     = 0,
  NETWORK_DOWNLOAD_FAILED   = 1,
  NETWORK_DEVICES_NOT_FOUND = 2,
  NETWORK_DOWNLOAD_ERROR    = 3,
  NETWORK_TIMEOUT_ERROR     = 4,
  NETWORK_DRIVER_ERROR      = 5,
  NETWORK_HTTP_ERROR        = 6,
  NETWORK_HTTP_RANGE_ERROR  = 7,
  NETWORK_HTTP_TIMEOUT      = 8,
  NETWORK_USER_CANCELED     = 9,
  NETWORK_DEVICE_ERROR      = 10,
  NETWORK_UNKNOWN_ERROR     = 11
} NETWORK_MESSAGE_CODE;
static_assert(sizeof(NETWORK_MESSAGE_CODE) == 4, "NETWORK_MESSAGE_CODE is 32 bits");

/** Characters before the terminator of a constant text, for the checks
    the compiler makes of the text tables. **/
constexpr UINTN ConstTextLength(CONST CHAR16 *Text)
{
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

/// Characters of the longest StatusToName text ("Valid status not returned").
#define STATUS_NAME_MAX_LENGTH 25

/** Name of a status, keyed on its low 32 bits ("EFI_TIMEOUT"); the
    network errors 100 to 106 of the TCP and HTTP drivers too. **/
CONST CHAR16 *StatusToName(IN EFI_STATUS Status);

/** Classified text of an HTTP status enumeration value. **/
CONST CHAR16 *HttpStatusToText(IN EFI_HTTP_STATUS_CODE Code);

/** The operator's one-line reason for a failed cycle. **/
CONST CHAR16 *MessageCodeToText(IN NETWORK_MESSAGE_CODE Code);

#endif
