/** @file
  EFI_SERVICE_BINDING_PROTOCOL: creates and destroys the child handles of a
  network service (IPv4, HTTP, ...).
**/
#ifndef PLATFORM_PROTOCOL_SERVICE_BINDING_H_
#define PLATFORM_PROTOCOL_SERVICE_BINDING_H_

#include <Uefi.h>

struct EFI_SERVICE_BINDING_PROTOCOL;
typedef struct EFI_SERVICE_BINDING_PROTOCOL EFI_SERVICE_BINDING_PROTOCOL;

/// *ChildHandle NULL on entry asks for a new handle.
typedef EFI_STATUS (EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(IN EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              IN OUT EFI_HANDLE *ChildHandle);
typedef EFI_STATUS (EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(IN EFI_SERVICE_BINDING_PROTOCOL *This,
                                                               IN EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD  CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16, "EFI_SERVICE_BINDING_PROTOCOL");

#endif
