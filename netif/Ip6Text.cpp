/** @file
  The text form of an IPv6 address, as the operator types and reads it
  (RFC 5952: the shortest form, lower-case).
**/
#include "netif/Ip6Internal.h"

namespace {

/// Groups of 16 bits in an address.
constexpr UINTN kGroups = 8;

/** The 16-bit group Index of Address, first byte high. **/
UINT16 Group(IN CONST EFI_IPv6_ADDRESS *Address, IN UINTN Index) {
  return (UINT16)((Address->Addr[2 * Index] << 8) | Address->Addr[2 * Index + 1]);
}

/** Find the longest run of at least two zero groups (the first of equal
    runs); *Start is kGroups when there is none. **/
VOID LongestZeroRun(IN CONST EFI_IPv6_ADDRESS *Address, OUT UINTN *Start, OUT UINTN *Length) {
  UINTN Index;
  UINTN Run;

  *Start  = kGroups;
  *Length = 1;
  for (Index = 0; Index < kGroups; Index += (Run > 0) ? Run : 1) {
    for (Run = 0; Index + Run < kGroups && Group(Address, Index + Run) == 0; Run++) {
    }
    if (Run > *Length) {
      *Start  = Index;
      *Length = Run;
    }
  }
}

/** Append Value in hex without leading zeros at Text[*Out]. **/
VOID AppendHex(OUT CHAR16 *Text, IN OUT UINTN *Out, IN UINT16 Value) {
  static CONST CHAR16 kDigits[] = u"0123456789abcdef";
  INTN                Shift;
  BOOLEAN             Started = FALSE;

  for (Shift = 12; Shift >= 0; Shift -= 4) {
    UINTN Digit = (Value >> Shift) & 0xF;
    if (Digit != 0 || Started || Shift == 0) {
      Text[(*Out)++] = kDigits[Digit];
      Started        = TRUE;
    }
  }
}

}  // namespace

CHAR16 *IfConfigIp6ToText(OUT CHAR16 *Text, IN CONST EFI_IPv6_ADDRESS *Address) {
  UINTN ZeroStart;
  UINTN ZeroLength;
  UINTN Index;
  UINTN Out = 0;

  LongestZeroRun(Address, &ZeroStart, &ZeroLength);
  for (Index = 0; Index < kGroups; Index++) {
    if (Index == ZeroStart) {
      Text[Out++] = u':';
      Text[Out++] = u':';
      Index += ZeroLength - 1;
      continue;
    }
    if (Index > 0 && Index != ZeroStart + ZeroLength) {
      Text[Out++] = u':';
    }
    AppendHex(Text, &Out, Group(Address, Index));
  }
  Text[Out] = 0;
  return Text;
}

BOOLEAN IfConfigIp6IsZero(IN CONST EFI_IPv6_ADDRESS *Address) {
  UINT8 Bits = 0;

  for (UINTN Index = 0; Index < sizeof(Address->Addr); Index++) {
    Bits |= Address->Addr[Index];
  }
  return Bits == 0 ? TRUE : FALSE;
}

BOOLEAN IfConfigIp6IsLinkLocal(IN CONST EFI_IPv6_ADDRESS *Address) {
  return (Address->Addr[0] == 0xFE && (Address->Addr[1] & 0xC0) == 0x80) ? TRUE : FALSE;
}
