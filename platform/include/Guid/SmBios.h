/** @file
  The configuration-table GUIDs under which firmware publishes its SMBIOS
  entry points: the 32-bit "_SM_" entry point (SMBIOS 2.x) and the 64-bit
  "_SM3_" entry point (SMBIOS 3.0 and later).  A PC may publish either or
  both; the records themselves are in IndustryStandard/SmBios.h.
**/
#ifndef PLATFORM_GUID_SMBIOS_H_
#define PLATFORM_GUID_SMBIOS_H_

#include <Uefi.h>

#define SMBIOS_TABLE_GUID \
  { 0xEB9D2D31, 0x2D88, 0x11D3, { 0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }

#define SMBIOS3_TABLE_GUID \
  { 0xF2FD1544, 0x9794, 0x4A2C, { 0x99, 0x2E, 0xE5, 0xBB, 0xCF, 0x20, 0xE3, 0x94 } }

extern EFI_GUID gEfiSmbiosTableGuid;
extern EFI_GUID gEfiSmbios3TableGuid;

#endif
