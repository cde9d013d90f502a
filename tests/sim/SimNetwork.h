/** @file
  SimNetwork: the network interfaces of the simulated PC, one SimNic each.

  A NIC is one handle, as on OVMF (notes/ovmf-nic.md): it carries the IPv4
  service binding, IPv4 config2, Simple Network and a device path
  (PciRoot/Pci/MAC) and IPv6 config; a Wi-Fi NIC also carries the Wi-Fi connection II
  protocol, and an adapter that reports its link state the adapter
  information protocol (OVMF has neither).  Two more handles per NIC carry
  Simple Network only, like OVMF's boot child handles, so code that counts
  interfaces by Simple Network is caught.  Handle order is the order of
  AddNic calls.  Each NIC hangs on a PCI function of its own (SimPci) whose
  driver made it, by default OVMF's virtio-net (1af4:1000, "Virtio Network
  Driver"); `.pci = std::nullopt` gives a NIC on no PCI function.

  The IPv4 stack (the service binding, config2 and the boot child handles)
  is the network stack's doing, not the adapter's: without it the handle
  has Simple Network and the device path alone.  It runs from the start,
  starts only when ConnectController reaches the NIC's handle (a PC set to
  fast boot), or never (switched off in setup); with stackNeedsRng it
  starts only where the firmware has an RNG protocol (sim/SimRng.h), as on
  OVMF 2025.02.

    SimNetwork net(sim());
    SimNic &eth0 = net.AddNic();                                   // OVMF virtio-net
    SimNic &wlan = net.AddNic({.name = u"wlan0", .wireless = true});
    eth0.config2.dhcpDelayUs = 1500000;                            // address 1.5 s after DHCP is on
    eth0.config2.dhcpDelayUs.reset();                              // never an address
    eth0.SetLink(false);                                           // cable out (seen after GetStatus)
    net.AddNic({.linkUpAfterUs = 800000});                         // link 0.8 s after the driver starts
    net.AddNic({.renegotiationUs = 2500000});                      // link down 2.5 s after a Reset
    eth0.snp.SupportStatistics(counters);                          // default: EFI_UNSUPPORTED
    wlan.wifi->scanDelayUs = 250000;                               // scan done 0.25 s after GetNetworks
    net.AddNic({.ipv4Stack = SimIpv4Stack::AfterConnect});         // IPv4 once the NIC is connected
    net.AddNic({.stackNeedsRng = true});                           // no IPv4 without a SimRng

  Lifetime: make the SimNetwork after the Sim and let it outlive it (a
  fixture member does); it never calls into the simulation when destroyed,
  so the fixture's end-of-test checks still see every protocol open.
**/
#ifndef TESTS_SIM_SIM_NETWORK_H_
#define TESTS_SIM_SIM_NETWORK_H_

#include <Uefi.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimAdapterInfo.h"
#include "sim/SimIp4Config2.h"
#include "sim/SimPci.h"
#include "sim/SimIp6Config.h"
#include "sim/SimRng.h"
#include "sim/SimSimpleNetwork.h"
#include "sim/SimWiFi2.h"

#include <Protocol/ServiceBinding.h>

class Sim;

/// GUIDs of the network protocols, written here from the UEFI
/// specification so that a wrong GUID in the product fails the tests.
extern const EFI_GUID kSimIp4ServiceBindingGuid;
extern const EFI_GUID kSimIp4Config2Guid;
extern const EFI_GUID kSimIp6ConfigGuid;
extern const EFI_GUID kSimSimpleNetworkGuid;
extern const EFI_GUID kSimAdapterInformationGuid;
extern const EFI_GUID kSimAdapterInfoMediaStateGuid;
extern const EFI_GUID kSimWiFi2Guid;

/// Whether the firmware's IPv4 stack runs on a NIC.
enum class SimIpv4Stack { Running, AfterConnect, Off };

struct SimNicOptions {
  std::u16string       name = u"eth0";
  UINT8                ifType = 1;                          ///< IfType of the interface information
  std::array<UINT8, 6> mac = {0x52, 0x54, 0x00, 0x00, 0x00, 0x01};
  bool                 wireless = false;                    ///< install the Wi-Fi connection II protocol
  bool                 adapterInfo = false;                 ///< install adapter information (media state)
  bool                 linkUp = true;
  UINT8                pciDevice = 2;                       ///< Pci(device, 0) node of the device path
  /// The PCI function and driver behind the NIC (its `device` is pciDevice).
  std::optional<SimPciOptions> pci = SimPciOptions{};
  /// A copper adapter whose driver has just started: the link is down and
  /// comes up this long after the NIC is made (linkUp must be true).
  std::optional<uint64_t> linkUpAfterUs = std::nullopt;
  /// A copper adapter renegotiating: every successful Simple Network Reset
  /// takes the link down for this long.
  std::optional<uint64_t> renegotiationUs = std::nullopt;
  SimIpv4Stack ipv4Stack = SimIpv4Stack::Running;
  /// The stack starts only where an RNG protocol exists (OVMF 2025.02).
  bool stackNeedsRng = false;
};

class SimNic {
 private:
  // First: the protocol models below read them while they are built.
  Sim          &sim_;
  SimNicOptions options_;
  bool          linkUp_;

 public:
  SimNic(Sim &sim, const SimNicOptions &options);
  ~SimNic();
  SimNic(const SimNic &) = delete;
  SimNic &operator=(const SimNic &) = delete;

  /// The NIC's MAC handle: Simple Network, and the IPv4 service binding
  /// while the stack runs.
  EFI_HANDLE Handle() const { return handle_; }
  /// True once the IPv4 stack runs on the NIC.
  bool StackRunning() const { return stackRunning_; }
  const SimNicOptions &Options() const { return options_; }

  /// Plug or pull the cable (ending a negotiation under way).  Simple
  /// Network shows it after its next GetStatus; DHCP binds no address while
  /// the link is down.
  void SetLink(bool up);
  bool LinkUp() const { return linkUp_; }
  /// Take the link down now and bring it up again `us` later; a new drop
  /// restarts the negotiation.
  void DropLinkFor(uint64_t us);

  /// True while IPv4 config2 holds a station address.
  bool HasAddress() const { return config2.HasAddress(); }

  SimIp4Config2                   config2;
  SimIp6Config                    config6;   ///< IPv6 configuration, on the same handle as on OVMF
  SimSimpleNetwork                snp;
  std::unique_ptr<SimAdapterInfo> adapterInfo;   ///< null unless options.adapterInfo
  std::unique_ptr<SimWiFi2>       wifi;          ///< null unless options.wireless
  std::unique_ptr<SimPciFunction> pci;           ///< null when options.pci is empty

  /// The IPv4 service binding's children are not simulated: CreateChild and
  /// DestroyChild are recorded as unsupported calls.
  struct ServiceBinding {
    EFI_SERVICE_BINDING_PROTOCOL protocol;
    SimNic                      *owner;
  };

 private:
  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *Child);
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE Child);
  /// Install the IPv4 stack on the handle where it may run; true when it started now.
  bool StartStack();

  EFI_HANDLE               handle_ = nullptr;
  ServiceBinding           serviceBinding_{};
  std::vector<SimActionId> linkActions_;   ///< scheduled link-up moments
  std::vector<uint8_t> devicePath_;
  bool                 stackRunning_ = false;
};

class SimNetwork {
 public:
  explicit SimNetwork(Sim &sim) : sim_(sim) {}

  /// A new NIC after the existing ones in handle order.
  SimNic &AddNic(const SimNicOptions &options = {});
  SimNic &Nic(size_t index) { return *nics_.at(index); }
  size_t  Count() const { return nics_.size(); }
  /// The firmware's RNG protocol (made before the NICs whose stack needs it).
  SimRng &AddRng();

 private:
  Sim                                  &sim_;
  std::vector<std::unique_ptr<SimNic>>  nics_;
  std::unique_ptr<SimRng>               rng_;
};

#endif
