/** @file
  SimSimpleNetwork: one NIC's EFI_SIMPLE_NETWORK_PROTOCOL, by default as
  OVMF's virtio-net driver answers (notes/ovmf-nic.md):

  - Revision 0x10000; mode State 2 (Initialized), HwAddressSize 6,
    MediaHeaderSize 14, MaxPacketSize 1500, MultipleTxSupported 1,
    MediaPresentSupported 1, IfType 1.
  - Mode.MediaPresent follows the link only when GetStatus is called: after
    SetLink() the old value stays until the next GetStatus.
  - Statistics and Reset answer EFI_UNSUPPORTED, the size left as given.
    SupportStatistics(counters) makes Statistics answer with those counters
    (Reset = TRUE clears them); resetResult sets what Reset answers.

  - A successful Reset takes the link down for SimNicOptions::renegotiationUs
    when that is set, as a copper adapter renegotiates after a reset.
  - GetStatus takes a NULL interrupt-status pointer, as OVMF does;
    needsInterruptStatus makes it refuse one (EFI_INVALID_PARAMETER), as
    drivers may that read the interrupt status on every call.

  Injection: statisticsFailure, resetFailure, getStatusFailure.  Calls are
  recorded (StatisticsCalls, ResetCalls, GetStatusCalls).  The functions the
  product never uses (Start, Transmit, ...) are recorded as unsupported.
**/
#ifndef TESTS_SIM_SIM_SIMPLE_NETWORK_H_
#define TESTS_SIM_SIM_SIMPLE_NETWORK_H_

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/SimFailure.h"

class Sim;
class SimNic;

class SimSimpleNetwork {
 public:
  struct StatisticsCall {
    BOOLEAN reset;
    UINTN   sizeIn;       ///< *StatisticsSize on entry (0 when NULL)
    bool    tableGiven;
  };

  SimSimpleNetwork(Sim &sim, SimNic &nic);
  SimSimpleNetwork(const SimSimpleNetwork &) = delete;
  SimSimpleNetwork &operator=(const SimSimpleNetwork &) = delete;

  EFI_SIMPLE_NETWORK_PROTOCOL *Protocol() { return &iface_.protocol; }
  /// The mode record the product reads; tests may change any value.
  EFI_SIMPLE_NETWORK_MODE &Mode() { return mode_; }

  // ---- configuration ----
  void SupportStatistics(const EFI_NETWORK_STATISTICS &counters) { statistics_ = counters; }
  void UnsupportStatistics() { statistics_.reset(); }
  const std::optional<EFI_NETWORK_STATISTICS> &Counters() const { return statistics_; }
  EFI_STATUS       resetResult = EFI_UNSUPPORTED;
  bool             needsInterruptStatus = false;
  SimFailureSwitch statisticsFailure;
  SimFailureSwitch resetFailure;
  SimFailureSwitch getStatusFailure;

  // ---- inspection ----
  const std::vector<StatisticsCall> &StatisticsCalls() const { return statisticsCalls_; }
  /// ExtendedVerification of every Reset call.
  const std::vector<BOOLEAN> &ResetCalls() const { return resetCalls_; }
  uint64_t GetStatusCalls() const { return getStatusCalls_; }

  // ---- bodies of the protocol functions ----
  EFI_STATUS Statistics(BOOLEAN reset, UINTN *size, EFI_NETWORK_STATISTICS *table);
  EFI_STATUS Reset(BOOLEAN extendedVerification);
  EFI_STATUS GetStatus(UINT32 *interrupts, VOID **txBuffer);

 private:
  struct Iface {
    EFI_SIMPLE_NETWORK_PROTOCOL protocol;
    SimSimpleNetwork           *owner;
  };

  static SimSimpleNetwork *Self(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI StatisticsThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, UINTN *Size,
                                           EFI_NETWORK_STATISTICS *Table);
  static EFI_STATUS EFIAPI ResetThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ExtendedVerification);
  static EFI_STATUS EFIAPI GetStatusThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *Interrupts, VOID **TxBuf);
  static EFI_STATUS EFIAPI StartThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI StopThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI InitializeThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN ExtraRx, UINTN ExtraTx);
  static EFI_STATUS EFIAPI ShutdownThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  static EFI_STATUS EFIAPI ReceiveFiltersThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                               BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt,
                                               EFI_MAC_ADDRESS *MCastFilter);
  static EFI_STATUS EFIAPI StationAddressThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset,
                                               EFI_MAC_ADDRESS *New);
  static EFI_STATUS EFIAPI MCastIpToMacThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN IPv6, EFI_IP_ADDRESS *IP,
                                             EFI_MAC_ADDRESS *MAC);
  static EFI_STATUS EFIAPI NvDataThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ReadWrite, UINTN Offset,
                                       UINTN BufferSize, VOID *Buffer);
  static EFI_STATUS EFIAPI TransmitThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN HeaderSize, UINTN BufferSize,
                                         VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                         UINT16 *Protocol);
  static EFI_STATUS EFIAPI ReceiveThunk(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *HeaderSize, UINTN *BufferSize,
                                        VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                                        UINT16 *Protocol);

  Sim                                  &sim_;
  SimNic                               &nic_;
  Iface                                 iface_{};
  EFI_SIMPLE_NETWORK_MODE               mode_{};
  std::optional<EFI_NETWORK_STATISTICS> statistics_;
  std::vector<StatisticsCall>           statisticsCalls_;
  std::vector<BOOLEAN>                  resetCalls_;
  uint64_t                              getStatusCalls_ = 0;
};

#endif
