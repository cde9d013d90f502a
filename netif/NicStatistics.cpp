/** @file
  The traffic-counter lines of the NIC diagnostics: the 26 counters of
  EFI_NETWORK_STATISTICS, each in a log line of its own.
**/
#include "netif/IfConfigInternal.h"

namespace {

/// One counter line: its format and where the counter sits in the table.
struct COUNTER_LINE {
  CONST CHAR16 *Format;
  UINTN         Offset;
};

#define COUNTER_LINE_OF(Field) \
  { u"" #Field " [%d]\n", OFFSET_OF(EFI_NETWORK_STATISTICS, Field) }

/// In the order of EFI_NETWORK_STATISTICS.
constexpr COUNTER_LINE kCounterLines[] = {
  COUNTER_LINE_OF(RxTotalFrames),      COUNTER_LINE_OF(RxGoodFrames),        COUNTER_LINE_OF(RxUndersizeFrames),
  COUNTER_LINE_OF(RxOversizeFrames),   COUNTER_LINE_OF(RxDroppedFrames),     COUNTER_LINE_OF(RxUnicastFrames),
  COUNTER_LINE_OF(RxBroadcastFrames),  COUNTER_LINE_OF(RxMulticastFrames),   COUNTER_LINE_OF(RxCrcErrorFrames),
  COUNTER_LINE_OF(RxTotalBytes),       COUNTER_LINE_OF(TxTotalFrames),       COUNTER_LINE_OF(TxGoodFrames),
  COUNTER_LINE_OF(TxUndersizeFrames),  COUNTER_LINE_OF(TxOversizeFrames),    COUNTER_LINE_OF(TxDroppedFrames),
  COUNTER_LINE_OF(TxUnicastFrames),    COUNTER_LINE_OF(TxBroadcastFrames),   COUNTER_LINE_OF(TxMulticastFrames),
  COUNTER_LINE_OF(TxCrcErrorFrames),   COUNTER_LINE_OF(TxTotalBytes),        COUNTER_LINE_OF(Collisions),
  COUNTER_LINE_OF(UnsupportedProtocol), COUNTER_LINE_OF(RxDuplicatedFrames), COUNTER_LINE_OF(RxDecryptErrorFrames),
  COUNTER_LINE_OF(TxErrorFrames),      COUNTER_LINE_OF(TxRetryFrames),
};
static_assert(ARRAY_SIZE(kCounterLines) == 26, "one line per counter");
static_assert(ARRAY_SIZE(kCounterLines) * sizeof(UINT64) == sizeof(EFI_NETWORK_STATISTICS),
              "every counter has its line");

}  // namespace

/** Log every counter as the signed decimal of its low 32 bits. **/
VOID IfConfigLogStatistics(IN CONST EFI_NETWORK_STATISTICS *Statistics) {
  UINTN  Index;
  UINT64 Counter;

  for (Index = 0; Index < ARRAY_SIZE(kCounterLines); Index++) {
    Counter = *(CONST UINT64 *)((CONST UINT8 *)Statistics + kCounterLines[Index].Offset);
    DebugLog(kCounterLines[Index].Format, IfConfigLow32(Counter));
  }
}
