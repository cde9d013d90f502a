/** @file
  A channel of its own for a request beside the download (the log upload,
  the TLS audit's probes): the service binding on the interface, a child
  configured as the download's, its two token events, and their teardown.
  No line is written here; the callers report.
**/
#include "http/HttpCallState.h"
#include "http/FileDownloader.h"
#include "context/RunContext.h"
#include <Library/UefiBootServicesTableLib.h>

/** On Call->NicHandle: open the service binding, create and configure a
    child (HttpFillConfigData) and make both token events; what was set up
    stays in Call for HttpCloseOwnChannel. **/
EFI_STATUS HttpOpenOwnChannel(IN OUT HTTP_CALL_STATE *Call)
{
  EFI_STATUS Status;

  Status = gBS->OpenProtocol(Call->NicHandle, &gEfiHttpServiceBindingProtocolGuid, (VOID **)&Call->ServiceBinding,
                             gAppImageHandle, NULL, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
  if (EFI_ERROR(Status)) {
    Call->ServiceBinding = NULL;
    goto Exit;
  }
  Status = Call->ServiceBinding->CreateChild(Call->ServiceBinding, &Call->ChildHandle);
  if (EFI_ERROR(Status)) {
    Call->ChildHandle = NULL;
    goto Exit;
  }
  Status = gBS->HandleProtocol(Call->ChildHandle, &gEfiHttpProtocolGuid, (VOID **)&Call->HttpProtocol);
  if (EFI_ERROR(Status)) {
    Call->HttpProtocol = NULL;
    goto Exit;
  }
  HttpFillConfigData(Call);
  Status = Call->HttpProtocol->Configure(Call->HttpProtocol, &Call->ConfigData);
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RequestNotify, NULL, &Call->RequestToken.Event);
  }
  if (!EFI_ERROR(Status)) {
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ResponseNotify, NULL, &Call->ResponseToken.Event);
  }

Exit:
  return Status;
}

/** Take down what HttpOpenOwnChannel set up, in the download's order;
    results are ignored, so one failing step does not stop the others. **/
VOID HttpCloseOwnChannel(IN OUT HTTP_CALL_STATE *Call)
{
  if (Call->HttpProtocol != NULL) {
    Call->HttpProtocol->Configure(Call->HttpProtocol, NULL);
  }
  if (Call->ServiceBinding != NULL && Call->ChildHandle != NULL) {
    Call->ServiceBinding->DestroyChild(Call->ServiceBinding, Call->ChildHandle);
  }
  if (Call->ServiceBinding != NULL) {
    gBS->CloseProtocol(Call->NicHandle, &gEfiHttpServiceBindingProtocolGuid, gAppImageHandle, NULL);
  }
  if (Call->RequestToken.Event != NULL) {
    gBS->CloseEvent(Call->RequestToken.Event);
  }
  if (Call->ResponseToken.Event != NULL) {
    gBS->CloseEvent(Call->ResponseToken.Event);
  }
}
