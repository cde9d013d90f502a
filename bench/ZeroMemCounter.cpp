// Counts the bytes the product zeroes, without touching its code: the
// benchmark executable is linked with --wrap for ZeroMem and
// AllocateZeroPool (bench/CMakeLists.txt), so every call from another
// object file comes here first and then goes on to the real function.
// The zero-fill of a new block (inside AllocateZeroPool) is kept apart
// from clearing a buffer that is reused, which is what the body loop must
// keep to the bytes the last response wrote.
#include <Uefi.h>

#include <type_traits>

#include "BenchFirmware.h"

// The wrapped names are the mangled C++ names of
//   VOID *ZeroMem(VOID *, UINTN)   and   VOID *AllocateZeroPool(UINTN)
// with UINTN = unsigned long long ("y").
static_assert(std::is_same_v<UINTN, unsigned long long>, "the --wrap names in bench/CMakeLists.txt assume this");

extern "C" {
VOID *__real__Z7ZeroMemPvy(VOID *Buffer, UINTN Length);
VOID *__real__Z16AllocateZeroPooly(UINTN AllocationSize);
VOID *__wrap__Z7ZeroMemPvy(VOID *Buffer, UINTN Length);
VOID *__wrap__Z16AllocateZeroPooly(UINTN AllocationSize);
}

namespace {
ZeroMemCounts gCounts;
unsigned      gInsideAllocateZeroPool = 0;
}  // namespace

VOID *__wrap__Z7ZeroMemPvy(VOID *Buffer, UINTN Length) {
  if (gInsideAllocateZeroPool > 0) {
    gCounts.freshBlockBytes += Length;
  } else {
    gCounts.reclearedBytes += Length;
  }
  return __real__Z7ZeroMemPvy(Buffer, Length);
}

VOID *__wrap__Z16AllocateZeroPooly(UINTN AllocationSize) {
  gInsideAllocateZeroPool++;
  VOID *Buffer = __real__Z16AllocateZeroPooly(AllocationSize);
  gInsideAllocateZeroPool--;
  return Buffer;
}

ZeroMemCounts ZeroMemCounted() { return gCounts; }

void ResetZeroMemCounts() { gCounts = {}; }
