/** @file
  EFI_LOADED_IMAGE_PROTOCOL: what the firmware knows about a loaded image,
  among it the load options the application reads (and ignores).
**/
#ifndef PLATFORM_PROTOCOL_LOADED_IMAGE_H_
#define PLATFORM_PROTOCOL_LOADED_IMAGE_H_

#include <Uefi.h>
#include <Protocol/DevicePath.h>

#define EFI_LOADED_IMAGE_PROTOCOL_GUID \
  { 0x5B1B31A1, 0x9562, 0x11D2, { 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

#define EFI_LOADED_IMAGE_PROTOCOL_REVISION 0x1000

extern EFI_GUID gEfiLoadedImageProtocolGuid;

typedef struct {
  // Four bytes followed by four of padding, as the handle after it needs 8-byte alignment.
  UINT32                    Revision;
  EFI_HANDLE                ParentHandle;
  EFI_SYSTEM_TABLE         *SystemTable;
  EFI_HANDLE                DeviceHandle;   // the volume the image was loaded from
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID                     *Reserved;
  // Divide by two for a count of CHAR16: the text "ab" with its terminator is 6 bytes. The data
  // need not be text or end in a NUL, so this size is the bound for reading it.
  UINT32                    LoadOptionsSize; // in bytes
  VOID                     *LoadOptions;
  VOID                     *ImageBase;
  UINT64                    ImageSize;
  // The two 32-bit enums fill bytes 80 to 87 together, which puts Unload at 88 without padding.
  EFI_MEMORY_TYPE           ImageCodeType;
  EFI_MEMORY_TYPE           ImageDataType;
  // Filled in by an image that can be unloaded after it has started; it is called by the firmware
  // and so must be EFIAPI.
  EFI_IMAGE_UNLOAD          Unload;
} EFI_LOADED_IMAGE_PROTOCOL;
typedef EFI_LOADED_IMAGE_PROTOCOL EFI_LOADED_IMAGE;

static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96, "EFI_LOADED_IMAGE_PROTOCOL");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ParentHandle) == 8, "Revision padding");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24, "DeviceHandle");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48, "LoadOptionsSize");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56, "LoadOptions padding");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 80, "ImageCodeType");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 88, "Unload");

#endif
