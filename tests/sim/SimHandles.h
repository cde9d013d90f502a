/** @file
  SimHandles: the handle database.

  Handles are opaque unique pointers; a handle disappears when its last
  protocol is uninstalled (handles made with CreateHandle, like the image
  handle, stay).  Lists come back in install order, as on OVMF.

    EFI_HANDLE nic = sim.handles.Install(nullptr, gEfiIp4ServiceBindingProtocolGuid, &sb, "eth0");
    sim.handles.Install(nic, gEfiIp4Config2ProtocolGuid, &config2);
    sim.handles.FailureOf("HandleProtocol", nic, gEfiIp4Config2ProtocolGuid).FailAlways(EFI_DEVICE_ERROR);

  Opens: every OpenProtocol is tracked per (handle, protocol, agent,
  controller, attributes) with a count; CloseProtocol removes every open of
  that (handle, protocol, agent, controller), as the firmware does.
  HandleProtocol opens in the firmware's own name and is not tracked.
  UnbalancedOpens() lists the opens still held whose attributes are in
  BalancedAttributes() - by default everything except GET_PROTOCOL and
  TEST_PROTOCOL, so BY_HANDLE_PROTOCOL opens (which UEFI does not require
  to be closed, but which this product always closes) must be closed by
  the end of a test.  Opens held by a handle marked with
  MarkFirmwareDriver() are the firmware's own (a driver keeps its opens of
  the controllers it manages) and never count as unbalanced.  Uninstalling a protocol drops its BY_HANDLE_PROTOCOL,
  GET_PROTOCOL and TEST_PROTOCOL opens (as the firmware does) and records
  them in DroppedOpens().

  Drivers: AddDriver(handle, start) stands for the drivers that bind to a
  controller when ConnectController reaches it (the network stack on a
  NIC's handle); start returns true when a driver runs on it afterwards.
  ConnectController answers EFI_SUCCESS when one does (OVMF answers so for
  a NIC connected before, too), EFI_NOT_FOUND when none does,
  EFI_INVALID_PARAMETER for a handle that does not exist; Connects() lists
  the calls.

  Failure injection: FailureOf(service, handle, guid) with handle nullptr
  for any handle and kSimAnyGuid for any protocol; services "HandleProtocol", "OpenProtocol",
  "CloseProtocol", "LocateHandleBuffer", "LocateProtocol",
  "LocateDevicePath" (guid = the protocol asked for), "ConnectController"
  (guid: kSimAnyGuid).
**/
#ifndef TESTS_SIM_SIM_HANDLES_H_
#define TESTS_SIM_SIM_HANDLES_H_

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

/// GUID helpers for tests and sim modules.
bool        SimGuidEqual(const EFI_GUID &a, const EFI_GUID &b);
std::string SimGuidToString(const EFI_GUID &guid);

/// GUIDs the core simulation installs itself (kept here so the simulation
/// does not depend on the product's GUID definitions).
extern const EFI_GUID kSimDevicePathProtocolGuid;
/// All zero: in FailureOf, matches any protocol.
extern const EFI_GUID kSimAnyGuid;
extern const EFI_GUID kSimSimpleTextInProtocolGuid;
extern const EFI_GUID kSimSimpleTextOutProtocolGuid;

/// Byte length of a device path up to (not including) its end node.
size_t SimDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path);

class SimHandles {
 public:
  struct OpenRecord {
    EFI_HANDLE handle;
    EFI_GUID   protocol;
    EFI_HANDLE agent;
    EFI_HANDLE controller;
    UINT32     attributes;
    UINT32     count;
  };

  explicit SimHandles(Sim &sim);
  ~SimHandles();

  // ---- building the platform (tests and sim modules) ----

  /// A handle with no protocol yet that stays until the simulation ends.
  EFI_HANDLE CreateHandle(std::string label);
  /// Install `iface` for `guid` on `handle` (nullptr: a new handle) and
  /// return the handle.  A failure is recorded as a simulation error.
  EFI_HANDLE Install(EFI_HANDLE handle, const EFI_GUID &guid, void *iface, std::string label = {});
  /// Remove a protocol; false (and an error) when it was not installed.
  bool Uninstall(EFI_HANDLE handle, const EFI_GUID &guid);
  void SetLabel(EFI_HANDLE handle, std::string label);
  /// A driver that binds to `handle` when ConnectController reaches it;
  /// `start` returns true when it runs there afterwards.
  void AddDriver(EFI_HANDLE handle, std::function<bool()> start);
  /// Label for messages ("eth0", "image", or "handle#3").
  std::string Label(EFI_HANDLE handle) const;

  // ---- inspection ----
  bool  Exists(EFI_HANDLE handle) const;
  void *Interface(EFI_HANDLE handle, const EFI_GUID &guid) const;
  /// Handles carrying `guid`, in install order.
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &guid) const;
  std::vector<OpenRecord> Opens() const;
  /// Current count of one open (0 when not open).
  UINT32 OpenCount(EFI_HANDLE handle, const EFI_GUID &guid, EFI_HANDLE agent, EFI_HANDLE controller,
                   UINT32 attributes) const;
  /// Opens still held that should have been closed.
  std::vector<OpenRecord> UnbalancedOpens() const;
  std::string DescribeOpens(const std::vector<OpenRecord> &opens) const;
  const std::vector<OpenRecord> &DroppedOpens() const { return dropped_; }
  void   SetBalancedAttributes(UINT32 mask) { balanced_ = mask; }
  /// Opens by `agent` belong to a firmware driver, not to the product.
  void   MarkFirmwareDriver(EFI_HANDLE agent) { firmwareDrivers_.push_back(agent); }
  UINT32 BalancedAttributes() const { return balanced_; }
  /// OpenProtocol / CloseProtocol calls that succeeded, in total.
  uint64_t OpenCalls() const { return openCalls_; }
  /// One ConnectController call: the controller and its Recursive flag.
  struct ConnectRecord {
    EFI_HANDLE controller;
    bool       recursive;
  };
  const std::vector<ConnectRecord> &Connects() const { return connects_; }
  uint64_t CloseCalls() const { return closeCalls_; }

  /// Failure switch for one service on one handle (nullptr = any) and GUID.
  SimFailureSwitch &FailureOf(const std::string &service, EFI_HANDLE handle, const EFI_GUID &guid);

  // ---- bodies of the boot services ----
  EFI_STATUS InstallProtocolInterface(EFI_HANDLE *handle, EFI_GUID *protocol, EFI_INTERFACE_TYPE type, VOID *iface);
  EFI_STATUS ReinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *oldIface, VOID *newIface);
  EFI_STATUS UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *iface);
  EFI_STATUS HandleProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **iface);
  EFI_STATUS OpenProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **iface, EFI_HANDLE agent,
                          EFI_HANDLE controller, UINT32 attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE handle, EFI_GUID *protocol, EFI_HANDLE agent, EFI_HANDLE controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE handle, EFI_GUID *protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **entries, UINTN *count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID ***buffer, UINTN *count);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *bufferSize,
                          EFI_HANDLE *buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *count,
                                EFI_HANDLE **buffer);
  EFI_STATUS LocateProtocol(EFI_GUID *protocol, VOID *registration, VOID **iface);
  EFI_STATUS LocateDevicePath(EFI_GUID *protocol, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device);
  EFI_STATUS ConnectController(EFI_HANDLE controller, EFI_HANDLE *drivers, EFI_DEVICE_PATH_PROTOCOL *remaining,
                               BOOLEAN recursive);

 private:
  struct Entry;
  struct Handle;

  Handle *Find(EFI_HANDLE handle) const;
  Entry  *FindEntry(Handle &handle, const EFI_GUID &guid) const;
  std::optional<EFI_STATUS> Injected(const char *service, EFI_HANDLE handle, const EFI_GUID *guid);
  std::vector<Handle *> Search(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol, EFI_STATUS *status);
  EFI_STATUS AddInterface(Handle &handle, const EFI_GUID &guid, void *iface);
  EFI_STATUS RemoveInterface(Handle &handle, const EFI_GUID &guid, void *iface, bool requireMatch);

  Sim                                   &sim_;
  std::vector<std::unique_ptr<Handle>>   all_;       // removed ones too: pointers stay unique
  std::map<const void *, Handle *>       live_;
  uint64_t                               installSerial_ = 0;
  std::vector<OpenRecord>                dropped_;
  std::vector<EFI_HANDLE>                firmwareDrivers_;
  UINT32                                 balanced_ = ~(EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  uint64_t                               openCalls_ = 0;
  uint64_t                               closeCalls_ = 0;
  std::vector<std::pair<const void *, std::function<bool()>>> drivers_;
  std::vector<ConnectRecord>             connects_;
  struct FailureKey {
    std::string service;
    const void *handle;
    EFI_GUID    guid;
  };
  std::vector<std::pair<FailureKey, std::unique_ptr<SimFailureSwitch>>> failures_;
};

#endif
