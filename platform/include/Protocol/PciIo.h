/** @file
  EFI_PCI_IO_PROTOCOL: one PCI function.  The application reads only its
  configuration space (vendor and device ID); the other members are laid
  out so that the record has the size and offsets the firmware uses.
**/
#ifndef PLATFORM_PROTOCOL_PCI_IO_H_
#define PLATFORM_PROTOCOL_PCI_IO_H_

#include <Uefi.h>

// The macro is only a braced initializer: it can define a GUID object but cannot be passed where a
// service wants a pointer.
#define EFI_PCI_IO_PROTOCOL_GUID \
  { 0x4CF5B200, 0x68B8, 0x4CA5, { 0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A } }

// One source file has to define this object; services then take its address. It is not const
// because their parameters are plain EFI_GUID pointers.
extern EFI_GUID gEfiPciIoProtocolGuid;

struct EFI_PCI_IO_PROTOCOL;
typedef struct EFI_PCI_IO_PROTOCOL EFI_PCI_IO_PROTOCOL;

// The low two bits give the element size and the next two the mode, so bytes per element are 1 <<
// (Width & 3). EfiPciIoWidthFifoUint32 is 6, and 6 & 3 = 2 gives 4 bytes. The Fifo widths keep the
// device address fixed while the buffer advances; the Fill widths do the reverse.
typedef enum : UINT32 {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
} EFI_PCI_IO_PROTOCOL_WIDTH;

/// Configuration-space offsets of the standard header.
#define PCI_VENDOR_ID_OFFSET 0x00
// The vendor ID fills bytes 0 and 1, so a 16-bit read belongs here. One 32-bit read at offset 0
// returns both, with the device ID in the upper half.
#define PCI_DEVICE_ID_OFFSET 0x02

// Polling ends when the value read, ANDed with Mask, equals Value, or when Delay runs out. Delay
// counts 100 ns units.
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(IN EFI_PCI_IO_PROTOCOL *This,
                                                            IN EFI_PCI_IO_PROTOCOL_WIDTH Width, IN UINT8 BarIndex,
                                                            IN UINT64 Offset, IN UINT64 Mask, IN UINT64 Value,
                                                            IN UINT64 Delay, OUT UINT64 *Result);
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(IN EFI_PCI_IO_PROTOCOL *This,
                                                       IN EFI_PCI_IO_PROTOCOL_WIDTH Width, IN UINT8 BarIndex,
                                                       IN UINT64 Offset, IN UINTN Count, IN OUT VOID *Buffer);
// Count is in elements of Width, not bytes: EfiPciIoWidthUint16 with Count 2 fills 4 bytes of
// Buffer.
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(IN EFI_PCI_IO_PROTOCOL *This,
                                                       IN EFI_PCI_IO_PROTOCOL_WIDTH Width, IN UINT32 Offset,
                                                       IN UINTN Count, IN OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(IN EFI_PCI_IO_PROTOCOL *This, OUT UINTN *SegmentNumber,
                                                             OUT UINTN *BusNumber, OUT UINTN *DeviceNumber,
                                                             OUT UINTN *FunctionNumber);

typedef struct {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

/// Members the application never calls are kept as plain pointers.
struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM   PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM   PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS        Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS        Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  // Replacing VOID * with a function pointer type keeps the offsets, since both take 8 bytes.
  // Dropping one of these six slots would move GetLocation from 112 to 104.
  VOID                             *CopyMem;
  VOID                             *Map;
  VOID                             *Unmap;
  VOID                             *AllocateBuffer;
  VOID                             *FreeBuffer;
  VOID                             *Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION  GetLocation;
  VOID                             *Attributes;
  VOID                             *GetBarAttributes;
  VOID                             *SetBarAttributes;
  UINT64                            RomSize;
  VOID                             *RomImage;
};
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 160, "EFI_PCI_IO_PROTOCOL");
// Two polling pointers (16 bytes) and two Read/Write pairs (32 bytes) come first, which puts
// Pci.Read at 48.
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci) == 48, "Pci.Read slot");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation) == 112, "GetLocation slot");
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, RomSize) == 144, "RomSize");

#endif
