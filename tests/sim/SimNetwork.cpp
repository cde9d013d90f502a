// SimNetwork: the simulated NICs and the handles that carry their protocols.
#include "sim/SimNetwork.h"

#include "sim/Sim.h"
#include "sim/SimRng.h"

// From the UEFI specification (notes/uefi-facts.md, section 1).
const EFI_GUID kSimIp4ServiceBindingGuid = {0xC51711E7, 0xB4BF, 0x404A, {0xBF, 0xB8, 0x0A, 0x04, 0x8E, 0xF1, 0xFF, 0xE4}};
const EFI_GUID kSimIp4Config2Guid = {0x5B446ED1, 0xE30B, 0x4FAA, {0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80}};
const EFI_GUID kSimIp6ConfigGuid = {0x937FE521, 0x95AE, 0x4D1A, {0x89, 0x29, 0x48, 0xBC, 0xD9, 0x0A, 0xD3, 0x1A}};
const EFI_GUID kSimSimpleNetworkGuid = {0xA19832B9, 0xAC25, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
const EFI_GUID kSimAdapterInformationGuid = {0xE5DD1403, 0xD622, 0xC24E, {0x84, 0x88, 0xC7, 0x1B, 0x17, 0xF5, 0xE8, 0x02}};
const EFI_GUID kSimAdapterInfoMediaStateGuid = {0xD7C74207, 0xA831, 0x4A26, {0xB1, 0xF5, 0xD1, 0x93, 0x06, 0x5C, 0xE8, 0xB6}};
const EFI_GUID kSimWiFi2Guid = {0x1B0FB9BF, 0x699D, 0x4FDD, {0xA7, 0xC3, 0x25, 0x46, 0x68, 0x1B, 0xF6, 0x3B}};

namespace {

/// One device-path node: type, sub-type, 16-bit length, payload.
void AppendNode(std::vector<uint8_t> &path, uint8_t type, uint8_t subType, const std::vector<uint8_t> &payload) {
  // The length field counts the node's own 4-byte header and is stored low byte first. A 33-byte
  // MAC payload gives 37, written as 0x25 0x00; the empty end node gives 4.
  const size_t length = 4 + payload.size();
  path.push_back(type);
  path.push_back(subType);
  path.push_back(static_cast<uint8_t>(length & 0xFF));
  path.push_back(static_cast<uint8_t>(length >> 8));
  path.insert(path.end(), payload.begin(), payload.end());
}

/// PciRoot(0)/Pci(device,0)/MAC(mac,IfType)/End, as OVMF gives the MAC handle.
std::vector<uint8_t> NicDevicePath(const SimNicOptions &options) {
  std::vector<uint8_t> path = SimPciPathPrefix(options.pciDevice);
  // The address field of a MAC node is 32 bytes whatever the address length, so the 6 bytes are
  // padded with zeros and the interface type lands at index 32.
  std::vector<uint8_t> mac(33, 0);
  std::copy(options.mac.begin(), options.mac.end(), mac.begin());
  mac[32] = options.ifType;
  AppendNode(path, 0x03, 0x0B, mac);
  AppendNode(path, 0x7F, 0xFF, {});
  return path;
}

}  // namespace

SimNic::SimNic(Sim &sim, const SimNicOptions &options)
    : sim_(sim), options_(options), linkUp_(options.linkUp), config2(sim, *this), config6(sim, *this), snp(sim, *this) {
  const std::string label = SimToUtf8(options.name);
  serviceBinding_.protocol.CreateChild  = CreateChild;
  serviceBinding_.protocol.DestroyChild = DestroyChild;
  serviceBinding_.owner                 = this;
  devicePath_                           = NicDevicePath(options);

  // Passing nullptr makes a new handle, and the installs that follow add their protocols to it.
  // The device path is built before this because its raw data pointer is handed out; devicePath_
  // must not be resized afterwards.
  handle_ = sim.handles.Install(nullptr, kSimSimpleNetworkGuid, snp.Protocol(), label);
  sim.handles.Install(handle_, kSimDevicePathProtocolGuid, devicePath_.data());
  if (options.pci) {
    SimPciOptions pciOptions = *options.pci;
    // The NIC's device number wins over the one in the PCI options, so the controller's path stays
    // a prefix of the NIC's own path.
    pciOptions.device = options.pciDevice;
    pci = std::make_unique<SimPciFunction>(sim, pciOptions);
    pci->AddChild(handle_);
  }
  if (options.adapterInfo) {
    adapterInfo = std::make_unique<SimAdapterInfo>(sim, *this);
    sim.handles.Install(handle_, kSimAdapterInformationGuid, adapterInfo->Protocol());
  }
  if (options.wireless) {
    wifi = std::make_unique<SimWiFi2>(sim, *this);
    sim.handles.Install(handle_, kSimWiFi2Guid, wifi->Protocol());
  }
  // A NIC configured with its link down is left alone here, because DropLinkFor ends by raising
  // the link.
  if (options.linkUpAfterUs && options.linkUp) {
    DropLinkFor(*options.linkUpAfterUs);
  }
  if (options.ipv4Stack == SimIpv4Stack::Running) {
    StartStack();
  }
  // OVMF 2022.11 answers EFI_SUCCESS for a NIC whose stack runs already,
  // 2025.02 EFI_NOT_FOUND for one whose stack cannot start.
  sim.handles.AddDriver(handle_, [this] {
    // StartStack returns false when the stack already runs, so the callback reports stackRunning_
    // instead: a repeated connect still counts as success, and only a stack that could not start
    // counts as failure.
    StartStack();
    return stackRunning_;
  });
}

bool SimNic::StartStack() {
  // The first test keeps a second start from installing the protocols and boot children twice. The
  // RNG is looked up at each attempt, so a NIC refused at construction can still start on a later
  // connect once an RNG exists.
  if (stackRunning_ || options_.ipv4Stack == SimIpv4Stack::Off || (options_.stackNeedsRng && !SimHasRng(sim_))) {
    return false;
  }
  const std::string label = SimToUtf8(options_.name);
  sim_.handles.Install(handle_, kSimIp4ServiceBindingGuid, &serviceBinding_.protocol);
  sim_.handles.Install(handle_, kSimIp4Config2Guid, config2.Protocol());
  sim_.handles.Install(handle_, kSimIp6ConfigGuid, config6.Protocol());
  // OVMF shows Simple Network on two boot child handles of each NIC too.
  for (int child = 1; child <= 2; ++child) {
    // Each pass makes a new handle, but both carry the same interface pointer as the main handle,
    // so all three share one Simple Network state.
    sim_.handles.Install(nullptr, kSimSimpleNetworkGuid, snp.Protocol(), label + " boot child " + std::to_string(child));
  }
  stackRunning_ = true;
  return true;
}

SimNic::~SimNic() {
  // The NIC may outlive its Sim, so only addresses are compared before sim_ is used. While the Sim
  // is current, pending link-up actions must be cancelled because they capture this NIC.
  if (Sim::CurrentOrNull() == &sim_) {
    for (SimActionId id : linkActions_) {
      sim_.clock.Cancel(id);
    }
  }
}

void SimNic::SetLink(bool up) {
  // The test's cable decides: a negotiation under way is over.
  for (SimActionId id : linkActions_) {
    sim_.clock.Cancel(id);
  }
  linkActions_.clear();
  linkUp_ = up;
}

void SimNic::DropLinkFor(uint64_t us) {
  // This also cancels an earlier pending link-up. A drop of 800000 us at time 0 followed by the
  // same drop at 500000 brings the link up at 1300000, not at 800000.
  SetLink(false);
  // The PHY's own doing, like an interrupt: it comes at any priority.
  linkActions_.push_back(sim_.clock.After(
      us,
      [this] {
        // The action has run, so its id is forgotten and a later SetLink has nothing stale to
        // cancel.
        linkActions_.clear();
        linkUp_ = true;
      },
      TPL_HIGH_LEVEL, "link up " + SimToUtf8(options_.name)));
}

EFI_STATUS EFIAPI SimNic::CreateChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *) {
  Sim::Current().RecordUnsupported("Ip4ServiceBinding.CreateChild");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimNic::DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE) {
  Sim::Current().RecordUnsupported("Ip4ServiceBinding.DestroyChild");
  return EFI_UNSUPPORTED;
}

SimNic &SimNetwork::AddNic(const SimNicOptions &options) {
  // NICs are held by pointer so that returned references and the interface addresses given to the
  // firmware stay valid when the vector grows.
  nics_.push_back(std::make_unique<SimNic>(sim_, options));
  return *nics_.back();
}

SimRng &SimNetwork::AddRng() {
  if (!rng_) {
    rng_ = std::make_unique<SimRng>(sim_);
  }
  return *rng_;
}
