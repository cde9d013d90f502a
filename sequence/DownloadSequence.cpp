/** @file
  RunDownloadSequence: one test cycle as a state machine.

  States and their transitions:
    Start           -> Download start (an interface is still up from an earlier cycle)
                    -> Build list
    Build list      -> Walk (list built) | Not found (error)
    Walk            -> Connected (an interface got an address) | Bring-up failed
    Bring-up failed -> Walk over the same list (R) | end (Esc; or no key in
                       time in an unattended image)
    Connected       -> Download start
    Download start  -> Attempt
    Attempt         -> Verify (success) | Attempt (automatic retry) | Download failed
    Download failed -> Attempt (R) | Build list (R after a driver error or HTTP
                       time-out) | end (Esc; or no key in time, unattended)
    Verify          -> end
    Not found       -> end

  Each state is a small function that does its step and returns the next
  state; everything a state needs from an earlier one is in SEQUENCE_CONTEXT.

  Every failure (a download attempt, an interface bring-up, no interface,
  the verification) writes its "Cause: " line (FailureCause.h) to the log
  after the line that reports it; each prompt shows the last one as its
  final line before the key wait - after a walk over several interfaces,
  the one that tells most (an interface with a link that got no address
  before one without a link).
**/
#include "sequence/DownloadSequence.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "context/RunContext.h"
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "output/ConsolePrint.h"
#include "output/DebugLog.h"
#include "output/LineFormat.h"
#include "output/LogAndShow.h"
#include "sequence/FailureCause.h"
#include "sequence/InterfaceList.h"
#include "sequence/VerifyFile.h"

/// Automatic download retries allowed before the operator is asked; an
/// operator retry restores the full budget.
#define AUTO_RETRY_BUDGET 5

/// Pause before an automatic retry of a failed (not range-refused) download,
/// so a briefly unreachable server gets a moment to recover.
#define AUTO_RETRY_PAUSE_US 2000000

/// Pause before the bring-up prompt, so the last interface's lines can be read.
#define BRING_UP_PROMPT_PAUSE_US 1500000

/// Operator lines are built in buffers of this many characters.
#define SEQUENCE_LINE_LENGTH 80

typedef enum {
  SEQUENCE_START,
  SEQUENCE_BUILD_LIST,
  SEQUENCE_WALK,
  SEQUENCE_BRING_UP_FAILED,
  SEQUENCE_CONNECTED,
  SEQUENCE_DOWNLOAD_START,
  SEQUENCE_ATTEMPT,
  SEQUENCE_DOWNLOAD_FAILED,
  SEQUENCE_VERIFY,
  SEQUENCE_NOT_FOUND,
  SEQUENCE_END
} SEQUENCE_STATE;

/// The state of one call of RunDownloadSequence.
typedef struct {
  NETWORK_MESSAGE_CODE   *MessageCode;
  EFI_HTTP_STATUS_CODE   *HttpStatus;
  EFI_STATUS              Status;        ///< returned at the end; each step replaces it
  INT32                   RetryBudget;   ///< automatic retries left
  BOOLEAN                 Resume;        ///< continue after gDownloadedBytes
  IFCONFIG_PRIVATE_DATA2 *ConnectedEntry;
  CHAR16                  Line[SEQUENCE_LINE_LENGTH];
  CHAR16                  HttpStatusText[SEQUENCE_LINE_LENGTH];
  CHAR16                  CauseLine[FAILURE_CAUSE_LINE_SIZE];   ///< the cause the next prompt shows
  UINTN                   CauseRank;     ///< FailureCauseRank of CauseLine's cause, within one walk
} SEQUENCE_CONTEXT;

/** "Wireless" or "Ethernet", as the operator knows the interface. **/
static CONST CHAR16 *InterfaceKind(IN CONST IFCONFIG_NIC_DATA *NicData)
{
  return NicData->IsWireless == 1 ? u"Wireless" : u"Ethernet";
}

/** The download's resume flag: continue whenever bytes are already stored. **/
static BOOLEAN ResumeWanted(VOID)
{
  return gDownloadedBytes != 0 ? TRUE : FALSE;
}

/** The facts of the setting: HOST, and the DNS servers of the interface in use. **/
static VOID AddSettingFacts(IN OUT FAILURE_FACTS *Facts)
{
  CONST IFCONFIG_NIC_DATA *NicData = IfConfigConfiguredNicData();

  Facts->HostIsName   = HostIsName(gDownloadHostName);
  Facts->OverIpv6     = UseIpv6();
  Facts->HasDnsServer = (NicData != NULL && NicData->DhcpDnsCount > 0) ? TRUE : FALSE;
}

/**
  Decide the cause of the failure Facts describe and write its line to the
  log.  The next prompt shows it, unless KeepMoreTelling and the line kept
  already tells more (another interface of the same walk).
**/
static VOID ReportCause(IN OUT SEQUENCE_CONTEXT *Context, IN CONST FAILURE_FACTS *Facts, IN BOOLEAN KeepMoreTelling)
{
  CHAR16        Line[FAILURE_CAUSE_LINE_SIZE];
  FAILURE_CAUSE Cause;

  Cause = DecideFailureCause(Facts);
  ZeroMem(Line, sizeof(Line));
  FormatFailureCause(Line, ARRAY_SIZE(Line), Cause, Facts);
  DebugLog(u"%s\n", Line);
  if (!KeepMoreTelling || FailureCauseRank(Cause) >= Context->CauseRank) {
    CopyMem(Context->CauseLine, Line, sizeof(Line));
    Context->CauseRank = FailureCauseRank(Cause);
  }
}

/** What discovery found when it looked for adapters, into the facts of a
    failure for want of an interface. **/
static VOID AddNoIpv4Findings(IN OUT FAILURE_FACTS *Facts)
{
  CONST NETWORK_ADAPTER_SURVEY *Adapters = &gNoIpv4Findings.Adapters;

  Facts->AdaptersSurveyed = gNoIpv4Findings.Taken;
  Facts->AdapterCount     = Adapters->Count;
  Facts->HasRng           = Adapters->HasRng;
  if (Adapters->Count > 0) {
    Facts->FirstAdapter = Adapters->Adapter[0];
  }
}

/** The cause of a failure that is not a download attempt's. **/
static VOID ReportStageCause(IN OUT SEQUENCE_CONTEXT *Context, IN FAILURE_STAGE Stage, IN EFI_STATUS Status)
{
  FAILURE_FACTS Facts = {};

  Facts.Stage  = Stage;
  Facts.Status = Status;
  AddSettingFacts(&Facts);
  if (Stage == FAILED_NO_INTERFACE) {
    AddNoIpv4Findings(&Facts);
  }
  ReportCause(Context, &Facts, FALSE);
}

/** The cause of one interface's failed bring-up; over IPv6 with what the
    interface showed when its wait ended. **/
static VOID ReportBringUpCause(IN OUT SEQUENCE_CONTEXT *Context, IN CONST IFCONFIG_NIC_DATA *NicData)
{
  FAILURE_FACTS Facts = {};

  Facts.Stage    = FAILED_BRING_UP;
  Facts.Status   = Context->Status;
  Facts.Ip6Fault = NicData->Ip6Fault;
  AddSettingFacts(&Facts);
  ReportCause(Context, &Facts, TRUE);
}

/**
  The facts of the download attempt that just failed; where its cause
  depends on whether HOST's name resolves, our own look-up of the name
  (its log lines come before the failure's).
**/
static VOID GatherAttemptFacts(OUT FAILURE_FACTS *Facts)
{
  CHAR16 Name[HTTP_HOST_MAX_LENGTH + 1];

  ZeroMem(Facts, sizeof(*Facts));
  Facts->Stage   = FAILED_DOWNLOAD;
  Facts->Attempt = gLastAttempt;
  AddSettingFacts(Facts);
  if (FailureNeedsNameLookup(Facts)) {
    FailureHostName(Name, ARRAY_SIZE(Name));
    Facts->NameLookup = IfConfigLookUpName(IfConfigConfiguredNicData(), Name);
  }
}

/** Show the cause of the last failure, the last line before a prompt's key wait. **/
static VOID ShowCause(IN CONST SEQUENCE_CONTEXT *Context)
{
  ConsolePrint(u"%s\n", Context->CauseLine);
}

/** Start: check the arguments, set up the call, reuse an interface still up. **/
static SEQUENCE_STATE StartCycle(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next = SEQUENCE_BUILD_LIST;

  if (Context->MessageCode == NULL || Context->HttpStatus == NULL) {
    Context->Status = EFI_INVALID_PARAMETER;
    Next            = SEQUENCE_END;
  } else {
    ConsolePrint(u"Start downloading.\n");
    Context->RetryBudget = AUTO_RETRY_BUDGET;
    Context->Status      = EFI_OUT_OF_RESOURCES;
    Context->Resume      = FALSE;
    if (gNicConfigured) {
      LogAndShow(u"RunDownloadSequence(): NIC has already been configured\n");
      Next = SEQUENCE_DOWNLOAD_START;
    }
  }
  return Next;
}

/** Build list: a new interface list by discovery. **/
static SEQUENCE_STATE BuildList(IN OUT SEQUENCE_CONTEXT *Context)
{
  Context->Status = GetNetworkInterface();
  return EFI_ERROR(Context->Status) ? SEQUENCE_NOT_FOUND : SEQUENCE_WALK;
}

/**
  Show and log why one interface did not come up, and record its message
  code.  The name is read afresh: the bring-up may have replaced the IfInfo
  buffer (it grows with the DHCP routes) or lost it, so a name taken before
  the bring-up must not be used here.  A lost IfInfo gives NULL, which
  "%ls" shows as "<null string>".
**/
static VOID ReportBringUpFailure(IN OUT SEQUENCE_CONTEXT *Context, IN CONST IFCONFIG_NIC_DATA *NicData)
{
  CONST CHAR16 *Kind   = InterfaceKind(NicData);
  CONST CHAR16 *Name   = IfConfigInterfaceName(NicData);
  INT32         Status = (INT32)Context->Status;

  ZeroMem(Context->Line, sizeof(Context->Line));
  if (Context->Status == EFI_TIMEOUT) {
    FormatLine(Context->Line, ARRAY_SIZE(Context->Line),
               UseIpv6() ? u"%ls [%ls]: Getting IPv6 address timedout [%d]"
                         : u"%ls [%ls]: Getting IP address from DHCP timedout [%d]",
               Kind, Name, Status);
    ConsolePrint(u"%s\n", Context->Line);
    *Context->MessageCode = NETWORK_DEVICES_NOT_FOUND;
    DebugLog(UseIpv6() ? u"RunDownloadSequence(): ERROR: [%ls] IPv6 address timout [%d]\n"
                       : u"RunDownloadSequence(): ERROR: [%ls] DHCP timout [%d]\n",
             Name, Status);
  } else if (Context->Status == EFI_NO_MEDIA) {
    FormatLine(Context->Line, ARRAY_SIZE(Context->Line), u"%ls [%ls]: No network connection [%d]", Kind, Name,
               Status);
    ConsolePrint(u"%s\n", Context->Line);
    *Context->MessageCode = NETWORK_TIMEOUT_ERROR;
    DebugLog(u"RunDownloadSequence(): ERROR: [%ls] Media check no connection [%d]\n", Name, Status);
  } else {
    FormatLine(Context->Line, ARRAY_SIZE(Context->Line),
               UseIpv6() ? u"%ls [%ls]: Something went wrong when getting IPv6 address [%d]"
                         : u"%ls [%ls]: Something went wrong when getting IP from DHCP [%d]",
               Kind, Name, Status);
    ConsolePrint(u"%s\n", Context->Line);
    *Context->MessageCode = NETWORK_UNKNOWN_ERROR;
    DebugLog(UseIpv6() ? u"RunDownloadSequence(): ERROR: [%ls] IPv6 error [%d]\n"
                       : u"RunDownloadSequence(): ERROR: [%ls] DHCP error [%d]\n",
             Name, Status);
  }
  ReportBringUpCause(Context, NicData);
}

/** Walk: bring the interfaces up in list order until one holds an address. **/
static SEQUENCE_STATE WalkInterfaces(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next  = SEQUENCE_BRING_UP_FAILED;
  BOOLEAN        Tried = FALSE;

  *Context->MessageCode = NETWORK_GENERIC_ERROR;
  ZeroMem(Context->Line, sizeof(Context->Line));
  // Each walk's prompt shows the cause that tells most of this walk.
  Context->CauseRank = 0;

  if (PrivateIfConfig != NULL) {
    for (LIST_ENTRY *Link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, Link);
         Link = GetNextNode(&PrivateIfConfig->Link, Link)) {
      IFCONFIG_PRIVATE_DATA2 *Entry = BASE_CR(Link, IFCONFIG_PRIVATE_DATA2, Link);
      if (Entry->NicData == NULL) {
        continue;
      }
      Tried = TRUE;
      LogAndShow(u"RunDownloadSequence(): Found network device [%ls]\n", IfConfigInterfaceName(Entry->NicData));
      Context->Status = IfConfigBringUp(Entry->NicData);
      ZeroMem(Context->Line, sizeof(Context->Line));
      if (!EFI_ERROR(Context->Status)) {
        Context->ConnectedEntry = Entry;
        Next                    = SEQUENCE_CONNECTED;
        break;
      }
      ReportBringUpFailure(Context, Entry->NicData);
    }
  }

  // A list without any interface record tried nothing, and its successful
  // build status must not reach the caller: an Esc at the prompt would then
  // count as a passed cycle.
  if (!Tried) {
    DebugLog(u"RunDownloadSequence(): ERROR: No interface record in the list\n");
    Context->Status = EFI_NOT_FOUND;
    ReportStageCause(Context, FAILED_NO_INTERFACE, Context->Status);
  }
  return Next;
}

/** Bring-up failed: ask the operator; R resets the interfaces and walks the same list again. **/
static SEQUENCE_STATE BringUpFailed(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next = SEQUENCE_WALK;

  gBS->Stall(BRING_UP_PROMPT_PAUSE_US);
  EmptyKeyBuffer();
  ConsolePrint(u"%s\n", u"Failed to initialize network device.");
  ConsolePrint(u"%s\n", u"Please check your network connection and setting.");
  ConsolePrint(u"%s\n", u"Press [R] to retry, [Esc] to abort.");
  ShowCause(Context);
  if (WaitForRetryKey()) {
    PrivateIfConfigResetAll();
  } else {
    if (RetryPromptWentUnanswered()) {
      // The reset R would have made; the next cycle walks anew after it.
      PrivateIfConfigResetAll();
    }
    *Context->MessageCode = MessageCodeWithoutRetry(*Context->MessageCode);
    Next                  = SEQUENCE_END;
  }
  return Next;
}

/** Connected: report the interface that came up and mark it for the transfer. **/
static SEQUENCE_STATE Connected(IN OUT SEQUENCE_CONTEXT *Context)
{
  IFCONFIG_PRIVATE_DATA2 *Entry   = Context->ConnectedEntry;
  IFCONFIG_NIC_DATA      *NicData = Entry->NicData;

  ZeroMem(Context->Line, sizeof(Context->Line));
  FormatLine(Context->Line, ARRAY_SIZE(Context->Line), u"%ls [%ls] Connection success\n", InterfaceKind(NicData),
             IfConfigInterfaceName(NicData));
  ConsolePrint(u"%s\n", Context->Line);
  DebugLog(u"RunDownloadSequence(): [%ls] SUCCESS Initialize. Handle[%x]\n", IfConfigInterfaceName(NicData),
           (UINT32)(UINTN)NicData->NicHandle);
  Entry->Configured = TRUE;
  return SEQUENCE_DOWNLOAD_START;
}

/** Download start: resume what an earlier attempt stored, count requests afresh. **/
static SEQUENCE_STATE DownloadStart(IN OUT SEQUENCE_CONTEXT *Context)
{
  Context->Resume = ResumeWanted();
  gRequestCount   = 0;
  return SEQUENCE_ATTEMPT;
}

/** After a failed attempt: retry on its own while the budget lasts, else ask. **/
static SEQUENCE_STATE NextAfterFailedAttempt(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE       Next = SEQUENCE_ATTEMPT;
  NETWORK_MESSAGE_CODE Code = *Context->MessageCode;

  if (Code == NETWORK_HTTP_RANGE_ERROR && Context->RetryBudget > 0) {
    // The server refused the resume point: start over from byte 0 at once.
    LogAndShow(u"RunDownloadSequence(): NETWORK_HTTP_RANGE_ERROR auto-retry %d remaining\n", Context->RetryBudget);
    Context->RetryBudget--;
    Context->Resume = FALSE;
  } else if (Code == NETWORK_HTTP_RANGE_ERROR || Code == NETWORK_USER_CANCELED) {
    // The operator's own F6 is never retried behind the operator's back.
    Next = SEQUENCE_DOWNLOAD_FAILED;
  } else if (Context->RetryBudget > 0) {
    LogAndShow(u"RunDownloadSequence(): EFI_ERROR auto-retry %d remaining\n", Context->RetryBudget);
    Context->Resume = ResumeWanted();
    Context->RetryBudget--;
    gBS->Stall(AUTO_RETRY_PAUSE_US);
  } else {
    Next = SEQUENCE_DOWNLOAD_FAILED;
  }
  return Next;
}

/** Attempt: one download over the configured interface. **/
static SEQUENCE_STATE Attempt(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next = SEQUENCE_VERIFY;

  FAILURE_FACTS  Facts;

  Context->Status = FileDownloader(Context->Resume, Context->MessageCode, Context->HttpStatus);
  if (EFI_ERROR(Context->Status)) {
    GatherAttemptFacts(&Facts);
    DebugLog(u"RunDownloadSequence(): ERROR: HTTP Download Failed\n");
    ReportCause(Context, &Facts, FALSE);
    Next = NextAfterFailedAttempt(Context);
  }
  return Next;
}

/** Show the last HTTP status and the download prompt. **/
static VOID ShowDownloadPrompt(IN OUT SEQUENCE_CONTEXT *Context)
{
  ZeroMem(Context->HttpStatusText, sizeof(Context->HttpStatusText));
  StrnCpyS(Context->HttpStatusText, ARRAY_SIZE(Context->HttpStatusText), HttpStatusToText(*Context->HttpStatus),
           ARRAY_SIZE(Context->HttpStatusText) - 1);
  ConsolePrint(u"%s\n", Context->HttpStatusText);
  ConsolePrint(u"%s\n", u"Download canceled or failed, please check your network connection.");
  ConsolePrint(u"%s\n", u"If not recoverable, please restart your PC");
  ConsolePrint(u"%s\n", u"Press [R] to retry, [Esc] to abort.");
}

/** TRUE when the failure points at the interface or its driver, not the transfer. **/
static BOOLEAN InterfaceSuspect(IN NETWORK_MESSAGE_CODE Code)
{
  return Code == NETWORK_DRIVER_ERROR || Code == NETWORK_HTTP_TIMEOUT;
}

/** The operator chose R: a full budget, and a new bring-up when the interface is suspect. **/
static SEQUENCE_STATE RetryAfterPrompt(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next = SEQUENCE_ATTEMPT;

  Context->RetryBudget = AUTO_RETRY_BUDGET;
  if (InterfaceSuspect(*Context->MessageCode)) {
    // The interface or its driver failed, not the transfer: reset the
    // interfaces and bring one up from a new list.
    PrivateIfConfigResetAll();
    Context->Status = EFI_OUT_OF_RESOURCES;
    Next            = SEQUENCE_BUILD_LIST;
  } else {
    // Resume exactly when bytes are stored: a refused range has dropped them.
    Context->Resume = ResumeWanted();
  }
  return Next;
}

/** Download failed: the retries are spent (or the operator cancelled); ask. **/
static SEQUENCE_STATE DownloadFailed(IN OUT SEQUENCE_CONTEXT *Context)
{
  SEQUENCE_STATE Next = SEQUENCE_END;

  EmptyKeyBuffer();
  ShowDownloadPrompt(Context);
  ShowCause(Context);
  if (WaitForRetryKey()) {
    Next = RetryAfterPrompt(Context);
  } else {
    if (RetryPromptWentUnanswered() && InterfaceSuspect(*Context->MessageCode)) {
      // The reset and the new bring-up R would have made: the next cycle
      // must not reuse the interface that failed.
      PrivateIfConfigResetAll();
      IfConfigForgetBringUp();
    }
    *Context->MessageCode = MessageCodeWithoutRetry(*Context->MessageCode);
  }
  return Next;
}

/** Release the received file: the next cycle downloads into a new buffer. **/
static VOID ReleaseContentBuffer(VOID)
{
  if (gContentBuffer != NULL) {
    FreePool(gContentBuffer);
  }
  gContentBuffer = NULL;
  gContentCursor = NULL;
}

/** Verify: compare the file's digest with the expected one; the cycle ends either way. **/
static SEQUENCE_STATE Verify(IN OUT SEQUENCE_CONTEXT *Context)
{
  Context->Status = VerifyFile(gContentBuffer, gContentLength);
  if (!EFI_ERROR(Context->Status)) {
    LogAndShow(u"RunDownloadSequence(): File Verification SUCCESS\n");
  } else {
    LogAndShow(u"RunDownloadSequence(): ERROR: File Verification Failed\n");
    ReportStageCause(Context, FAILED_VERIFY, Context->Status);
    *Context->MessageCode = NETWORK_GENERIC_ERROR;
  }
  ReleaseContentBuffer();
  return SEQUENCE_END;
}

/** Not found: no interface list; the cycle ends without a prompt, its
    cause on the screen under the operator's line. **/
static SEQUENCE_STATE NotFound(IN OUT SEQUENCE_CONTEXT *Context)
{
  DebugLog(u"RunDownloadSequence(): Network device not found\n");
  ReportStageCause(Context, FAILED_NO_INTERFACE, Context->Status);
  ConsolePrint(u"Network device not found. Please check your PC setting\n");
  ShowCause(Context);
  *Context->MessageCode = NETWORK_DEVICE_ERROR;
  return SEQUENCE_END;
}

EFI_STATUS RunDownloadSequence(OUT NETWORK_MESSAGE_CODE *MessageCode, IN OUT EFI_HTTP_STATUS_CODE *HttpStatus)
{
  SEQUENCE_CONTEXT Context = {};
  SEQUENCE_STATE   State   = SEQUENCE_START;

  Context.MessageCode = MessageCode;
  Context.HttpStatus  = HttpStatus;
  Context.Status      = EFI_OUT_OF_RESOURCES;

  while (State != SEQUENCE_END) {
    switch (State) {
      case SEQUENCE_START:           State = StartCycle(&Context);     break;
      case SEQUENCE_BUILD_LIST:      State = BuildList(&Context);      break;
      case SEQUENCE_WALK:            State = WalkInterfaces(&Context); break;
      case SEQUENCE_BRING_UP_FAILED: State = BringUpFailed(&Context);  break;
      case SEQUENCE_CONNECTED:       State = Connected(&Context);      break;
      case SEQUENCE_DOWNLOAD_START:  State = DownloadStart(&Context);  break;
      case SEQUENCE_ATTEMPT:         State = Attempt(&Context);        break;
      case SEQUENCE_DOWNLOAD_FAILED: State = DownloadFailed(&Context); break;
      case SEQUENCE_VERIFY:          State = Verify(&Context);         break;
      case SEQUENCE_NOT_FOUND:       State = NotFound(&Context);       break;
      case SEQUENCE_END:             break;
    }
  }
  return Context.Status;
}
