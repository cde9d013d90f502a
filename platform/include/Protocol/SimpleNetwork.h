/** @file
  EFI_SIMPLE_NETWORK_PROTOCOL: the NIC itself (state, link, counters, reset).
**/
#ifndef PLATFORM_PROTOCOL_SIMPLE_NETWORK_H_
#define PLATFORM_PROTOCOL_SIMPLE_NETWORK_H_

#include <Uefi.h>

// Expands to an initializer, so it serves to define gEfiSimpleNetworkProtocolGuid; calls pass the
// address of that object instead.
#define EFI_SIMPLE_NETWORK_PROTOCOL_GUID \
  { 0xA19832B9, 0xAC25, 0x11D3, { 0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }

extern EFI_GUID gEfiSimpleNetworkProtocolGuid;

struct EFI_SIMPLE_NETWORK_PROTOCOL;
typedef struct EFI_SIMPLE_NETWORK_PROTOCOL EFI_SIMPLE_NETWORK_PROTOCOL;
// Second name for the same type, so pointers of either name mix without a cast.
typedef EFI_SIMPLE_NETWORK_PROTOCOL EFI_SIMPLE_NETWORK;

#define EFI_SIMPLE_NETWORK_PROTOCOL_REVISION 0x00010000ULL
#define MAX_MCAST_FILTER_CNT 16

// Start moves the interface from Stopped to Started and Initialize from Started to Initialized;
// Shutdown and Stop undo these in the opposite order. Packet traffic, Reset, Statistics and
// GetStatus need the Initialized state.
typedef enum : UINT32 {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
  EfiSimpleNetworkMaxState
} EFI_SIMPLE_NETWORK_STATE;

// These are bits, to be combined with OR. They are used in ReceiveFilterMask, ReceiveFilterSetting
// and the Enable and Disable arguments of ReceiveFilters.
#define EFI_SIMPLE_NETWORK_RECEIVE_UNICAST               0x01
#define EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST             0x02
#define EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST             0x04
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS           0x08
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST 0x10

// Bits reported through InterruptStatus by GetStatus. They reuse the values of the receive filter
// bits (0x01 is also RECEIVE_UNICAST), so the two sets must not be mixed.
#define EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT  0x01
#define EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT 0x02
#define EFI_SIMPLE_NETWORK_COMMAND_INTERRUPT  0x04
#define EFI_SIMPLE_NETWORK_SOFTWARE_INTERRUPT 0x08

/// MediaPresent is refreshed only by GetStatus: read it after a GetStatus
/// call, never on its own.
typedef struct {
  // Stored as a plain UINT32, the same width as the enum, so a value outside the enumerators can
  // still be held and printed.
  UINT32          State;              // EFI_SIMPLE_NETWORK_STATE
  // Number of leading bytes in use in each 32-byte EFI_MAC_ADDRESS of this record. It is 6 for
  // Ethernet, which leaves 26 bytes that are not part of the address.
  UINT32          HwAddressSize;
  UINT32          MediaHeaderSize;
  UINT32          MaxPacketSize;
  UINT32          NvRamSize;
  UINT32          NvRamAccessSize;
  // The mask tells which filter bits the interface supports; ReceiveFilterSetting tells which are
  // on now.
  UINT32          ReceiveFilterMask;
  UINT32          ReceiveFilterSetting;
  UINT32          MaxMCastFilterCount;
  // Only this many leading entries of MCastFilter are meaningful, although the array has room for
  // 16.
  UINT32          MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8           IfType;
  BOOLEAN         MacAddressChangeable;
  BOOLEAN         MultipleTxSupported;
  // When this is FALSE the driver cannot detect a link, and MediaPresent says nothing about the
  // cable. Test it first.
  BOOLEAN         MediaPresentSupported;
  BOOLEAN         MediaPresent;
} EFI_SIMPLE_NETWORK_MODE;
// The last field ends at byte 653, and the 4-byte alignment of the UINT32 fields rounds the size
// up to 656.
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656, "EFI_SIMPLE_NETWORK_MODE");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MCastFilter) == 40, "MCastFilter");
// Ten UINT32 fields take 40 bytes and 16 filters of 32 bytes take 512, so CurrentAddress starts at
// 552. Changing MAX_MCAST_FILTER_CNT would move everything after the array and fail here.
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, CurrentAddress) == 552, "CurrentAddress");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, PermanentAddress) == 616, "PermanentAddress");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, IfType) == 648, "IfType");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MediaPresentSupported) == 651, "MediaPresentSupported");
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MediaPresent) == 652, "MediaPresent");

/// Counters the driver does not keep read as all ones.
typedef struct {
  // The order is fixed by the firmware interface: ten receive counters, ten matching transmit
  // counters, then six that stand alone. A transmit counter therefore lies 80 bytes after its
  // receive twin.
  UINT64 RxTotalFrames;
  UINT64 RxGoodFrames;
  UINT64 RxUndersizeFrames;
  UINT64 RxOversizeFrames;
  UINT64 RxDroppedFrames;
  UINT64 RxUnicastFrames;
  UINT64 RxBroadcastFrames;
  UINT64 RxMulticastFrames;
  UINT64 RxCrcErrorFrames;
  UINT64 RxTotalBytes;
  UINT64 TxTotalFrames;
  UINT64 TxGoodFrames;
  UINT64 TxUndersizeFrames;
  UINT64 TxOversizeFrames;
  UINT64 TxDroppedFrames;
  UINT64 TxUnicastFrames;
  UINT64 TxBroadcastFrames;
  UINT64 TxMulticastFrames;
  UINT64 TxCrcErrorFrames;
  UINT64 TxTotalBytes;
  UINT64 Collisions;
  UINT64 UnsupportedProtocol;
  UINT64 RxDuplicatedFrames;
  UINT64 RxDecryptErrorFrames;
  UINT64 TxErrorFrames;
  UINT64 TxRetryFrames;
} EFI_NETWORK_STATISTICS;
static_assert(sizeof(EFI_NETWORK_STATISTICS) == 208, "EFI_NETWORK_STATISTICS");
static_assert(offsetof(EFI_NETWORK_STATISTICS, TxTotalFrames) == 80, "TxTotalFrames");
// The size handed back by Statistics tells how much of the table was filled. This last counter
// ends at byte 208, so with a smaller returned size it holds no driver value.
static_assert(offsetof(EFI_NETWORK_STATISTICS, TxRetryFrames) == 200, "TxRetryFrames");

typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_START)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_STOP)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_INITIALIZE)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                           IN UINTN ExtraRxBufferSize OPTIONAL,
                                                           IN UINTN ExtraTxBufferSize OPTIONAL);
// Resets the adapter and loads it again with the parameters of the earlier Initialize call, so it
// does not replace Start and Initialize.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_RESET)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                      IN BOOLEAN ExtendedVerification);
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_SHUTDOWN)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This);
// The new setting is (current | Enable) & ~Disable, so Disable wins for a bit named in both. With
// 0x05 set, Enable 0x02 and Disable 0x04 give 0x03.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_RECEIVE_FILTERS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                                IN UINT32 Enable, IN UINT32 Disable,
                                                                IN BOOLEAN ResetMCastFilter,
                                                                IN UINTN MCastFilterCnt OPTIONAL,
                                                                IN EFI_MAC_ADDRESS *MCastFilter OPTIONAL);
// With Reset TRUE the station address returns to PermanentAddress and New is ignored.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_STATION_ADDRESS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                                IN BOOLEAN Reset, IN EFI_MAC_ADDRESS *New OPTIONAL);
/// StatisticsSize is in bytes, in and out.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_STATISTICS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN Reset,
                                                           IN OUT UINTN *StatisticsSize OPTIONAL,
                                                           OUT EFI_NETWORK_STATISTICS *StatisticsTable OPTIONAL);
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_MCAST_IP_TO_MAC)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN IPv6,
                                                                IN EFI_IP_ADDRESS *IP, OUT EFI_MAC_ADDRESS *MAC);
// ReadWrite TRUE reads and FALSE writes, so a swapped flag changes the adapter's NVRAM. Offset and
// BufferSize must be multiples of NvRamAccessSize.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_NVDATA)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN BOOLEAN ReadWrite,
                                                       IN UINTN Offset, IN UINTN BufferSize, IN OUT VOID *Buffer);
/// Either output may be NULL.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_GET_STATUS)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                           OUT UINT32 *InterruptStatus OPTIONAL,
                                                           OUT VOID **TxBuf OPTIONAL);
// The call only queues the frame. Buffer must stay untouched until GetStatus hands its address
// back through TxBuf. A HeaderSize of 0 means that the caller has already built the media header.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_TRANSMIT)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This, IN UINTN HeaderSize,
                                                         IN UINTN BufferSize, IN VOID *Buffer,
                                                         IN EFI_MAC_ADDRESS *SrcAddr OPTIONAL,
                                                         IN EFI_MAC_ADDRESS *DestAddr OPTIONAL,
                                                         IN UINT16 *Protocol OPTIONAL);
// Does not wait: EFI_NOT_READY means that no packet has arrived. BufferSize goes in as capacity
// and comes back as the packet length, or as the length needed on EFI_BUFFER_TOO_SMALL.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_NETWORK_RECEIVE)(IN EFI_SIMPLE_NETWORK_PROTOCOL *This,
                                                        OUT UINTN *HeaderSize OPTIONAL, IN OUT UINTN *BufferSize,
                                                        OUT VOID *Buffer, OUT EFI_MAC_ADDRESS *SrcAddr OPTIONAL,
                                                        OUT EFI_MAC_ADDRESS *DestAddr OPTIONAL,
                                                        OUT UINT16 *Protocol OPTIONAL);

struct EFI_SIMPLE_NETWORK_PROTOCOL {
  UINT64                              Revision;
  EFI_SIMPLE_NETWORK_START            Start;
  EFI_SIMPLE_NETWORK_STOP             Stop;
  EFI_SIMPLE_NETWORK_INITIALIZE       Initialize;
  EFI_SIMPLE_NETWORK_RESET            Reset;
  EFI_SIMPLE_NETWORK_SHUTDOWN         Shutdown;
  EFI_SIMPLE_NETWORK_RECEIVE_FILTERS  ReceiveFilters;
  EFI_SIMPLE_NETWORK_STATION_ADDRESS  StationAddress;
  EFI_SIMPLE_NETWORK_STATISTICS       Statistics;
  EFI_SIMPLE_NETWORK_MCAST_IP_TO_MAC  MCastIpToMac;
  EFI_SIMPLE_NETWORK_NVDATA           NvData;
  // Reading InterruptStatus clears it, and a returned TxBuf is taken off the driver's list. A
  // caller that shares the adapter with a network stack should pass NULL for both and then read
  // Mode->MediaPresent, or it may swallow a completion the stack waits for.
  EFI_SIMPLE_NETWORK_GET_STATUS       GetStatus;
  EFI_SIMPLE_NETWORK_TRANSMIT         Transmit;
  EFI_SIMPLE_NETWORK_RECEIVE          Receive;
  EFI_EVENT                           WaitForPacket;
  // Points to the driver's live record, not a snapshot. Treat it as read-only and change settings
  // through the calls above.
  EFI_SIMPLE_NETWORK_MODE            *Mode;
};
static_assert(sizeof(EFI_SIMPLE_NETWORK_PROTOCOL) == 128, "EFI_SIMPLE_NETWORK_PROTOCOL");
static_assert(offsetof(EFI_SIMPLE_NETWORK_PROTOCOL, Reset) == 32, "Reset");
static_assert(offsetof(EFI_SIMPLE_NETWORK_PROTOCOL, Statistics) == 64, "Statistics");
static_assert(offsetof(EFI_SIMPLE_NETWORK_PROTOCOL, GetStatus) == 88, "GetStatus");
// Revision and the 14 pointers before Mode take 15 * 8 = 120 bytes.
static_assert(offsetof(EFI_SIMPLE_NETWORK_PROTOCOL, Mode) == 120, "Mode");

#endif
