/** @file
  SimPci: one PCI function and the firmware driver that manages it, as on
  OVMF: a controller handle with its device path PciRoot(0)/Pci(device,0)
  and EFI_PCI_IO_PROTOCOL (configuration space of 256 bytes, vendor and
  device ID at 0 and 2), and a driver handle with the driver's Component
  Name 2.  A child the driver makes (a NIC's MAC handle) is recorded as the
  firmware does it: the driver opens the controller's PCI I/O
  BY_CHILD_CONTROLLER for the child.

    SimPciFunction nic(sim, {.vendorId = 0x8086, .deviceId = 0x100E, .driverName = u"Intel PRO/1000"});
    nic.AddChild(macHandle);
    nic.configReadFailure.FailAlways(EFI_DEVICE_ERROR);

  Only Pci.Read is implemented; every other PCI I/O function is recorded
  as unsupported.  GetDriverName answers for the languages in `languages`
  (';'-separated, RFC 4646) and EFI_UNSUPPORTED for any other.
**/
#ifndef TESTS_SIM_SIM_PCI_H_
#define TESTS_SIM_SIM_PCI_H_

#include <Uefi.h>
#include <Protocol/ComponentName2.h>
#include <Protocol/PciIo.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

/// GUIDs written here from the UEFI specification.
extern const EFI_GUID kSimPciIoGuid;
extern const EFI_GUID kSimComponentName2Guid;

struct SimPciOptions {
  UINT16         vendorId = 0x1AF4;                    ///< virtio
  UINT16         deviceId = 0x1000;                    ///< virtio-net (transitional)
  UINT8          device = 2;                           ///< Pci(device, 0)
  std::u16string driverName = u"Virtio Network Driver";
  std::string    languages = "en";
  bool           componentName2 = true;                ///< the driver installs Component Name 2
};

class SimPciFunction {
 public:
  SimPciFunction(Sim &sim, const SimPciOptions &options);
  SimPciFunction(const SimPciFunction &) = delete;
  SimPciFunction &operator=(const SimPciFunction &) = delete;

  EFI_HANDLE Handle() const { return handle_; }
  EFI_HANDLE DriverHandle() const { return driver_; }
  /// The device path of the controller, end node included.
  const std::vector<uint8_t> &DevicePath() const { return devicePath_; }
  /// Record that the driver made `child` from this controller.
  void AddChild(EFI_HANDLE child);

  std::array<UINT8, 256> config{};
  SimFailureSwitch       configReadFailure;

 private:
  struct PciIo {
    EFI_PCI_IO_PROTOCOL protocol;
    SimPciFunction     *owner;
  };
  struct ComponentName {
    EFI_COMPONENT_NAME2_PROTOCOL protocol;
    SimPciFunction              *owner;
  };

  static EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                      UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                       UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name);
  static EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                             EFI_HANDLE Child, CHAR8 *Language, CHAR16 **Name);

  Sim                 &sim_;
  SimPciOptions        options_;
  std::u16string       name_;   ///< terminated copy handed to the product
  std::vector<uint8_t> devicePath_;
  PciIo                pciIo_{};
  ComponentName        componentName_{};
  EFI_HANDLE           handle_ = nullptr;
  EFI_HANDLE           driver_ = nullptr;
};

/// PciRoot(0)/Pci(device,0) without its end node, the start of the device
/// path of anything on that function.
std::vector<uint8_t> SimPciPathPrefix(UINT8 device);

#endif
