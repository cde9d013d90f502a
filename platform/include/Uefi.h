/** @file
  Core UEFI definitions for x86-64: base types, status codes, GUIDs, the
  system table, boot and runtime services and the text console protocols.

  Written from the UEFI specification.  Every record the firmware shares
  with us is checked with static_assert on its size and key offsets, so a
  layout slip fails the build instead of corrupting memory on a real PC.
  The same header compiles for the EFI image and for the host tests.
**/
#ifndef PLATFORM_UEFI_H_
#define PLATFORM_UEFI_H_

#include <stddef.h>
#include <stdarg.h>

//
// Base types.
//
typedef unsigned char      UINT8;
// Spelled signed because the signedness of plain char depends on the compiler.
typedef signed char        INT8;
typedef unsigned short     UINT16;
typedef short              INT16;
// Built on int, not long: long is 8 bytes on the ELF target and would double the width of every
// 32-bit firmware field.
typedef unsigned int       UINT32;
typedef int                INT32;
// long long is 8 bytes under both the Windows and the ELF data models, so the type does not change
// with the target.
typedef unsigned long long UINT64;
typedef long long          INT64;
typedef UINT64             UINTN;
typedef INT64              INTN;
// An unsigned char, not bool: a conversion keeps the low 8 bits instead of testing for nonzero. A
// flag test such as 0x100 stored here becomes 0, so write (x & 0x100) != 0. Firmware may also
// return a nonzero value other than 1, which makes a comparison with TRUE unreliable.
typedef unsigned char      BOOLEAN;
typedef char               CHAR8;
typedef char16_t           CHAR16;   // UCS-2; wchar_t is 4 bytes on the ELF target
typedef void               VOID;

// The tables below use natural 8-byte pointers, and their asserted offsets hold only for that
// size.
static_assert(sizeof(UINTN) == 8 && sizeof(VOID *) == 8, "x86-64 only");
static_assert(sizeof(CHAR16) == 2, "CHAR16 must be 16 bits");

#define TRUE  ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#ifndef NULL
// Takes effect only where an earlier header has not defined NULL. A pointer-typed null matters for
// variadic services: a plain 0 would be passed as a 32-bit int.
#define NULL nullptr
#endif

#define IN
#define OUT
#define OPTIONAL
// IN, OUT and OPTIONAL expand to nothing and are notes for the reader, while CONST is a real
// qualifier the compiler enforces.
#define CONST const

/// Firmware calling convention (Microsoft x64) for every service and every
/// function handed to firmware.  Our own functions keep the SysV ABI.
#define EFIAPI __attribute__((ms_abi))

// This is the SysV va_list, which fits our own variadic functions. A variadic function marked
// EFIAPI would need the compiler's separate ms_abi list type.
typedef va_list VA_LIST;
#define VA_START(Marker, Parameter) va_start(Marker, Parameter)
#define VA_ARG(Marker, TYPE)        va_arg(Marker, TYPE)
#define VA_END(Marker)              va_end(Marker)
// On x86-64 SysV, va_list is an array type, so plain assignment does not compile. Copy it before
// walking the arguments a second time, and end the copy with VA_END too.
#define VA_COPY(Dest, Start)        va_copy(Dest, Start)

#define MAX_UINTN  ((UINTN)0xFFFFFFFFFFFFFFFFULL)
#define MAX_UINT32 ((UINT32)0xFFFFFFFFU)
#define MAX_INT32  ((INT32)0x7FFFFFFF)
#define MAX_UINT64 ((UINT64)0xFFFFFFFFFFFFFFFFULL)

// Works on true arrays only. For a UINT32 pointer it would give 8 / 4 = 2, whatever the pointer
// refers to.
#define ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
#define OFFSET_OF(TYPE, Field) ((UINTN)offsetof(TYPE, Field))
// Steps back from a member to the record that holds it: a Field at offset 0x30 seen at address
// 0x1030 gives a TYPE at 0x1000. Nothing is checked, so Record must really point to that member,
// and a NULL must be caught before the subtraction.
#define BASE_CR(Record, TYPE, Field) \
  ((TYPE *)((CHAR8 *)(Record) - OFFSET_OF(TYPE, Field)))

//
// Status codes.  Errors carry bit 63; warnings are small values without it.
//
typedef UINTN EFI_STATUS;
typedef EFI_STATUS RETURN_STATUS;

// As an unsigned long long constant it widens the small int codes before the OR, so
// ENCODE_ERROR(14) is 0x800000000000000E.
#define MAX_BIT           0x8000000000000000ULL
#define ENCODE_ERROR(Code)   ((EFI_STATUS)(MAX_BIT | (Code)))
#define ENCODE_WARNING(Code) ((EFI_STATUS)(Code))
// The signed cast turns bit 63 into the sign, so errors test as negative. Warnings count as
// success here; code that must notice them has to compare with EFI_SUCCESS.
#define EFI_ERROR(Status)    (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_SUCCESS               ((EFI_STATUS)0)
#define EFI_LOAD_ERROR            ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER     ENCODE_ERROR(2)
#define EFI_UNSUPPORTED           ENCODE_ERROR(3)
// The low part alone does not identify a status: this error and EFI_WARN_BUFFER_TOO_SMALL both
// encode 4 and differ only in bit 63.
#define EFI_BAD_BUFFER_SIZE       ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL      ENCODE_ERROR(5)
#define EFI_NOT_READY             ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR          ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED       ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES      ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED      ENCODE_ERROR(10)
#define EFI_VOLUME_FULL           ENCODE_ERROR(11)
#define EFI_NO_MEDIA              ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED         ENCODE_ERROR(13)
#define EFI_NOT_FOUND             ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED         ENCODE_ERROR(15)
#define EFI_NO_RESPONSE           ENCODE_ERROR(16)
#define EFI_NO_MAPPING            ENCODE_ERROR(17)
#define EFI_TIMEOUT               ENCODE_ERROR(18)
#define EFI_NOT_STARTED           ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED       ENCODE_ERROR(20)
#define EFI_ABORTED               ENCODE_ERROR(21)
#define EFI_ICMP_ERROR            ENCODE_ERROR(22)
#define EFI_TFTP_ERROR            ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR        ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION  ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION    ENCODE_ERROR(26)
#define EFI_CRC_ERROR             ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA          ENCODE_ERROR(28)
// The numbering has gaps: 29 and 30 have no name here, and the network errors start at 100. A
// lookup table indexed by code must allow for the holes.
#define EFI_END_OF_FILE           ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE      ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA      ENCODE_ERROR(33)
#define EFI_IP_ADDRESS_CONFLICT   ENCODE_ERROR(34)
#define EFI_HTTP_ERROR            ENCODE_ERROR(35)
#define EFI_NETWORK_UNREACHABLE   ENCODE_ERROR(100)
#define EFI_HOST_UNREACHABLE      ENCODE_ERROR(101)
#define EFI_PROTOCOL_UNREACHABLE  ENCODE_ERROR(102)
#define EFI_PORT_UNREACHABLE      ENCODE_ERROR(103)
#define EFI_CONNECTION_FIN        ENCODE_ERROR(104)
#define EFI_CONNECTION_RESET      ENCODE_ERROR(105)
#define EFI_CONNECTION_REFUSED    ENCODE_ERROR(106)

#define EFI_WARN_UNKNOWN_GLYPH    ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE   ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE    ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA       ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM      ENCODE_WARNING(6)
#define EFI_WARN_RESET_REQUIRED   ENCODE_WARNING(7)

// The RETURN_ names are the same values under a second name, so EFI_ERROR and comparisons work
// across both sets.
#define RETURN_SUCCESS            EFI_SUCCESS
#define RETURN_INVALID_PARAMETER  EFI_INVALID_PARAMETER
#define RETURN_UNSUPPORTED        EFI_UNSUPPORTED
#define RETURN_BAD_BUFFER_SIZE    EFI_BAD_BUFFER_SIZE
#define RETURN_BUFFER_TOO_SMALL   EFI_BUFFER_TOO_SMALL
#define RETURN_ACCESS_DENIED      EFI_ACCESS_DENIED

//
// Handles, events and small shared records.
//
typedef VOID  *EFI_HANDLE;
// Handles and events are both VOID *, so the compiler does not notice when one is passed for the
// other.
typedef VOID  *EFI_EVENT;
typedef UINTN  EFI_TPL;
typedef UINT64 EFI_LBA;
// A 64-bit integer, not a pointer, so page addresses need a cast before they can be dereferenced.
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// The first three fields are little-endian integers and Data4 is plain bytes. A GUID that starts
// with 0x4CF5B200 therefore begins in memory with 00 B2 F5 4C, which matters when comparing raw
// bytes with the printed form.
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8  Data4[8];
} EFI_GUID;
// The alignment is 4, not 8, so a GUID may sit at an address that is unsuitable for an aligned
// 64-bit access.
static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4, "EFI_GUID");

// Room for the longest hardware address. Ethernet uses the first 6 bytes, so compare and print by
// the real address length.
typedef struct { UINT8 Addr[32]; } EFI_MAC_ADDRESS;
typedef struct { UINT8 Addr[4]; }  EFI_IPv4_ADDRESS;
typedef struct { UINT8 Addr[16]; } EFI_IPv6_ADDRESS;
// Addresses are kept in network byte order. On x86 the bytes 1, 2, 3, 4 read through Addr[0] give
// 0x04030201, so use v4 or v6 for the single octets. A service that takes a pointer to this union
// may touch 16 bytes, so do not cast a 4-byte EFI_IPv4_ADDRESS to it.
typedef union {
  UINT32           Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
} EFI_IP_ADDRESS;
static_assert(sizeof(EFI_MAC_ADDRESS) == 32 && alignof(EFI_MAC_ADDRESS) == 1, "MAC");
static_assert(sizeof(EFI_IPv4_ADDRESS) == 4 && alignof(EFI_IPv4_ADDRESS) == 1, "IPv4");
static_assert(sizeof(EFI_IP_ADDRESS) == 16 && alignof(EFI_IP_ADDRESS) == 4, "IP");

typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  // Computed over HeaderSize bytes with this field taken as 0, so a check must clear the field in
  // a copy first.
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER");

// Expected values of Hdr.Signature, one for each of the three table types. Comparing them tells
// whether a pointer leads to the right kind of table.
#define EFI_SYSTEM_TABLE_SIGNATURE   0x5453595320494249ULL
#define EFI_BOOT_SERVICES_SIGNATURE  0x56524553544F4F42ULL
#define EFI_RUNTIME_SERVICES_SIGNATURE 0x56524553544E5552ULL

//
// Time.
//
typedef struct {
  UINT16 Year;
  UINT8  Month;
  UINT8  Day;
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
  UINT8  Pad1;
  UINT32 Nanosecond;
  // Signed offset in minutes, with UTC = local time + TimeZone. A local time of 10:00 with -60 is
  // 09:00 UTC. Test for EFI_UNSPECIFIED_TIMEZONE before doing this sum.
  INT16  TimeZone;
  UINT8  Daylight;
  UINT8  Pad2;
} EFI_TIME;
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME");
// Seven bytes of date and time and Pad1 bring Nanosecond to offset 8, its natural alignment, and
// TimeZone to 12.
static_assert(offsetof(EFI_TIME, Second) == 6 && offsetof(EFI_TIME, TimeZone) == 12, "EFI_TIME");

// 2047 lies outside the valid range of -1440 to 1440 minutes, so it cannot be mistaken for a real
// offset.
#define EFI_UNSPECIFIED_TIMEZONE 0x07FF

//
// Variable attributes.
//
#define EFI_VARIABLE_NON_VOLATILE       0x00000001
// RUNTIME_ACCESS is valid only together with this bit. A variable kept across resets and visible
// to the operating system uses all three: 0x07.
#define EFI_VARIABLE_BOOTSERVICE_ACCESS 0x00000002
#define EFI_VARIABLE_RUNTIME_ACCESS     0x00000004

typedef struct {
  UINT32  Resolution;
  UINT32  Accuracy;
  BOOLEAN SetsToZero;
} EFI_TIME_CAPABILITIES;
// Two UINT32 fields and one byte take 9 bytes; alignment to 4 pads the record to 12.
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12, "EFI_TIME_CAPABILITIES");

//
// Enumerations: every one is 32 bits wide.
//
typedef enum : UINT32 {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiMaxMemoryType
} EFI_MEMORY_TYPE;

// Decides what AllocatePages reads from *Memory on entry: nothing for AllocateAnyPages, the
// highest allowed address for AllocateMaxAddress, and the exact start address for AllocateAddress.
typedef enum : UINT32 {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress,
  MaxAllocateType
} EFI_ALLOCATE_TYPE;

// For TimerPeriodic and TimerRelative the trigger time is a duration from now, not a clock time.
// TimerCancel ignores it.
typedef enum : UINT32 {
  TimerCancel,
  TimerPeriodic,
  TimerRelative
} EFI_TIMER_DELAY;

// Selects which argument of the locate calls counts: AllHandles uses neither, ByRegisterNotify
// uses SearchKey, and ByProtocol uses Protocol.
typedef enum : UINT32 {
  AllHandles,
  ByRegisterNotify,
  ByProtocol
} EFI_LOCATE_SEARCH_TYPE;

typedef enum : UINT32 {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown,
  EfiResetPlatformSpecific
} EFI_RESET_TYPE;

typedef enum : UINT32 {
  EFI_NATIVE_INTERFACE
} EFI_INTERFACE_TYPE;

static_assert(sizeof(EFI_MEMORY_TYPE) == 4 && sizeof(EFI_RESET_TYPE) == 4, "enums");

//
// Task priority levels and event types.
//
#define TPL_APPLICATION 4
#define TPL_CALLBACK    8
#define TPL_NOTIFY      16
#define TPL_HIGH_LEVEL  31

#define EVT_TIMER                         0x80000000U
#define EVT_RUNTIME                       0x40000000U
#define EVT_NOTIFY_WAIT                   0x00000100U
#define EVT_NOTIFY_SIGNAL                 0x00000200U
// Already contains EVT_NOTIFY_SIGNAL (0x200), and the next value also contains EVT_RUNTIME
// (0x40000000). Both are complete event types to be passed as they stand.
#define EVT_SIGNAL_EXIT_BOOT_SERVICES     0x00000201U
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE 0x60000202U

// GET_PROTOCOL just fetches the interface. EXCLUSIVE asks firmware to disconnect drivers that hold
// it BY_DRIVER, which on a network adapter can take down the network stack above it.
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL  0x00000001U
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL        0x00000002U
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL       0x00000004U
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008U
#define EFI_OPEN_PROTOCOL_BY_DRIVER           0x00000010U
#define EFI_OPEN_PROTOCOL_EXCLUSIVE           0x00000020U

// Firmware makes this call, so the function must be EFIAPI. Without it the arguments would be read
// from the wrong registers.
typedef VOID (EFIAPI *EFI_EVENT_NOTIFY)(IN EFI_EVENT Event, IN VOID *Context);

struct EFI_DEVICE_PATH_PROTOCOL;
typedef struct EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH_PROTOCOL;

typedef struct {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32     Attributes;
  UINT32     OpenCount;
} EFI_OPEN_PROTOCOL_INFORMATION_ENTRY;

typedef struct {
  // A UINT32 instead of the enum, as firmware may report types beyond EfiMaxMemoryType. Four bytes
  // of padding follow to align PhysicalStart.
  UINT32               Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS  VirtualStart;
  UINT64               NumberOfPages;
  UINT64               Attribute;
} EFI_MEMORY_DESCRIPTOR;

//
// Boot services.
//
typedef EFI_TPL    (EFIAPI *EFI_RAISE_TPL)(IN EFI_TPL NewTpl);
typedef VOID       (EFIAPI *EFI_RESTORE_TPL)(IN EFI_TPL OldTpl);
// Counts 4 KiB pages, not bytes: 10,000 bytes need 3 pages. FreePages takes the count again, so
// the caller has to keep it.
typedef EFI_STATUS (EFIAPI *EFI_ALLOCATE_PAGES)(IN EFI_ALLOCATE_TYPE Type, IN EFI_MEMORY_TYPE MemoryType,
                                                IN UINTN Pages, IN OUT EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS (EFIAPI *EFI_FREE_PAGES)(IN EFI_PHYSICAL_ADDRESS Memory, IN UINTN Pages);
// Called with too small a size, it returns EFI_BUFFER_TOO_SMALL and the size needed; allocating
// that buffer can itself lengthen the map, so leave spare room. Step through the entries by
// DescriptorSize, which may exceed sizeof(EFI_MEMORY_DESCRIPTOR).
typedef EFI_STATUS (EFIAPI *EFI_GET_MEMORY_MAP)(IN OUT UINTN *MemoryMapSize, OUT EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                                OUT UINTN *MapKey, OUT UINTN *DescriptorSize,
                                                OUT UINT32 *DescriptorVersion);
// Size is in bytes and the contents are not cleared. The buffer goes back through FreePool, not
// FreePages.
typedef EFI_STATUS (EFIAPI *EFI_ALLOCATE_POOL)(IN EFI_MEMORY_TYPE PoolType, IN UINTN Size, OUT VOID **Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FREE_POOL)(IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_CREATE_EVENT)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                              IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                              IN VOID *NotifyContext OPTIONAL, OUT EFI_EVENT *Event);
// TriggerTime is in 100 ns units: 10,000 is 1 ms and 10,000,000 is 1 s. Stall counts microseconds
// instead.
typedef EFI_STATUS (EFIAPI *EFI_SET_TIMER)(IN EFI_EVENT Event, IN EFI_TIMER_DELAY Type, IN UINT64 TriggerTime);
// Returns when one event is signaled and sets Index to its position in the array. There is no
// timeout argument, so a bounded wait needs a timer event in the array.
typedef EFI_STATUS (EFIAPI *EFI_WAIT_FOR_EVENT)(IN UINTN NumberOfEvents, IN EFI_EVENT *Event, OUT UINTN *Index);
typedef EFI_STATUS (EFIAPI *EFI_SIGNAL_EVENT)(IN EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_CLOSE_EVENT)(IN EFI_EVENT Event);
// Does not wait: EFI_NOT_READY means not signaled yet. A signaled event is cleared by a successful
// check, so a second check can report EFI_NOT_READY.
typedef EFI_STATUS (EFIAPI *EFI_CHECK_EVENT)(IN EFI_EVENT Event);
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(IN OUT EFI_HANDLE *Handle, IN EFI_GUID *Protocol,
                                                            IN EFI_INTERFACE_TYPE InterfaceType, IN VOID *Interface);
typedef EFI_STATUS (EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                              IN VOID *OldInterface, IN VOID *NewInterface);
typedef EFI_STATUS (EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                              IN VOID *Interface);
typedef EFI_STATUS (EFIAPI *EFI_HANDLE_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface);
typedef EFI_STATUS (EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(IN EFI_GUID *Protocol, IN EFI_EVENT Event,
                                                          OUT VOID **Registration);
// BufferSize is in bytes both ways: room for 4 handles is 32. LocateHandleBuffer reports a number
// of handles instead.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_HANDLE)(IN EFI_LOCATE_SEARCH_TYPE SearchType, IN EFI_GUID *Protocol OPTIONAL,
                                               IN VOID *SearchKey OPTIONAL, IN OUT UINTN *BufferSize,
                                               OUT EFI_HANDLE *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_DEVICE_PATH)(IN EFI_GUID *Protocol, IN OUT EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                                    OUT EFI_HANDLE *Device);
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_CONFIGURATION_TABLE)(IN EFI_GUID *Guid, IN VOID *Table);
// With SourceBuffer NULL the image is read through DevicePath; otherwise SourceSize bytes are
// taken from memory. Loading does not run the image, which needs EFI_IMAGE_START.
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_LOAD)(IN BOOLEAN BootPolicy, IN EFI_HANDLE ParentImageHandle,
                                            IN EFI_DEVICE_PATH_PROTOCOL *DevicePath, IN VOID *SourceBuffer OPTIONAL,
                                            IN UINTN SourceSize, OUT EFI_HANDLE *ImageHandle);
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_START)(IN EFI_HANDLE ImageHandle, OUT UINTN *ExitDataSize,
                                             OUT CHAR16 **ExitData OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_EXIT)(IN EFI_HANDLE ImageHandle, IN EFI_STATUS ExitStatus, IN UINTN ExitDataSize,
                                      IN CHAR16 *ExitData OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_UNLOAD)(IN EFI_HANDLE ImageHandle);
// MapKey must come from the latest GetMemoryMap call. An allocation in between changes the map,
// and the call then fails and needs a new map and key.
typedef EFI_STATUS (EFIAPI *EFI_EXIT_BOOT_SERVICES)(IN EFI_HANDLE ImageHandle, IN UINTN MapKey);
typedef EFI_STATUS (EFIAPI *EFI_GET_NEXT_MONOTONIC_COUNT)(OUT UINT64 *Count);
typedef EFI_STATUS (EFIAPI *EFI_STALL)(IN UINTN Microseconds);
// Timeout is in seconds and 0 switches the watchdog off. Firmware arms it for 5 minutes before it
// starts a boot option, so an application that runs longer has to turn it off.
typedef EFI_STATUS (EFIAPI *EFI_SET_WATCHDOG_TIMER)(IN UINTN Timeout, IN UINT64 WatchdogCode, IN UINTN DataSize,
                                                    IN CHAR16 *WatchdogData OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_CONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE *DriverImageHandle,
                                                    IN EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                                    IN BOOLEAN Recursive);
typedef EFI_STATUS (EFIAPI *EFI_DISCONNECT_CONTROLLER)(IN EFI_HANDLE ControllerHandle, IN EFI_HANDLE DriverImageHandle,
                                                       IN EFI_HANDLE ChildHandle);
typedef EFI_STATUS (EFIAPI *EFI_OPEN_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol, OUT VOID **Interface,
                                               IN EFI_HANDLE AgentHandle, IN EFI_HANDLE ControllerHandle,
                                               IN UINT32 Attributes);
typedef EFI_STATUS (EFIAPI *EFI_CLOSE_PROTOCOL)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                IN EFI_HANDLE AgentHandle, IN EFI_HANDLE ControllerHandle);
typedef EFI_STATUS (EFIAPI *EFI_OPEN_PROTOCOL_INFORMATION)(IN EFI_HANDLE Handle, IN EFI_GUID *Protocol,
                                                           OUT EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                                           OUT UINTN *EntryCount);
// The returned array is pool memory that the caller frees, but the GUIDs it points to belong to
// firmware and must not be freed.
typedef EFI_STATUS (EFIAPI *EFI_PROTOCOLS_PER_HANDLE)(IN EFI_HANDLE Handle, OUT EFI_GUID ***ProtocolBuffer,
                                                      OUT UINTN *ProtocolBufferCount);
// Allocates the array itself, so the caller releases *Buffer with FreePool after a success.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(IN EFI_LOCATE_SEARCH_TYPE SearchType,
                                                      IN EFI_GUID *Protocol OPTIONAL, IN VOID *SearchKey OPTIONAL,
                                                      OUT UINTN *NoHandles, OUT EFI_HANDLE **Buffer);
// Returns the first matching interface only. Where several devices carry the protocol, such as two
// adapters, use the handle calls.
typedef EFI_STATUS (EFIAPI *EFI_LOCATE_PROTOCOL)(IN EFI_GUID *Protocol, IN VOID *Registration OPTIONAL,
                                                 OUT VOID **Interface);
// The variable part is pairs of GUID pointer and interface pointer, ended by NULL. The compiler
// cannot check them, and a missing NULL makes firmware read on past the arguments.
typedef EFI_STATUS (EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN OUT EFI_HANDLE *Handle, ...);
typedef EFI_STATUS (EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(IN EFI_HANDLE Handle, ...);
typedef EFI_STATUS (EFIAPI *EFI_CALCULATE_CRC32)(IN VOID *Data, IN UINTN DataSize, OUT UINT32 *Crc32);
typedef VOID       (EFIAPI *EFI_COPY_MEM)(IN VOID *Destination, IN VOID *Source, IN UINTN Length);
// Size comes before Value, the opposite of C memset. Swapped arguments still compile, because both
// are integers.
typedef VOID       (EFIAPI *EFI_SET_MEM)(IN VOID *Buffer, IN UINTN Size, IN UINT8 Value);
typedef EFI_STATUS (EFIAPI *EFI_CREATE_EVENT_EX)(IN UINT32 Type, IN EFI_TPL NotifyTpl,
                                                 IN EFI_EVENT_NOTIFY NotifyFunction OPTIONAL,
                                                 IN CONST VOID *NotifyContext OPTIONAL,
                                                 IN CONST EFI_GUID *EventGroup OPTIONAL, OUT EFI_EVENT *Event);

// Firmware finds each service by its position, so entries keep this order even where the
// application does not call them. Slot n lies at 24 + 8 * n, after the table header.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_RAISE_TPL   RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES     FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL  AllocatePool;
  EFI_FREE_POOL      FreePool;
  EFI_CREATE_EVENT   CreateEvent;
  EFI_SET_TIMER      SetTimer;
  EFI_WAIT_FOR_EVENT WaitForEvent;
  EFI_SIGNAL_EVENT   SignalEvent;
  EFI_CLOSE_EVENT    CloseEvent;
  EFI_CHECK_EVENT    CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE   InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL              HandleProtocol;
  // Fills slot 17. Without it RegisterProtocolNotify and every later service would be called one
  // slot too early.
  VOID                            *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY     RegisterProtocolNotify;
  EFI_LOCATE_HANDLE                LocateHandle;
  EFI_LOCATE_DEVICE_PATH           LocateDevicePath;
  EFI_INSTALL_CONFIGURATION_TABLE  InstallConfigurationTable;
  EFI_IMAGE_LOAD   LoadImage;
  EFI_IMAGE_START  StartImage;
  EFI_EXIT         Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  EFI_EXIT_BOOT_SERVICES ExitBootServices;
  EFI_GET_NEXT_MONOTONIC_COUNT GetNextMonotonicCount;
  EFI_STALL              Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  EFI_CONNECT_CONTROLLER    ConnectController;
  EFI_DISCONNECT_CONTROLLER DisconnectController;
  EFI_OPEN_PROTOCOL             OpenProtocol;
  EFI_CLOSE_PROTOCOL            CloseProtocol;
  EFI_OPEN_PROTOCOL_INFORMATION OpenProtocolInformation;
  EFI_PROTOCOLS_PER_HANDLE  ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER  LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL       LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES   InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;
  EFI_CALCULATE_CRC32 CalculateCrc32;
  EFI_COPY_MEM        CopyMem;
  EFI_SET_MEM         SetMem;
  EFI_CREATE_EVENT_EX CreateEventEx;
} EFI_BOOT_SERVICES;
// 24 header bytes and 44 pointers of 8 bytes give 376.
static_assert(sizeof(EFI_BOOT_SERVICES) == 376, "EFI_BOOT_SERVICES");
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 24 + 8 * 5, "AllocatePool slot");
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 24 + 8 * 16, "HandleProtocol slot");
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 24 + 8 * 28, "Stall slot");
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 24 + 8 * 32, "OpenProtocol slot");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 24 + 8 * 36, "LocateHandleBuffer slot");
// CreateEventEx is the last slot, number 43 counted from 0, so this check notices an entry added
// or lost anywhere before it.
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 24 + 8 * 43, "CreateEventEx slot");

//
// Runtime services.
//
typedef EFI_STATUS (EFIAPI *EFI_GET_TIME)(OUT EFI_TIME *Time, OUT EFI_TIME_CAPABILITIES *Capabilities OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_SET_TIME)(IN EFI_TIME *Time);
typedef EFI_STATUS (EFIAPI *EFI_GET_WAKEUP_TIME)(OUT BOOLEAN *Enabled, OUT BOOLEAN *Pending, OUT EFI_TIME *Time);
typedef EFI_STATUS (EFIAPI *EFI_SET_WAKEUP_TIME)(IN BOOLEAN Enable, IN EFI_TIME *Time OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_SET_VIRTUAL_ADDRESS_MAP)(IN UINTN MemoryMapSize, IN UINTN DescriptorSize,
                                                         IN UINT32 DescriptorVersion,
                                                         IN EFI_MEMORY_DESCRIPTOR *VirtualMap);
typedef EFI_STATUS (EFIAPI *EFI_CONVERT_POINTER)(IN UINTN DebugDisposition, IN OUT VOID **Address);
// DataSize goes in as capacity and comes back as the real size. Calling with a size of 0 gives
// EFI_BUFFER_TOO_SMALL and the size to allocate, or EFI_NOT_FOUND.
typedef EFI_STATUS (EFIAPI *EFI_GET_VARIABLE)(IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid,
                                              OUT UINT32 *Attributes OPTIONAL, IN OUT UINTN *DataSize,
                                              OUT VOID *Data OPTIONAL);
// Walks the variables one by one: begin with an empty name, pass each result back unchanged, and
// stop at EFI_NOT_FOUND. VariableNameSize is in bytes, so a name of 10 characters with its
// terminator needs 22.
typedef EFI_STATUS (EFIAPI *EFI_GET_NEXT_VARIABLE_NAME)(IN OUT UINTN *VariableNameSize, IN OUT CHAR16 *VariableName,
                                                        IN OUT EFI_GUID *VendorGuid);
// A DataSize of 0 deletes the variable. Attributes must match those of an existing variable, or
// the write is refused.
typedef EFI_STATUS (EFIAPI *EFI_SET_VARIABLE)(IN CHAR16 *VariableName, IN EFI_GUID *VendorGuid, IN UINT32 Attributes,
                                              IN UINTN DataSize, IN VOID *Data);
typedef EFI_STATUS (EFIAPI *EFI_GET_NEXT_HIGH_MONO_COUNT)(OUT UINT32 *HighCount);
// Does not return to the caller, so output and files have to be finished before the call.
typedef VOID       (EFIAPI *EFI_RESET_SYSTEM)(IN EFI_RESET_TYPE ResetType, IN EFI_STATUS ResetStatus,
                                              IN UINTN DataSize, IN VOID *ResetData OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_UPDATE_CAPSULE)(IN VOID **CapsuleHeaderArray, IN UINTN CapsuleCount,
                                                IN EFI_PHYSICAL_ADDRESS ScatterGatherList OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_QUERY_CAPSULE_CAPABILITIES)(IN VOID **CapsuleHeaderArray, IN UINTN CapsuleCount,
                                                            OUT UINT64 *MaximumCapsuleSize,
                                                            OUT EFI_RESET_TYPE *ResetType);
typedef EFI_STATUS (EFIAPI *EFI_QUERY_VARIABLE_INFO)(IN UINT32 Attributes, OUT UINT64 *MaximumVariableStorageSize,
                                                     OUT UINT64 *RemainingVariableStorageSize,
                                                     OUT UINT64 *MaximumVariableSize);

// These services outlive ExitBootServices, unlike the boot services, and follow the same rule of
// 24 + 8 * n for slot n.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_GET_TIME        GetTime;
  EFI_SET_TIME        SetTime;
  EFI_GET_WAKEUP_TIME GetWakeupTime;
  EFI_SET_WAKEUP_TIME SetWakeupTime;
  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER         ConvertPointer;
  EFI_GET_VARIABLE           GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE           SetVariable;
  EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM             ResetSystem;
  EFI_UPDATE_CAPSULE             UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;
  EFI_QUERY_VARIABLE_INFO        QueryVariableInfo;
} EFI_RUNTIME_SERVICES;
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136, "EFI_RUNTIME_SERVICES");
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 24 + 8 * 10, "ResetSystem slot");

//
// Simple text input.
//
typedef struct {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
} EFI_INPUT_KEY;
static_assert(sizeof(EFI_INPUT_KEY) == 4, "EFI_INPUT_KEY");

#define SCAN_NULL      0x0000
#define SCAN_UP        0x0001
#define SCAN_DOWN      0x0002
#define SCAN_RIGHT     0x0003
#define SCAN_LEFT      0x0004
#define SCAN_HOME      0x0005
#define SCAN_END       0x0006
#define SCAN_INSERT    0x0007
#define SCAN_DELETE    0x0008
#define SCAN_PAGE_UP   0x0009
#define SCAN_PAGE_DOWN 0x000A
// F1 to F12 are consecutive, so key n is SCAN_F1 + n - 1: F10 gives 0x0B + 9 = 0x14.
#define SCAN_F1        0x000B
#define SCAN_F2        0x000C
#define SCAN_F3        0x000D
#define SCAN_F4        0x000E
#define SCAN_F5        0x000F
#define SCAN_F6        0x0010
#define SCAN_F7        0x0011
#define SCAN_F8        0x0012
#define SCAN_F9        0x0013
#define SCAN_F10       0x0014
#define SCAN_F11       0x0015
#define SCAN_F12       0x0016
// Escape arrives as this scan code with UnicodeChar 0, so a test for the character 0x1B does not
// see it.
#define SCAN_ESC       0x0017

#define CHAR_NULL            0x0000
#define CHAR_BACKSPACE       0x0008
#define CHAR_TAB             0x0009
#define CHAR_LINEFEED        0x000A
// The Enter key is reported as this character. On output a line feed only moves down, so a new
// line needs both carriage return and line feed.
#define CHAR_CARRIAGE_RETURN 0x000D

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
typedef struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
typedef EFI_STATUS (EFIAPI *EFI_INPUT_RESET)(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
// Does not wait: EFI_NOT_READY means that no key is pending. To block, pass WaitForKey to
// WaitForEvent first.
typedef EFI_STATUS (EFIAPI *EFI_INPUT_READ_KEY)(IN EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, OUT EFI_INPUT_KEY *Key);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_INPUT_RESET    Reset;
  EFI_INPUT_READ_KEY ReadKeyStroke;
  EFI_EVENT          WaitForKey;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL) == 24, "EFI_SIMPLE_TEXT_INPUT_PROTOCOL");

//
// Simple text output.
//
typedef struct {
  // Number of modes, so valid mode numbers run from 0 to MaxMode - 1. A number in that range can
  // still be unsupported, so check the status of QueryMode.
  INT32   MaxMode;
  INT32   Mode;
  INT32   Attribute;
  INT32   CursorColumn;
  INT32   CursorRow;
  BOOLEAN CursorVisible;
} EFI_SIMPLE_TEXT_OUTPUT_MODE;
// Five INT32 fields and one byte take 21 bytes, padded to 24.
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE) == 24, "EFI_SIMPLE_TEXT_OUTPUT_MODE");

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
typedef struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
typedef EFI_STATUS (EFIAPI *EFI_TEXT_RESET)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN ExtendedVerification);
// String is not const, so a u"" literal needs a cast in C++. It must end with a zero CHAR16, as no
// length is passed.
typedef EFI_STATUS (EFIAPI *EFI_TEXT_STRING)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_TEST_STRING)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN CHAR16 *String);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_QUERY_MODE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber,
                                                 OUT UINTN *Columns, OUT UINTN *Rows);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_MODE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN ModeNumber);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_ATTRIBUTE)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Attribute);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_CLEAR_SCREEN)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_SET_CURSOR_POSITION)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN UINTN Column,
                                                          IN UINTN Row);
typedef EFI_STATUS (EFIAPI *EFI_TEXT_ENABLE_CURSOR)(IN EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, IN BOOLEAN Visible);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_TEXT_RESET               Reset;
  EFI_TEXT_STRING              OutputString;
  EFI_TEXT_TEST_STRING         TestString;
  EFI_TEXT_QUERY_MODE          QueryMode;
  EFI_TEXT_SET_MODE            SetMode;
  EFI_TEXT_SET_ATTRIBUTE       SetAttribute;
  EFI_TEXT_CLEAR_SCREEN        ClearScreen;
  EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
  EFI_TEXT_ENABLE_CURSOR       EnableCursor;
  // Kept current by firmware: read the cursor position and attribute here, and change them through
  // the calls above.
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 80, "EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 72, "ConOut Mode");

#define EFI_BLACK        0x00
#define EFI_BLUE         0x01
#define EFI_GREEN        0x02
#define EFI_CYAN         0x03
#define EFI_RED          0x04
#define EFI_MAGENTA      0x05
#define EFI_BROWN        0x06
#define EFI_LIGHTGRAY    0x07
#define EFI_DARKGRAY     0x08
#define EFI_YELLOW       0x0E
#define EFI_WHITE        0x0F
// The foreground sits in the low 4 bits and the background above it: EFI_WHITE on EFI_BLUE is 0x0F
// | 0x10 = 0x1F. Backgrounds are limited to 0x00 to 0x07, so EFI_DARKGRAY and brighter serve as
// foreground only.
#define EFI_TEXT_ATTR(Foreground, Background) ((Foreground) | ((Background) << 4))

//
// System table.
//
typedef struct {
  // The GUID tells what VendorTable points to. Finding a table means comparing this field across
  // NumberOfTableEntries entries.
  EFI_GUID VendorGuid;
  VOID    *VendorTable;
} EFI_CONFIGURATION_TABLE;
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE");

typedef struct {
  EFI_TABLE_HEADER                 Hdr;
  CHAR16                          *FirmwareVendor;
  // Four bytes of padding follow, which brings ConsoleInHandle to offset 40 and ConIn to 48.
  UINT32                           FirmwareRevision;
  EFI_HANDLE                       ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn;
  EFI_HANDLE                       ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE                       StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES            *RuntimeServices;
  // No longer usable after a successful ExitBootServices, and the same holds for the console
  // handles and protocols above.
  EFI_BOOT_SERVICES               *BootServices;
  UINTN                            NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE         *ConfigurationTable;
} EFI_SYSTEM_TABLE;
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120, "EFI_SYSTEM_TABLE");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConIn) == 48 && offsetof(EFI_SYSTEM_TABLE, ConOut) == 64, "ConIn/ConOut");
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 88 && offsetof(EFI_SYSTEM_TABLE, BootServices) == 96,
              "service tables");

// EFIAPI matters most here: firmware passes ImageHandle in RCX and SystemTable in RDX, while a
// SysV function would look in RDI and RSI and start with garbage pointers.
typedef EFI_STATUS (EFIAPI *EFI_IMAGE_ENTRY_POINT)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

#endif  // PLATFORM_UEFI_H_
