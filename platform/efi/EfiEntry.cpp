/** @file
  Entry point of the EFI image: the firmware calls _ModuleEntryPoint.

  It makes the image runnable at its load address (relocation, C++ global
  constructors), runs the library constructors, lets OpenSSL detect the CPU's
  SHA-256 features, then hands over to the application's UefiMain.
**/
#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>

#include "app/UefiMain.h"
#include "platform/efi/SelfRelocate.h"

typedef VOID (*INIT_FUNCTION)(VOID);

// Provided by the linker (ld's _DYNAMIC) and by platform/efi/efi.lds.  Hidden,
// so the compiler reaches them relative to the instruction pointer: no
// pointer read before relocation.
extern "C" {
extern UINT8         __ImageBase[] __attribute__((visibility("hidden")));
extern ELF64_DYN     _DYNAMIC[] __attribute__((visibility("hidden")));
extern INIT_FUNCTION __init_array_start[] __attribute__((visibility("hidden")));
extern INIT_FUNCTION __init_array_end[] __attribute__((visibility("hidden")));

/// libcrypto's CPU feature detection.  Its own trigger sits in an .init
/// fragment that never runs here, so it is called once at start-up.
void OPENSSL_cpuid_setup(void);

EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
}

/** Run the C++ global constructors, in link order. **/
static VOID RunInitArray(VOID)
{
  for (INIT_FUNCTION *Function = __init_array_start; Function < __init_array_end; Function++) {
    (*Function)();
  }
}

/**
  Firmware entry of the image.

  @return EFI_LOAD_ERROR when the image cannot be relocated, else what
          UefiMain returns.
**/
EFI_STATUS EFIAPI _ModuleEntryPoint(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = SelfRelocate(__ImageBase, _DYNAMIC);
  if (EFI_ERROR(Status)) {
    // Nothing of ours is usable yet; the literal is reached relative to the
    // instruction pointer, so this still prints.
    SystemTable->ConOut->OutputString(SystemTable->ConOut,
                                      (CHAR16 *)u"HttpsTest: image relocation failed\r\n");
    goto Exit;
  }

  RunInitArray();
  PlatformLibConstructor(ImageHandle, SystemTable);
  OPENSSL_cpuid_setup();
  Status = UefiMain(ImageHandle, SystemTable);

Exit:
  return Status;
}
