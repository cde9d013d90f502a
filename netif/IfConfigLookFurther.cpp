/** @file
  IfConfigLookFurther: what discovery does when the firmware offers IPv4 on
  no interface.  It tells three situations apart for the cause line: no
  adapter at all; adapters without an IPv4 stack (switched off in setup);
  and no random-number source, without which newer network stacks do not
  start.  Each adapter's controller is connected once, recursively: a PC
  set to fast boot leaves its adapters unconnected, and the IPv4 stack
  then appears only now.
**/
#include "netif/IfConfigInternal.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

/** Log and show the adapters and the RNG answer of Survey. **/
VOID ReportSurvey(IN CONST NETWORK_ADAPTER_SURVEY *Survey) {
  CHAR16 Mac[NETWORK_MAC_TEXT_SIZE];

  LogAndShow(u"IfConfigGetInterfaceInfo2(): Network adapters (Simple Network) [%d]\n", IfConfigLow32(Survey->Count));
  for (UINTN Index = 0; Index < Survey->Count && Index < NETWORK_ADAPTER_MAX; Index++) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): Adapter [%d] MAC [%s] has no IPv4\n", IfConfigLow32(Index),
               FormatAdapterMac(Mac, ARRAY_SIZE(Mac), &Survey->Adapter[Index]));
  }
  LogAndShow(u"IfConfigGetInterfaceInfo2(): Random-number source (EFI_RNG_PROTOCOL) [%s]\n",
             Survey->HasRng ? u"found" : u"not found");
}

/** Connect every kept adapter's controller with all its children; the
    result of each is only logged, since a driver may start on a child even
    when none starts on the adapter itself. **/
VOID ConnectAdapters(IN CONST NETWORK_ADAPTER_SURVEY *Survey) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  for (UINTN Index = 0; Index < Survey->Count && Index < NETWORK_ADAPTER_MAX; Index++) {
    Status = gBS->ConnectController(Survey->Adapter[Index].Handle, NULL, NULL, TRUE);
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ConnectController() adapter [%d] with status [%d] %s\n",
               IfConfigLow32(Index), IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  }
}

}  // namespace

BOOLEAN IfConfigLookFurther(OUT NETWORK_ADAPTER_SURVEY *Survey, OUT BOOLEAN *SurveyTaken) {
  CHAR16     StatusText[IFCONFIG_STATUS_TEXT_LENGTH];
  EFI_STATUS Status;

  Status       = SurveyNetworkAdapters(Survey);
  *SurveyTaken = !EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    LogAndShow(u"IfConfigGetInterfaceInfo2(): ERROR: LocateHandleBuffer() Simple Network failed with status [%d] %s\n",
               IfConfigLow32(Status), IfConfigStatusText(StatusText, Status));
  } else {
    ReportSurvey(Survey);
    ConnectAdapters(Survey);
  }
  return (*SurveyTaken && Survey->Count > 0) ? TRUE : FALSE;
}
