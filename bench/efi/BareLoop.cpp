/** @file
  The ceiling of a download: the least a program can do to fetch a file
  through the firmware's EFI_HTTP_PROTOCOL.  CreateChild, Configure, one GET
  Request, then Response calls into a 1 MiB buffer until Content-Length
  bytes have come, nothing else per byte: no copy, no digest, no progress
  line, no log.

      BareLoop.efi URL        (from the shell; the URL is its last word)

  A URL whose host is a bracketed IPv6 literal ("https://[fd77:9::1]/...")
  brings the interface up over IPv6 first (BareIp6.cpp) and configures the
  child with the IPv6 access point.

  It prints "bench: bare loop request" before the Request and "bench: bare
  loop done ..." after the last byte (with the byte count and the body bytes
  per Response call), which ConsoleStamps times.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Http.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ServiceBinding.h>

#include "app/UefiMain.h"
#include "bench/efi/BareIp6.h"
#include "output/StatusText.h"

namespace {

constexpr UINTN  kBodyBufferSize = 1024 * 1024;
constexpr UINT32 kTimeOutMillisec = 10000;
constexpr UINTN  kMaxHostLength = 64;

/// What the loop saw, for its last line.
struct BODY_COUNTS {
  UINT64 Bytes;
  UINT64 ContentLength;
  UINT64 Calls;
  UINT64 MinPerCall;
  UINT64 MaxPerCall;
};

/// One HTTP child and its token, set up and torn down together.
struct BARE_CHANNEL {
  EFI_SERVICE_BINDING_PROTOCOL *Binding;
  EFI_HANDLE                    Child;
  EFI_HTTP_PROTOCOL            *Http;
  EFI_EVENT                     Event;
  volatile BOOLEAN              Done;
  EFI_HTTP_TOKEN                Token;
  EFI_HTTP_MESSAGE              Message;
};

VOID EFIAPI MarkDone(IN EFI_EVENT Event, IN VOID *Context)
{
  *(volatile BOOLEAN *)Context = TRUE;
}

/** The last space-separated word of the shell's command line, or NULL. **/
CONST CHAR16 *UrlFromCommandLine(IN EFI_HANDLE ImageHandle)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded;
  CONST CHAR16              *Url = NULL;

  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) ||
      Loaded->LoadOptions == NULL) {
    goto Exit;
  }
  for (CONST CHAR16 *Char = (CONST CHAR16 *)Loaded->LoadOptions; *Char != 0; Char++) {
    if (*Char != u' ' && (Char == Loaded->LoadOptions || Char[-1] == u' ')) {
      Url = Char;
    }
  }

Exit:
  return Url;
}

/** The host part of Url ("https://HOST/...") as ASCII, for the Host header. **/
VOID HostOfUrl(IN CONST CHAR16 *Url, OUT CHAR8 *Host)
{
  CONST CHAR16 *Start = Url;
  UINTN         Length = 0;

  for (CONST CHAR16 *Char = Url; *Char != 0; Char++) {
    if (Char[0] == u'/' && Char[1] == u'/') {
      Start = Char + 2;
      break;
    }
  }
  while (Start[Length] != 0 && Start[Length] != u'/' && Start[Length] != u' ' && Length < kMaxHostLength - 1) {
    Host[Length] = (CHAR8)Start[Length];
    Length++;
  }
  Host[Length] = 0;
}

/** TRUE when the URL's host is a bracketed IPv6 literal. **/
BOOLEAN UrlIsIpv6(IN CONST CHAR8 *Host)
{
  return Host[0] == '[' ? TRUE : FALSE;
}

/** Hand the token to Call (Request or Response) and poll until it is done. **/
EFI_STATUS RunToken(IN BARE_CHANNEL *Channel, IN EFI_HTTP_REQUEST Call)
{
  Channel->Done = FALSE;
  Channel->Token.Status = EFI_NOT_READY;
  EFI_STATUS Status = Call(Channel->Http, &Channel->Token);
  while (!EFI_ERROR(Status) && !Channel->Done) {
    Channel->Http->Poll(Channel->Http);
  }
  return EFI_ERROR(Status) ? Status : Channel->Token.Status;
}

/** CreateChild, the protocol, Configure (default address of the family), the token's event. **/
EFI_STATUS OpenChannel(OUT BARE_CHANNEL *Channel, IN BOOLEAN Ipv6)
{
  EFI_HTTPv4_ACCESS_POINT AccessPoint = { TRUE, {}, {}, 0 };
  EFI_HTTPv6_ACCESS_POINT AccessPoint6 = {};   // unspecified: the firmware picks its source address
  EFI_HTTP_CONFIG_DATA    Config = {};
  EFI_STATUS              Status;

  Status = gBS->LocateProtocol(&gEfiHttpServiceBindingProtocolGuid, NULL, (VOID **)&Channel->Binding);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = Channel->Binding->CreateChild(Channel->Binding, &Channel->Child);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = gBS->HandleProtocol(Channel->Child, &gEfiHttpProtocolGuid, (VOID **)&Channel->Http);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Config.HttpVersion = HttpVersion11;
  Config.TimeOutMillisec = kTimeOutMillisec;
  Config.LocalAddressIsIPv6 = Ipv6;
  if (Ipv6) {
    Config.AccessPoint.IPv6Node = &AccessPoint6;
  } else {
    Config.AccessPoint.IPv4Node = &AccessPoint;
  }
  Status = Channel->Http->Configure(Channel->Http, &Config);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, MarkDone, (VOID *)&Channel->Done, &Channel->Event);
  Channel->Token.Event = Channel->Event;
  Channel->Token.Message = &Channel->Message;

Exit:
  return Status;
}

VOID CloseChannel(IN BARE_CHANNEL *Channel)
{
  if (Channel->Event != NULL) {
    gBS->CloseEvent(Channel->Event);
  }
  if (Channel->Http != NULL) {
    Channel->Http->Configure(Channel->Http, NULL);
  }
  if (Channel->Child != NULL) {
    Channel->Binding->DestroyChild(Channel->Binding, Channel->Child);
  }
}

/** Content-Length from the response headers, 0 when absent. **/
UINT64 ContentLengthOf(IN CONST EFI_HTTP_MESSAGE *Message)
{
  UINTN Length = 0;

  for (UINTN Index = 0; Index < Message->HeaderCount; Index++) {
    if (AsciiStriCmp(Message->Headers[Index].FieldName, "Content-Length") == 0) {
      AsciiStrDecimalToUintnS(Message->Headers[Index].FieldValue, NULL, &Length);
    }
  }
  return Length;
}

VOID CountCall(IN OUT BODY_COUNTS *Counts, IN UINT64 Bytes)
{
  Counts->Bytes += Bytes;
  Counts->Calls++;
  Counts->MinPerCall = (Counts->Calls == 1 || Bytes < Counts->MinPerCall) ? Bytes : Counts->MinPerCall;
  Counts->MaxPerCall = Bytes > Counts->MaxPerCall ? Bytes : Counts->MaxPerCall;
}

/** The GET and the Response calls until Content-Length bytes have come. **/
EFI_STATUS FetchBody(IN BARE_CHANNEL *Channel, IN CONST CHAR16 *Url, IN VOID *Buffer, OUT BODY_COUNTS *Counts)
{
  CHAR8                  Host[kMaxHostLength];
  EFI_HTTP_HEADER        HostHeader = { (CHAR8 *)"Host", Host };
  EFI_HTTP_REQUEST_DATA  Request = { HttpMethodGet, (CHAR16 *)Url };
  EFI_HTTP_RESPONSE_DATA Response = {};
  EFI_STATUS             Status;

  HostOfUrl(Url, Host);
  Channel->Message = { { .Request = &Request }, 1, &HostHeader, 0, NULL };
  Print(u"bench: bare loop request\n");
  Status = RunToken(Channel, Channel->Http->Request);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Channel->Message = { { .Response = &Response }, 0, NULL, kBodyBufferSize, Buffer };
  Status = RunToken(Channel, Channel->Http->Response);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Counts->ContentLength = ContentLengthOf(&Channel->Message);
  if (Channel->Message.Headers != NULL) {
    FreePool(Channel->Message.Headers);
  }
  CountCall(Counts, Channel->Message.BodyLength);
  while (Counts->Bytes < Counts->ContentLength) {
    Channel->Message = { { .Response = NULL }, 0, NULL, kBodyBufferSize, Buffer };
    Status = RunToken(Channel, Channel->Http->Response);
    if (EFI_ERROR(Status)) {
      goto Exit;
    }
    CountCall(Counts, Channel->Message.BodyLength);
  }

Exit:
  return Status;
}

}  // namespace

/** Download the URL once and print the counts. **/
EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  BARE_CHANNEL  Channel = {};
  BODY_COUNTS   Counts = {};
  CONST CHAR16 *Url = UrlFromCommandLine(ImageHandle);
  VOID         *Buffer = AllocatePool(kBodyBufferSize);
  EFI_STATUS    Status = EFI_OUT_OF_RESOURCES;
  CHAR8         Host[kMaxHostLength];
  BOOLEAN       Ipv6;

  if (Url == NULL || Buffer == NULL) {
    Print(u"bench: bare loop needs a URL and 1 MiB of pool\n");
    goto Exit;
  }
  HostOfUrl(Url, Host);
  Ipv6 = UrlIsIpv6(Host);
  Status = Ipv6 ? BareIp6BringUp() : EFI_SUCCESS;
  if (!EFI_ERROR(Status)) {
    Status = OpenChannel(&Channel, Ipv6);
  }
  if (!EFI_ERROR(Status)) {
    Status = FetchBody(&Channel, Url, Buffer, &Counts);
  }
  if (EFI_ERROR(Status)) {
    Print(u"bench: bare loop failed: %s after %lu bytes\n", StatusToName(Status), Counts.Bytes);
    goto Exit;
  }
  Print(u"bench: bare loop done: %lu bytes in %lu Response calls, %lu to %lu bytes per call\n", Counts.Bytes,
        Counts.Calls, Counts.MinPerCall, Counts.MaxPerCall);

Exit:
  CloseChannel(&Channel);
  if (Buffer != NULL) {
    FreePool(Buffer);
  }
  return Status;
}
