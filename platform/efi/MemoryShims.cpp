/** @file
  The C memory functions, for the EFI image only.

  The compiler emits calls to memset, memcpy, memmove and memcmp for plain
  assignments and loops, and libcrypto calls memcpy; there is no C library
  in firmware.  Compiled with -fno-tree-loop-distribute-patterns so these
  loops are not turned back into calls to themselves.

  Bulk copies go word by word: the downloaded file is copied in 16 KiB
  pieces, and byte loops would show in the throughput under emulation.
**/
#include <stddef.h>
#include <stdint.h>

/// A 64-bit word at any alignment (x86-64 allows unaligned loads and stores).
typedef uint64_t __attribute__((may_alias, aligned(1))) UNALIGNED_WORD;

extern "C" {
void *memcpy(void *Destination, const void *Source, size_t Length);
void *memmove(void *Destination, const void *Source, size_t Length);
void *memset(void *Destination, int Value, size_t Length);
int   memcmp(const void *Left, const void *Right, size_t Length);
}

/** Copy upwards; safe for overlap when Destination is below Source. **/
static void CopyForward(unsigned char *Destination, const unsigned char *Source, size_t Length)
{
  for (; Length >= 8; Length -= 8, Destination += 8, Source += 8) {
    *(UNALIGNED_WORD *)Destination = *(const UNALIGNED_WORD *)Source;
  }
  for (; Length > 0; Length--) {
    *Destination++ = *Source++;
  }
}

/** Copy downwards; safe for overlap when Destination is above Source. **/
static void CopyBackward(unsigned char *Destination, const unsigned char *Source, size_t Length)
{
  Destination += Length;
  Source += Length;
  for (; Length >= 8; Length -= 8) {
    Destination -= 8;
    Source -= 8;
    *(UNALIGNED_WORD *)Destination = *(const UNALIGNED_WORD *)Source;
  }
  for (; Length > 0; Length--) {
    *--Destination = *--Source;
  }
}

/** memcpy: the regions do not overlap. **/
void *memcpy(void *Destination, const void *Source, size_t Length)
{
  CopyForward((unsigned char *)Destination, (const unsigned char *)Source, Length);
  return Destination;
}

/** memmove: overlapping regions allowed. **/
void *memmove(void *Destination, const void *Source, size_t Length)
{
  if ((uintptr_t)Destination <= (uintptr_t)Source) {
    CopyForward((unsigned char *)Destination, (const unsigned char *)Source, Length);
  } else {
    CopyBackward((unsigned char *)Destination, (const unsigned char *)Source, Length);
  }
  return Destination;
}

/** memset: fill Length bytes with the low byte of Value. **/
void *memset(void *Destination, int Value, size_t Length)
{
  unsigned char *Cursor = (unsigned char *)Destination;
  uint64_t       Word   = 0x0101010101010101ULL * (unsigned char)Value;

  for (; Length >= 8; Length -= 8, Cursor += 8) {
    *(UNALIGNED_WORD *)Cursor = Word;
  }
  for (; Length > 0; Length--) {
    *Cursor++ = (unsigned char)Value;
  }
  return Destination;
}

/** memcmp: difference of the first differing bytes, as unsigned char. **/
int memcmp(const void *Left, const void *Right, size_t Length)
{
  const unsigned char *L = (const unsigned char *)Left;
  const unsigned char *R = (const unsigned char *)Right;
  int                  Result = 0;

  for (size_t Index = 0; Index < Length; Index++) {
    if (L[Index] != R[Index]) {
      Result = (int)L[Index] - (int)R[Index];
      break;
    }
  }
  return Result;
}
