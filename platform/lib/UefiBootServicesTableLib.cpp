/** @file
  The firmware tables and the constructor that fills them before the
  application's entry runs.
**/
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

EFI_HANDLE            gImageHandle = NULL;
EFI_SYSTEM_TABLE     *gST = NULL;
EFI_BOOT_SERVICES    *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;

/** Record the image handle and the system table and pick the service
    tables out of it. */
EFI_STATUS PlatformLibConstructor(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = (SystemTable != NULL) ? SystemTable->BootServices : NULL;
  gRT = (SystemTable != NULL) ? SystemTable->RuntimeServices : NULL;
  return EFI_SUCCESS;
}
