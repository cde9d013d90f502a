/** @file
  EFI_HTTP_PROTOCOL and its service binding: HTTP (and, with the firmware's
  TLS, HTTPS) requests and responses, token by token.
**/
#ifndef PLATFORM_PROTOCOL_HTTP_H_
#define PLATFORM_PROTOCOL_HTTP_H_

#include <Uefi.h>
#include <Protocol/ServiceBinding.h>

// This GUID finds the service binding; its CreateChild makes the handle on which
// gEfiHttpProtocolGuid is then opened. The two are easy to mix up, and a lookup with the wrong one
// yields a pointer to a different function table.
#define EFI_HTTP_SERVICE_BINDING_PROTOCOL_GUID \
  { 0xBDC8E6AF, 0xD9BC, 0x4379, { 0xA7, 0x2A, 0xE0, 0xC4, 0xE7, 0x5D, 0xAE, 0x1C } }
#define EFI_HTTP_PROTOCOL_GUID \
  { 0x7A59B29B, 0x910B, 0x4171, { 0x82, 0x42, 0xA8, 0x5A, 0x0D, 0xF2, 0x5B, 0x5B } }

extern EFI_GUID gEfiHttpServiceBindingProtocolGuid;
extern EFI_GUID gEfiHttpProtocolGuid;

// Declared ahead of its body because the function types below take a pointer to it and the struct
// in turn holds those function types.
struct EFI_HTTP_PROTOCOL;
typedef struct EFI_HTTP_PROTOCOL EFI_HTTP_PROTOCOL;

// The fixed 32-bit base keeps TimeOutMillisec at offset 4 of the configuration record whatever the
// compiler would choose for an enum.
typedef enum : UINT32 {
  HttpVersion10,
  HttpVersion11,
  HttpVersionUnsupported
} EFI_HTTP_VERSION;
static_assert(HttpVersion11 == 1, "EFI_HTTP_VERSION");

// The order is the firmware's numbering, so a new method may not be slipped in between. A zeroed
// request means GET, and HttpMethodMax (9) is the number of methods, not one that can be sent.
typedef enum : UINT32 {
  HttpMethodGet,
  HttpMethodPost,
  HttpMethodPatch,
  HttpMethodOptions,
  HttpMethodConnect,
  HttpMethodHead,
  HttpMethodPut,
  HttpMethodDelete,
  HttpMethodTrace,
  HttpMethodMax
} EFI_HTTP_METHOD;
static_assert(HttpMethodGet == 0 && HttpMethodMax == 9, "EFI_HTTP_METHOD");

/// The firmware's numbering, not the HTTP codes: the values follow the
/// order of the list (306 is missing; 308 was added last).
typedef enum : UINT32 {
  // Zero is the catch-all, so a zeroed response record does not read as success. Compare with
  // these names and not with wire codes: a 200 arrives as 3 and a 404 as 21.
  HTTP_STATUS_UNSUPPORTED_STATUS = 0,
  HTTP_STATUS_100_CONTINUE,
  HTTP_STATUS_101_SWITCHING_PROTOCOLS,
  HTTP_STATUS_200_OK,
  HTTP_STATUS_201_CREATED,
  HTTP_STATUS_202_ACCEPTED,
  HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION,
  HTTP_STATUS_204_NO_CONTENT,
  HTTP_STATUS_205_RESET_CONTENT,
  HTTP_STATUS_206_PARTIAL_CONTENT,
  HTTP_STATUS_300_MULTIPLE_CHOICES,
  HTTP_STATUS_301_MOVED_PERMANENTLY,
  HTTP_STATUS_302_FOUND,
  HTTP_STATUS_303_SEE_OTHER,
  HTTP_STATUS_304_NOT_MODIFIED,
  HTTP_STATUS_305_USE_PROXY,
  // Follows 305 directly and so gets 16; a placeholder for 306 would shift the 4xx and 5xx names
  // by one.
  HTTP_STATUS_307_TEMPORARY_REDIRECT,
  HTTP_STATUS_400_BAD_REQUEST,
  HTTP_STATUS_401_UNAUTHORIZED,
  HTTP_STATUS_402_PAYMENT_REQUIRED,
  HTTP_STATUS_403_FORBIDDEN,
  HTTP_STATUS_404_NOT_FOUND,
  HTTP_STATUS_405_METHOD_NOT_ALLOWED,
  HTTP_STATUS_406_NOT_ACCEPTABLE,
  HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED,
  HTTP_STATUS_408_REQUEST_TIME_OUT,
  HTTP_STATUS_409_CONFLICT,
  HTTP_STATUS_410_GONE,
  HTTP_STATUS_411_LENGTH_REQUIRED,
  HTTP_STATUS_412_PRECONDITION_FAILED,
  HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE,
  HTTP_STATUS_414_REQUEST_URI_TOO_LARGE,
  HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE,
  HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED,
  HTTP_STATUS_417_EXPECTATION_FAILED,
  HTTP_STATUS_500_INTERNAL_SERVER_ERROR,
  HTTP_STATUS_501_NOT_IMPLEMENTED,
  HTTP_STATUS_502_BAD_GATEWAY,
  HTTP_STATUS_503_SERVICE_UNAVAILABLE,
  HTTP_STATUS_504_GATEWAY_TIME_OUT,
  HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED,
  // Sits after 505 and gets 41. A range test for redirects, from 300 (10) to 307 (16), therefore
  // misses it, and it has to be tested by name.
  HTTP_STATUS_308_PERMANENT_REDIRECT
} EFI_HTTP_STATUS_CODE;
static_assert(sizeof(EFI_HTTP_STATUS_CODE) == 4, "EFI_HTTP_STATUS_CODE");
// The asserts pin values on both sides of the places where the list could slip: the ends of the
// classes, the gap before 307 and the late 308.
static_assert(HTTP_STATUS_200_OK == 3 && HTTP_STATUS_206_PARTIAL_CONTENT == 9, "2xx");
static_assert(HTTP_STATUS_307_TEMPORARY_REDIRECT == 16 && HTTP_STATUS_400_BAD_REQUEST == 17, "3xx/4xx");
static_assert(HTTP_STATUS_404_NOT_FOUND == 21 && HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED == 33, "4xx");
static_assert(HTTP_STATUS_417_EXPECTATION_FAILED == 34 && HTTP_STATUS_500_INTERNAL_SERVER_ERROR == 35, "5xx");
static_assert(HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED == 40 && HTTP_STATUS_308_PERMANENT_REDIRECT == 41, "last");

typedef struct {
  // When TRUE, the driver takes the address already configured on the interface and LocalAddress
  // and LocalSubnet do not count.
  BOOLEAN          UseDefaultAddress;
  EFI_IPv4_ADDRESS LocalAddress;
  EFI_IPv4_ADDRESS LocalSubnet;
  // The two addresses fill bytes 1 to 8, so one padding byte at 9 brings this 16-bit field to
  // offset 10.
  UINT16           LocalPort;
} EFI_HTTPv4_ACCESS_POINT;
static_assert(sizeof(EFI_HTTPv4_ACCESS_POINT) == 12, "EFI_HTTPv4_ACCESS_POINT");
static_assert(offsetof(EFI_HTTPv4_ACCESS_POINT, LocalAddress) == 1, "LocalAddress is a byte array");
static_assert(offsetof(EFI_HTTPv4_ACCESS_POINT, LocalSubnet) == 5, "LocalSubnet");
static_assert(offsetof(EFI_HTTPv4_ACCESS_POINT, LocalPort) == 10, "LocalPort");

typedef struct {
  EFI_IPv6_ADDRESS LocalAddress;
  UINT16           LocalPort;
} EFI_HTTPv6_ACCESS_POINT;
// Sixteen address bytes and a two-byte port need no padding, since the strictest alignment in the
// record is 2.
static_assert(sizeof(EFI_HTTPv6_ACCESS_POINT) == 18, "EFI_HTTPv6_ACCESS_POINT");

typedef struct {
  EFI_HTTP_VERSION HttpVersion;
  UINT32           TimeOutMillisec;
  // Tells which member of AccessPoint is valid; set both together, or the driver reads one record
  // with the layout of the other.
  BOOLEAN          LocalAddressIsIPv6;
  // Holds a pointer and not the record itself, so the access point needs storage of its own that
  // is valid when Configure is called.
  union {
    EFI_HTTPv4_ACCESS_POINT *IPv4Node;
    EFI_HTTPv6_ACCESS_POINT *IPv6Node;
  } AccessPoint;
} EFI_HTTP_CONFIG_DATA;
static_assert(sizeof(EFI_HTTP_CONFIG_DATA) == 24, "EFI_HTTP_CONFIG_DATA");
static_assert(offsetof(EFI_HTTP_CONFIG_DATA, TimeOutMillisec) == 4, "TimeOutMillisec");
// The flag lies at offset 8 and the pointer needs 8-byte alignment, which leaves seven padding
// bytes.
static_assert(offsetof(EFI_HTTP_CONFIG_DATA, AccessPoint) == 16, "LocalAddressIsIPv6 padding");

typedef struct {
  EFI_HTTP_METHOD Method;
  // The URL is 16-bit text while header names and values are 8-bit, so a string cannot be passed
  // from one to the other without conversion.
  CHAR16         *Url;
} EFI_HTTP_REQUEST_DATA;
static_assert(sizeof(EFI_HTTP_REQUEST_DATA) == 16 && offsetof(EFI_HTTP_REQUEST_DATA, Url) == 8, "request data");

typedef struct {
  EFI_HTTP_STATUS_CODE StatusCode;
} EFI_HTTP_RESPONSE_DATA;
static_assert(sizeof(EFI_HTTP_RESPONSE_DATA) == 4, "EFI_HTTP_RESPONSE_DATA");

typedef struct {
  CHAR8 *FieldName;
  CHAR8 *FieldValue;
} EFI_HTTP_HEADER;
static_assert(sizeof(EFI_HTTP_HEADER) == 16, "EFI_HTTP_HEADER");

/// Response hands back a Headers array the driver allocated from pool: the
/// caller frees it.  A body-only Response passes Data.Response = NULL.
typedef struct {
  // The member follows from the call: Request data when the message goes to Request, Response data
  // when it goes to Response.
  union {
    EFI_HTTP_REQUEST_DATA  *Request;
    EFI_HTTP_RESPONSE_DATA *Response;
  } Data;
  UINTN            HeaderCount;
  EFI_HTTP_HEADER *Headers;
  // For Response this is the capacity of Body going in and the number of bytes received coming
  // out. Set it again before each further body read, or the next one is limited to the length of
  // the last.
  UINTN            BodyLength;
  VOID            *Body;
} EFI_HTTP_MESSAGE;
static_assert(sizeof(EFI_HTTP_MESSAGE) == 40, "EFI_HTTP_MESSAGE");
static_assert(offsetof(EFI_HTTP_MESSAGE, HeaderCount) == 8 && offsetof(EFI_HTTP_MESSAGE, BodyLength) == 24,
              "EFI_HTTP_MESSAGE fields");

// Token, message and buffers belong to the driver from the call until Event is signalled. Keep
// them alive until then, or cancel the token before releasing them.
typedef struct {
  EFI_EVENT         Event;
  // Holds the outcome once Event has been signalled; before that it says nothing about the
  // request.
  EFI_STATUS        Status;
  EFI_HTTP_MESSAGE *Message;
} EFI_HTTP_TOKEN;
static_assert(sizeof(EFI_HTTP_TOKEN) == 24 && offsetof(EFI_HTTP_TOKEN, Message) == 16, "EFI_HTTP_TOKEN");

typedef EFI_STATUS (EFIAPI *EFI_HTTP_GET_MODE_DATA)(IN EFI_HTTP_PROTOCOL *This,
                                                    OUT EFI_HTTP_CONFIG_DATA *HttpConfigData);
/// HttpConfigData NULL resets the instance to its unconfigured state.
typedef EFI_STATUS (EFIAPI *EFI_HTTP_CONFIGURE)(IN EFI_HTTP_PROTOCOL *This,
                                                IN EFI_HTTP_CONFIG_DATA *HttpConfigData OPTIONAL);
// The return value only tells whether the token was queued. Success here still has to be followed
// by waiting for the event and checking Token->Status.
typedef EFI_STATUS (EFIAPI *EFI_HTTP_REQUEST)(IN EFI_HTTP_PROTOCOL *This, IN EFI_HTTP_TOKEN *Token);
/// Token NULL cancels every pending token.
typedef EFI_STATUS (EFIAPI *EFI_HTTP_CANCEL)(IN EFI_HTTP_PROTOCOL *This, IN EFI_HTTP_TOKEN *Token OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_HTTP_RESPONSE)(IN EFI_HTTP_PROTOCOL *This, IN EFI_HTTP_TOKEN *Token);
// Gives the driver a chance to move data and complete tokens, so a loop that waits for a token
// calls it on each turn.
typedef EFI_STATUS (EFIAPI *EFI_HTTP_POLL)(IN EFI_HTTP_PROTOCOL *This);

// The firmware fills this table by position: Response is the fifth pointer, at 4 * 8 = 32.
// Swapping two members would still compile wherever they are called with matching arguments.
struct EFI_HTTP_PROTOCOL {
  EFI_HTTP_GET_MODE_DATA GetModeData;
  EFI_HTTP_CONFIGURE     Configure;
  EFI_HTTP_REQUEST       Request;
  EFI_HTTP_CANCEL        Cancel;
  EFI_HTTP_RESPONSE      Response;
  EFI_HTTP_POLL          Poll;
};
static_assert(sizeof(EFI_HTTP_PROTOCOL) == 48 && offsetof(EFI_HTTP_PROTOCOL, Response) == 32, "EFI_HTTP_PROTOCOL");

#endif
