// SimPci: a PCI function with PCI I/O and the driver that manages it.
#include "sim/SimPci.h"

#include <cstring>
#include <sstream>

#include "sim/Sim.h"

// Models a PCI controller and its driver as two handles. Construction fills the configuration
// bytes, publishes the device path and PCI I/O on the controller handle, then makes the driver
// handle, with a name protocol if asked. Calls through the protocol tables reach static functions;
// those that need the object find it through the owner pointer stored behind the table. AddChild
// ties a child handle to the controller by opening PCI I/O in the driver's name, so it relies on
// both handles from construction. Operations that are not modelled are recorded on the current
// Sim.
const EFI_GUID kSimPciIoGuid = {0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};
const EFI_GUID kSimComponentName2Guid = {0x6A7A5CFF, 0xE8D9, 0x4F70, {0xBA, 0xDA, 0x75, 0xAB, 0x30, 0x25, 0xCE, 0x14}};

namespace {

/// Unsupported member of the PCI I/O record, by slot name.
template <typename Fn>
struct PciUnsupported;
// Matching on the function pointer type yields a stub with exactly the slot's return type,
// parameters and calling convention, so no cast is needed to fill the table.
template <typename R, typename... Args>
struct PciUnsupported<R(EFIAPI *)(Args...)> {
  static R EFIAPI Call(Args...) {
    Sim::Current().RecordUnsupported("PciIo member");
    return EFI_UNSUPPORTED;
  }
};

// Items are compared whole and case-sensitively: "en;de" lists "de", but "en-US" does not list
// "en".
bool LanguageListed(const std::string &list, const char *language) {
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ';')) {
    if (item == language) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> SimPciPathPrefix(UINT8 device) {
  // Each node carries its length in bytes 2 and 3, here 12 and 6. In the PCI node the function
  // number (0) comes before the device number.
  return {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,   // ACPI PNP0A03, UID 0
          0x01, 0x01, 6, 0, 0x00, device};                          // Pci(device, 0)
}

SimPciFunction::SimPciFunction(Sim &sim, const SimPciOptions &options)
    : sim_(sim), options_(options), name_(options.driverName) {
  // Configuration space is little-endian: vendor 0x1AF4 is stored as F4 1A.
  config[0] = static_cast<UINT8>(options.vendorId);
  config[1] = static_cast<UINT8>(options.vendorId >> 8);
  config[2] = static_cast<UINT8>(options.deviceId);
  config[3] = static_cast<UINT8>(options.deviceId >> 8);
  config[0x0B] = 0x02;   // class: network controller
  devicePath_ = SimPciPathPrefix(options.device);
  // The end node is appended before the data pointer is installed below, since growing the vector
  // could move its storage.
  devicePath_.insert(devicePath_.end(), {0x7F, 0xFF, 4, 0});

  pciIo_.owner = this;
  pciIo_.protocol.PollMem = PciUnsupported<EFI_PCI_IO_PROTOCOL_POLL_IO_MEM>::Call;
  pciIo_.protocol.PollIo = PciUnsupported<EFI_PCI_IO_PROTOCOL_POLL_IO_MEM>::Call;
  pciIo_.protocol.Mem = {PciUnsupported<EFI_PCI_IO_PROTOCOL_IO_MEM>::Call, PciUnsupported<EFI_PCI_IO_PROTOCOL_IO_MEM>::Call};
  pciIo_.protocol.Io = {PciUnsupported<EFI_PCI_IO_PROTOCOL_IO_MEM>::Call, PciUnsupported<EFI_PCI_IO_PROTOCOL_IO_MEM>::Call};
  pciIo_.protocol.Pci = {ConfigRead, ConfigWrite};
  pciIo_.protocol.GetLocation = PciUnsupported<EFI_PCI_IO_PROTOCOL_GET_LOCATION>::Call;

  const std::string label = "pci " + std::to_string(options.device);
  handle_ = sim.handles.Install(nullptr, kSimDevicePathProtocolGuid, devicePath_.data(), label);
  sim.handles.Install(handle_, kSimPciIoGuid, &pciIo_.protocol);

  // The driver handle is made even without a name protocol, because AddChild needs it as the agent
  // of its open.
  driver_ = sim.handles.CreateHandle("driver of " + label);
  sim.handles.MarkFirmwareDriver(driver_);
  if (options.componentName2) {
    componentName_.owner = this;
    componentName_.protocol.GetDriverName = GetDriverName;
    componentName_.protocol.GetControllerName = GetControllerName;
    // The pointer goes into the member copy, not the constructor's argument, so the string lives
    // as long as this object.
    componentName_.protocol.SupportedLanguages = options_.languages.data();
    sim.handles.Install(driver_, kSimComponentName2Guid, &componentName_.protocol);
  }
}

void SimPciFunction::AddChild(EFI_HANDLE child) {
  VOID *iface = nullptr;
  EFI_GUID guid = kSimPciIoGuid;
  // Only the open record matters here; the returned interface is not used. A refused open becomes
  // a simulation error, since the child would otherwise be missing from the controller's records.
  if (sim_.handles.OpenProtocol(handle_, &guid, &iface, driver_, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) !=
      EFI_SUCCESS) {
    sim_.RecordError("SimPciFunction: the child open of " + sim_.handles.Label(child) + " failed");
  }
}

EFI_STATUS EFIAPI SimPciFunction::ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                             UINTN Count, VOID *Buffer) {
  Sim &sim = Sim::Current();
  sim.EnterService("PciIo.Pci.Read");
  // The cast holds only while the protocol stays the first member of PciIo, which gives both the
  // same address.
  SimPciFunction *self = reinterpret_cast<PciIo *>(This)->owner;
  // An injected failure comes before the argument checks and leaves the buffer untouched.
  if (auto injected = self->configReadFailure.Next()) {
    return *injected;
  }
  if (Width > EfiPciIoWidthUint64 || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The plain widths are numbered 0 to 3, giving 1, 2, 4 and 8 bytes; the check above turns away
  // the FIFO and fill widths.
  const size_t size = size_t{1} << Width;
  // Count is bounded first so that Count * size cannot overflow. Two 4-byte reads at offset 252
  // would end at 260, past the 256 bytes, and are refused; offset 254 fails the alignment test for
  // that width.
  if (Offset % size != 0 || Count > self->config.size() || Offset + Count * size > self->config.size()) {
    return EFI_UNSUPPORTED;
  }
  std::memcpy(Buffer, self->config.data() + Offset, Count * size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimPciFunction::ConfigWrite(EFI_PCI_IO_PROTOCOL *, EFI_PCI_IO_PROTOCOL_WIDTH, UINT32, UINTN,
                                              VOID *) {
  Sim::Current().RecordUnsupported("PciIo.Pci.Write");
  return EFI_UNSUPPORTED;
}

// On success the caller gets a pointer into name_, which this object keeps owning; it must not be
// freed and ends with the object. On an error Name is not written.
EFI_STATUS EFIAPI SimPciFunction::GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  Sim::Current().EnterService("ComponentName2.GetDriverName");
  SimPciFunction *self = reinterpret_cast<ComponentName *>(This)->owner;
  if (Language == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!LanguageListed(self->options_.languages, Language)) {
    return EFI_UNSUPPORTED;
  }
  *Name = self->name_.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimPciFunction::GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *,
                                                    CHAR16 **) {
  Sim::Current().RecordUnsupported("ComponentName2.GetControllerName");
  return EFI_UNSUPPORTED;
}
