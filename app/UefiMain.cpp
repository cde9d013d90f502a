/** @file
  Provisional entry: proves that the image starts, that the linked OpenSSL
  computes SHA-256 correctly at the load address, and that the run ends with
  a cold reset.  Replaced by the real test cycles.
**/
#include "app/UefiMain.h"

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <openssl/sha.h>

static constexpr CHAR16 kDigestLabel[] = u"SHA-256(abc) = ";
static constexpr CHAR16 kHexDigits[]   = u"0123456789abcdef";

/// Label, two hex digits per digest byte, "\r\n" and the terminator.
static constexpr UINTN kDigestLineLength = ARRAY_SIZE(kDigestLabel) - 1 + 2 * SHA256_DIGEST_LENGTH + 3;

/** Write "SHA-256(abc) = <64 hex digits>\r\n" into Line. **/
static VOID FormatDigestLine(IN CONST UINT8 *Digest, OUT CHAR16 *Line)
{
  UINTN Cursor = 0;

  for (UINTN Index = 0; kDigestLabel[Index] != 0; Index++) {
    Line[Cursor++] = kDigestLabel[Index];
  }
  for (UINTN Index = 0; Index < SHA256_DIGEST_LENGTH; Index++) {
    Line[Cursor++] = kHexDigits[Digest[Index] >> 4];
    Line[Cursor++] = kHexDigits[Digest[Index] & 0xF];
  }
  Line[Cursor++] = u'\r';
  Line[Cursor++] = u'\n';
  Line[Cursor]   = 0;
}

EFI_STATUS UefiMain(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  static CONST UINT8 Message[] = {'a', 'b', 'c'};
  SHA256_CTX         Context;
  UINT8              Digest[SHA256_DIGEST_LENGTH];
  CHAR16             Line[kDigestLineLength];

  SHA256_Init(&Context);
  SHA256_Update(&Context, Message, sizeof(Message));
  SHA256_Final(Digest, &Context);

  FormatDigestLine(Digest, Line);
  gST->ConOut->OutputString(gST->ConOut, Line);

  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
