/** @file
  The few C and C++ run-time symbols the EFI image needs, for the EFI image
  only.  libcrypto asks for getenv; the C++ compiler refers to the others for
  global objects with destructors and for polymorphic types.
**/
#include <stddef.h>

extern "C" {

/// There is no environment in firmware.  libcrypto reads OPENSSL_ia32cap
/// through it; NULL keeps the detected CPU features.
char *getenv(const char *Name)
{
  return NULL;
}

/// Destructors of global objects never run: the image ends by resetting the
/// PC or by returning to firmware, which throws the image away.
int __cxa_atexit(void (*Destructor)(void *), void *Argument, void *DsoHandle)
{
  return 0;
}

/// Identifies this module to __cxa_atexit.
__attribute__((visibility("hidden"))) void *__dso_handle = &__dso_handle;

/// Called only through a corrupted or half-built object's virtual table:
/// stop at once rather than run on.
void __cxa_pure_virtual(void)
{
  __builtin_trap();
}

}  // extern "C"

// Deleting destructors of polymorphic types refer to these.  Nothing in the
// image allocates with new (there is no operator new), so there is never
// anything to free; memory comes from the firmware's pool.
void operator delete(void *Pointer) noexcept {}
void operator delete(void *Pointer, size_t Size) noexcept {}
