/** @file
  ReadGuestClock and WriteStampLine: see GuestClock.h.
**/
#include "bench/efi/GuestClock.h"

namespace {

/// QEMU's ISA debug console, as OVMF builds use it.
constexpr UINT16 kDebugPort = 0x402;
constexpr UINTN  kMaxTextLength = 96;

VOID WriteDebugByte(IN UINT8 Byte)
{
  // Port 0x402 exceeds the 8-bit immediate form of outb, so the compiler has to pass it in DX.
  __asm__ __volatile__("outb %0, %1" : : "a"(Byte), "Nd"(kDebugPort));
}

VOID WriteDecimal(IN UINT64 Value)
{
  CHAR8 Digits[21];
  UINTN Count = 0;

  // Digits come out lowest first, so 120 is stored as 0, 2, 1 and sent backwards; testing after
  // the division lets zero still print one digit.
  do {
    Digits[Count++] = (CHAR8)('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    WriteDebugByte((UINT8)Digits[--Count]);
  }
}

}  // namespace

UINT64 ReadGuestClock(VOID)
{
  UINT32 Low;
  UINT32 High;

  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

VOID WriteStampLine(IN UINT64 Ticks, IN CONST CHAR16 *Text)
{
  WriteDecimal(Ticks);
  WriteDebugByte(' ');
  // Skipped line breaks count towards the limit too; dropping them keeps each stamp on one line.
  for (UINTN Index = 0; Text[Index] != 0 && Index < kMaxTextLength; Index++) {
    CHAR16 Char = Text[Index];
    if (Char == u'\r' || Char == u'\n') {
      continue;
    }
    WriteDebugByte((Char >= 0x20 && Char < 0x7F) ? (UINT8)Char : (UINT8)'?');
  }
  WriteDebugByte('\n');
}
