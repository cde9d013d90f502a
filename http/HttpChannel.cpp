/** @file
  The HTTP channel of one attempt: the interface to use, the service binding
  opened on it, a child of our own, its HTTP protocol configured for
  HTTP/1.1, and the receive buffer every response is read into.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "context/RunContext.h"
#include "netif/IfConfig.h"
#include "output/ConsolePrint.h"
#include "output/LogAndShow.h"
#include "output/DebugLog.h"
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

/**
  Walk the whole interface list and take the handle of the last entry
  marked Configured: the sequence marks the entry it brought up last.
**/
static EFI_HANDLE FindConfiguredNicHandle(VOID)
{
  EFI_HANDLE  NicHandle = NULL;
  LIST_ENTRY *Link;

  if (PrivateIfConfig == NULL) {
    goto Exit;
  }
  for (Link = PrivateIfConfig->Link.ForwardLink; Link != &PrivateIfConfig->Link; Link = Link->ForwardLink) {
    IFCONFIG_PRIVATE_DATA2 *Entry = BASE_CR(Link, IFCONFIG_PRIVATE_DATA2, Link);
    if (Entry->Configured == FALSE) {
      continue;
    }
    NicHandle = (Entry->NicData != NULL) ? Entry->NicData->NicHandle : NULL;
    DebugLog(u"FileDownloader(): Got Handle[%x] \n", NicHandle);
  }

Exit:
  return NicHandle;
}

/** Open the HTTP service binding on the chosen interface. **/
static EFI_STATUS OpenServiceBinding(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  ConsolePrint(u"FileDownloader(): Call gBS->OpenProtocol w/ &gEfiHttpServiceBindingProtocolGuid\n");
  Status = gBS->OpenProtocol(Call->NicHandle, &gEfiHttpServiceBindingProtocolGuid, (VOID **)&Call->ServiceBinding,
                             gAppImageHandle, NULL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  if (EFI_ERROR(Status)) {
    Call->ServiceBinding = NULL;
    HttpReportStatusBoth(Call, u"FileDownloader(): ERROR: No Service Binding Protocol Found via OpenProtocol %d %s\n",
                         Status);
    *Call->MessageCode = NETWORK_DRIVER_ERROR;
  } else {
    ConsolePrint(u"FileDownloader(): SUCCESS: Call gBS->OpenProtocol %x\n", Call->ServiceBinding);
    Status = EFI_SUCCESS;
  }
  return Status;
}

/** Create the HTTP child of this attempt and get its HTTP protocol. **/
static EFI_STATUS CreateHttpChild(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  ConsolePrint(u"FileDownloader(): Call ServiceBinding->CreateChild\n");
  Status = Call->ServiceBinding->CreateChild(Call->ServiceBinding, &Call->ChildHandle);
  if (EFI_ERROR(Status)) {
    Call->ChildHandle = NULL;
    HttpReportStatusBoth(Call,
                         u"FileDownloader(): ERROR: EFI_HTTP_SERVICE_BINDING_PROTOCOL CreateChild Failed %d %s\n",
                         Status);
    *Call->MessageCode = NETWORK_DRIVER_ERROR;
    goto Exit;
  }
  ConsolePrint(u"FileDownloader(): SUCCESS: Call ServiceBinding->CreateChild %x\n", Call->ChildHandle);

  ConsolePrint(u"FileDownloader(): Call gBS->HandleProtocol w/ gEfiHttpProtocolGuid\n");
  Status = gBS->HandleProtocol(Call->ChildHandle, &gEfiHttpProtocolGuid, (VOID **)&Call->HttpProtocol);
  if (EFI_ERROR(Status)) {
    Call->HttpProtocol = NULL;
    HttpReportStatusBoth(Call, u"FileDownloader(): ERROR: Failed to Get EFI_HTTP_PROTOCOL_GUID handle (child) %d %s\n",
                         Status);
    *Call->MessageCode = NETWORK_DRIVER_ERROR;
    goto Exit;
  }
  ConsolePrint(u"FileDownloader(): SUCCESS: Call gBS->HandleProtocol %x\n", Call->HttpProtocol);
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

/** The configuration of every child: HTTP/1.1, 5 s driver time-out, the
    interface's own address (its DHCP one, or over IPv6 the unspecified
    address, for which the firmware picks the address that reaches the
    server) and an automatic port. **/
VOID HttpFillConfigData(IN OUT HTTP_CALL_STATE *Call)
{
  Call->Ipv4Node.UseDefaultAddress      = TRUE;
  Call->ConfigData.HttpVersion          = HttpVersion11;
  Call->ConfigData.TimeOutMillisec      = HTTP_DRIVER_TIMEOUT_MS;
  Call->ConfigData.LocalAddressIsIPv6   = FALSE;
  Call->ConfigData.AccessPoint.IPv4Node = &Call->Ipv4Node;
  if (UseIpv6()) {
    ZeroMem(&Call->Ipv6Node, sizeof(Call->Ipv6Node));
    Call->ConfigData.LocalAddressIsIPv6   = TRUE;
    Call->ConfigData.AccessPoint.IPv6Node = &Call->Ipv6Node;
  }
}

/** Configure the child with HttpFillConfigData's configuration. **/
static EFI_STATUS ConfigureHttpChild(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  HttpFillConfigData(Call);
  Status = Call->HttpProtocol->Configure(Call->HttpProtocol, &Call->ConfigData);
  if (EFI_ERROR(Status)) {
    HttpReportStatusBoth(Call, u"FileDownloader(): ERROR: HTTP Configure Failed %d %s\n", Status);
    *Call->MessageCode = NETWORK_HTTP_ERROR;
  } else {
    ConsolePrint(u"FileDownloader(): SUCCESS: Call HttpProtocol->Configure\n");
    Status = EFI_SUCCESS;
  }
  return Status;
}

/** Allocate the zero-filled buffer every response is received into. **/
static EFI_STATUS AllocateReceiveBuffer(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status = EFI_SUCCESS;

  Call->ReceiveBuffer = (UINT8 *)AllocateZeroPool(HTTP_RECEIVE_BUFFER_SIZE);
  if (Call->ReceiveBuffer == NULL) {
    LogAndShow(u"FileDownloader(): ERROR: AllocateZeroPool failed, No Resources\n");
    *Call->MessageCode            = NETWORK_GENERIC_ERROR;
    gLastAttempt.FailedAllocation = HTTP_ALLOCATION_RECEIVE_BUFFER;
    Status             = EFI_OUT_OF_RESOURCES;
  } else {
    ConsolePrint(u"FileDownloader(): SUCCESS: Call AllocateZeroPool\n");
  }
  return Status;
}

/**
  Set up the channel of this attempt, step by step; the first failing step
  names the status.  What was set up stays in Call for the common end.
**/
EFI_STATUS HttpOpenChannel(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Call->NicHandle = FindConfiguredNicHandle();
  if (Call->NicHandle == NULL) {
    DebugLog(u"FileDownloader(): ERROR: NicHandle is NULL\n");
    *Call->MessageCode = NETWORK_DRIVER_ERROR;
    Status             = EFI_NOT_FOUND;
  } else {
    Status = OpenServiceBinding(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = CreateHttpChild(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = ConfigureHttpChild(Call);
  }
  if (!EFI_ERROR(Status)) {
    Status = AllocateReceiveBuffer(Call);
  }
  return Status;
}
