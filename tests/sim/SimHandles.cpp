// The handle database: protocols on handles, opens, locate services.
#include "sim/SimHandles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "sim/Sim.h"

// Keeps an in-memory handle database and answers the UEFI protocol services from it. A handle
// holds one entry per protocol GUID, and an entry holds the interface pointer and the opens
// recorded on it. Services resolve a handle through live_, then its entry through FindEntry; all_
// also keeps dead handles, so their addresses stay unique and their labels readable. Simulation
// code uses Install and Uninstall, which record an error when they fail, while the service bodies
// return a status. Several services first ask Injected whether a test wants the call to fail.
const EFI_GUID kSimAnyGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const EFI_GUID kSimDevicePathProtocolGuid = {0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
const EFI_GUID kSimSimpleTextInProtocolGuid = {0x387477c1, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
const EFI_GUID kSimSimpleTextOutProtocolGuid = {0x387477c2, 0x69c7, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

namespace {
// Matches both end nodes, the end of one instance (0x7F/0x01) and the end of the whole path
// (0x7F/0xFF).
constexpr UINT8 kEndType = 0x7F;

// kSimAnyGuid is the wildcard in failure keys: Injected lets it match whatever protocol a call
// names, and also a call that names none.
bool IsAnyGuid(const EFI_GUID &guid) { return SimGuidEqual(guid, kSimAnyGuid); }
}  // namespace

// Comparing bytes is enough because EFI_GUID has no padding: 4 + 2 + 2 + 8 bytes make 16.
bool SimGuidEqual(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0; }

std::string SimGuidToString(const EFI_GUID &g) {
  // The text takes 36 characters and a terminator, for example
  // 09576e91-6d3f-11d2-8e39-00a0c969723b.
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Adds up the node lengths in front of the first end node, which is not counted itself. Nodes of
// 12, 6 and 6 bytes followed by an end node give 24. The path must not be null and must be
// terminated, since nothing else bounds the walk.
size_t SimDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *path) {
  const UINT8 *node = reinterpret_cast<const UINT8 *>(path);
  size_t size = 0;
  for (;;) {
    // The length is little-endian in bytes 2 and 3: 0x0C, 0x00 is 12.
    size_t length = node[2] | (node[3] << 8);
    // A length below 4 cannot even cover the node header, and a length of 0 would keep the loop on
    // the same node forever, so such a node ends the path too.
    if (node[0] == kEndType || length < 4) {
      return size;
    }
    size += length;
    node += length;
  }
}

struct SimHandles::Entry {
  EFI_GUID guid;
  void    *iface;
  uint64_t serial;   // install order across the database
  struct Open {
    EFI_HANDLE agent;
    EFI_HANDLE controller;
    UINT32     attributes;
    // Successful opens with the same agent, controller and attributes; OpenProtocol raises this
    // instead of adding a second record.
    UINT32     count;
  };
  std::vector<Open> opens;
};

struct SimHandles::Handle {
  uint64_t                            serial;
  std::string                         label;
  // True keeps the handle live without protocols; otherwise RemoveInterface retires it together
  // with its last protocol.
  bool                                persistent;
  std::vector<std::unique_ptr<Entry>> entries;
  std::vector<std::unique_ptr<Entry>> retired;   // GUID pointers handed out stay valid
};

SimHandles::SimHandles(Sim &sim) : sim_(sim) {}
SimHandles::~SimHandles() = default;

// Makes a live handle that carries no protocol yet and outlasts the removal of its protocols. An
// empty label becomes "handle#" and the serial, so the third handle is "handle#3".
EFI_HANDLE SimHandles::CreateHandle(std::string label) {
  auto handle = std::make_unique<Handle>();
  // Gives unique numbers because handles stay in all_ after they die.
  handle->serial = all_.size() + 1;
  handle->label = label.empty() ? "handle#" + std::to_string(handle->serial) : std::move(label);
  handle->persistent = true;
  Handle *raw = handle.get();
  live_.emplace(raw, raw);
  all_.push_back(std::move(handle));
  return raw;
}

// With a null handle this makes a new one that dies with its last protocol; otherwise the handle
// must be live. A GUID that is already present is recorded as an error and the old interface
// stays, yet the handle is still returned, so a null result means just a dead or unknown handle.
EFI_HANDLE SimHandles::Install(EFI_HANDLE handle, const EFI_GUID &guid, void *iface, std::string label) {
  Handle *target = nullptr;
  if (handle == nullptr) {
    target = static_cast<Handle *>(CreateHandle(std::move(label)));
    // Overrides the default from CreateHandle, so the handle disappears once its protocols are
    // gone, as firmware handles do.
    target->persistent = false;
  } else {
    target = Find(handle);
    if (target == nullptr) {
      sim_.RecordError("Install " + SimGuidToString(guid) + ": not a live handle");
      return nullptr;
    }
    if (!label.empty()) {
      target->label = std::move(label);
    }
  }
  if (AddInterface(*target, guid, iface) != EFI_SUCCESS) {
    sim_.RecordError("Install " + SimGuidToString(guid) + " on " + target->label + ": already installed");
  }
  return target;
}

// Removes by GUID alone, without comparing the interface pointer. It can still be refused, for
// example while a driver holds the protocol open, and that is recorded as an error.
bool SimHandles::Uninstall(EFI_HANDLE handle, const EFI_GUID &guid) {
  Handle *target = Find(handle);
  EFI_STATUS status = target != nullptr ? RemoveInterface(*target, guid, nullptr, false) : EFI_INVALID_PARAMETER;
  if (status != EFI_SUCCESS) {
    sim_.RecordError("Uninstall " + SimGuidToString(guid) + " from " + Label(handle) + " failed");
  }
  return status == EFI_SUCCESS;
}

void SimHandles::SetLabel(EFI_HANDLE handle, std::string label) {
  if (Handle *target = Find(handle)) {
    target->label = std::move(label);
  }
}

std::string SimHandles::Label(EFI_HANDLE handle) const {
  // Searches all_ rather than live_, so messages about a handle that has already died still show
  // its name. An address that was never a handle is printed as a pointer.
  for (const auto &h : all_) {
    if (h.get() == handle) {
      return h->label;
    }
  }
  std::ostringstream out;
  out << "handle " << handle;
  return out.str();
}

bool SimHandles::Exists(EFI_HANDLE handle) const { return Find(handle) != nullptr; }

// Null means a dead handle, a missing protocol or an interface that was installed as null; the
// caller cannot tell these apart.
void *SimHandles::Interface(EFI_HANDLE handle, const EFI_GUID &guid) const {
  Handle *target = Find(handle);
  Entry *entry = target != nullptr ? FindEntry(*target, guid) : nullptr;
  return entry != nullptr ? entry->iface : nullptr;
}

std::vector<EFI_HANDLE> SimHandles::HandlesWith(const EFI_GUID &guid) const {
  std::vector<std::pair<uint64_t, EFI_HANDLE>> found;
  for (const auto &[key, handle] : live_) {
    if (Entry *entry = FindEntry(*handle, guid)) {
      found.emplace_back(entry->serial, handle);
    }
  }
  // live_ is keyed by address, so its order says nothing about age. Sorting by entry serial gives
  // the order in which this protocol was installed: if handle A is older but B received the
  // protocol first, the result is B, A. LocateProtocol and the locate services rely on this order.
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<EFI_HANDLE> handles;
  for (const auto &[serial, handle] : found) {
    handles.push_back(handle);
  }
  return handles;
}

// Walks all_, so records come in handle creation order. Removed entries add nothing, because
// RemoveInterface moves them to retired.
std::vector<SimHandles::OpenRecord> SimHandles::Opens() const {
  std::vector<OpenRecord> opens;
  for (const auto &handle : all_) {
    for (const auto &entry : handle->entries) {
      for (const auto &open : entry->opens) {
        opens.push_back(
            OpenRecord{handle.get(), entry->guid, open.agent, open.controller, open.attributes, open.count});
      }
    }
  }
  return opens;
}

UINT32 SimHandles::OpenCount(EFI_HANDLE handle, const EFI_GUID &guid, EFI_HANDLE agent, EFI_HANDLE controller,
                             UINT32 attributes) const {
  // The first match is the whole answer, since OpenProtocol keeps one record per combination of
  // agent, controller and attributes.
  for (const OpenRecord &open : Opens()) {
    if (open.handle == handle && SimGuidEqual(open.protocol, guid) && open.agent == agent &&
        open.controller == controller && open.attributes == attributes) {
      return open.count;
    }
  }
  return 0;
}

std::vector<SimHandles::OpenRecord> SimHandles::UnbalancedOpens() const {
  std::vector<OpenRecord> opens = Opens();
  opens.erase(std::remove_if(opens.begin(), opens.end(),
                             [this](const OpenRecord &open) {
                               // Drops opens that have no attribute bit in balanced_, and those
                               // whose agent is listed in firmwareDrivers_. What remains are opens
                               // that still lack their CloseProtocol.
                               return (open.attributes & balanced_) == 0 ||
                                      std::count(firmwareDrivers_.begin(), firmwareDrivers_.end(), open.agent) != 0;
                             }),
              opens.end());
  return opens;
}

std::string SimHandles::DescribeOpens(const std::vector<OpenRecord> &opens) const {
  std::ostringstream out;
  for (const OpenRecord &open : opens) {
    out << "  " << SimGuidToString(open.protocol) << " on " << Label(open.handle) << " by " << Label(open.agent)
        << ", controller " << (open.controller != nullptr ? Label(open.controller) : "NULL") << ", attributes 0x"
        << std::hex << open.attributes << std::dec << ", count " << open.count << "\n";
  }
  return out.str();
}

// Finds the switch for exactly this key or creates a disarmed one. Wildcards are compared
// literally here; they take effect in Injected.
SimFailureSwitch &SimHandles::FailureOf(const std::string &service, EFI_HANDLE handle, const EFI_GUID &guid) {
  for (auto &[key, failure] : failures_) {
    if (key.service == service && key.handle == handle && SimGuidEqual(key.guid, guid)) {
      return *failure;
    }
  }
  // The switch has its own allocation, so a reference returned earlier stays valid while the list
  // grows.
  failures_.emplace_back(FailureKey{service, handle, guid}, std::make_unique<SimFailureSwitch>());
  return *failures_.back().second;
}

// Asks the matching switches in creation order and stops at the first that fails the call.
// Switches behind it are not asked, so that call does not advance their count. A key with a null
// handle matches every handle. Services that pass a null handle or GUID are reached just by keys
// with the wildcard in that place.
std::optional<EFI_STATUS> SimHandles::Injected(const char *service, EFI_HANDLE handle, const EFI_GUID *guid) {
  for (auto &[key, failure] : failures_) {
    if (key.service == service && (key.handle == nullptr || key.handle == handle) &&
        (IsAnyGuid(key.guid) || (guid != nullptr && SimGuidEqual(key.guid, *guid)))) {
      if (auto status = failure->Next()) {
        return status;
      }
    }
  }
  return std::nullopt;
}

EFI_STATUS SimHandles::InstallProtocolInterface(EFI_HANDLE *handle, EFI_GUID *protocol, EFI_INTERFACE_TYPE type,
                                                VOID *iface) {
  if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  // A null *handle asks for a new handle, which is written back to the caller.
  if (*handle == nullptr) {
    *handle = Install(nullptr, *protocol, iface);
    return EFI_SUCCESS;
  }
  // On an existing handle a duplicate GUID is an ordinary EFI_INVALID_PARAMETER here; AddInterface
  // is called directly so that no simulation error is recorded, as Install would do.
  Handle *target = Find(*handle);
  return target != nullptr ? AddInterface(*target, *protocol, iface) : EFI_INVALID_PARAMETER;
}

EFI_STATUS SimHandles::ReinstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *oldIface,
                                                  VOID *newIface) {
  Handle *target = Find(handle);
  if (target == nullptr || protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *entry = FindEntry(*target, *protocol);
  // The caller must name the current interface, otherwise nothing changes.
  if (entry == nullptr || entry->iface != oldIface) {
    return EFI_NOT_FOUND;
  }
  // Swapped in place, so the entry keeps its open records and its serial, and with it its position
  // in locate results.
  entry->iface = newIface;
  return EFI_SUCCESS;
}

EFI_STATUS SimHandles::UninstallProtocolInterface(EFI_HANDLE handle, EFI_GUID *protocol, VOID *iface) {
  Handle *target = Find(handle);
  if (target == nullptr || protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Unlike Uninstall, this requires the interface pointer to match the installed one.
  return RemoveInterface(*target, *protocol, iface, true);
}

// Looks up the interface without adding an open record, so these calls do not show in Opens(). An
// injected failure returns before *iface is cleared; the later failures for a bad handle or
// missing protocol leave it null.
EFI_STATUS SimHandles::HandleProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **iface) {
  if (auto status = Injected("HandleProtocol", handle, protocol)) {
    return *status;
  }
  if (protocol == nullptr || iface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *iface = nullptr;
  Handle *target = Find(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *entry = FindEntry(*target, *protocol);
  if (entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  *iface = entry->iface;
  return EFI_SUCCESS;
}

// Works in stages: validate the arguments and handles, find the entry, check for conflicts with
// existing opens, then record the open. Nothing is recorded unless all stages pass.
EFI_STATUS SimHandles::OpenProtocol(EFI_HANDLE handle, EFI_GUID *protocol, VOID **iface, EFI_HANDLE agent,
                                    EFI_HANDLE controller, UINT32 attributes) {
  if (auto status = Injected("OpenProtocol", handle, protocol)) {
    return *status;
  }
  // A test open returns no interface, so it is the one kind that may pass a null iface.
  if (protocol == nullptr || (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && iface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (iface != nullptr && attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *iface = nullptr;
  }
  Handle *target = Find(handle);
  if (target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Find returns null for a null handle as well, so both flags are false for null and for dead
  // handles.
  bool agentOk = Find(agent) != nullptr;
  bool controllerOk = Find(controller) != nullptr;
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // A child open names the child as controller, so it cannot be the handle that carries the
      // protocol.
      if (!agentOk || !controllerOk || handle == controller) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!agentOk || !controllerOk) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!agentOk) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    // These kinds do not check agent or controller, and a get or by-handle open stores both as
    // given.
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    // Attributes are compared as a whole value, so a combination other than driver plus exclusive
    // ends here.
    default:
      return EFI_INVALID_PARAMETER;
  }
  Entry *entry = FindEntry(*target, *protocol);
  if (entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Request kinds that an existing exclusive open refuses.
  constexpr UINT32 kExclusiveKinds = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  // Say agent A holds a driver open (0x10). A second driver request from A gets
  // EFI_ALREADY_STARTED, one from agent B gets EFI_ACCESS_DENIED, and a get request (0x02) passes
  // both tests. If the existing open has the exclusive bit (0x20), the first test refuses driver
  // and exclusive requests whoever asks.
  for (const auto &open : entry->opens) {
    if ((open.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) && (attributes & kExclusiveKinds)) {
      return EFI_ACCESS_DENIED;
    }
    if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) && (attributes & EFI_OPEN_PROTOCOL_BY_DRIVER)) {
      // The agent that already holds the driver open still receives the interface with this
      // status. iface is not null here, because a request with the driver bit is not a test open.
      if (open.agent == agent) {
        *iface = entry->iface;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
  }
  // A test open ends here: it has passed the conflict checks, but is neither counted nor recorded.
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    return EFI_SUCCESS;
  }
  *iface = entry->iface;
  ++openCalls_;
  for (auto &open : entry->opens) {
    if (open.agent == agent && open.controller == controller && open.attributes == attributes) {
      ++open.count;
      return EFI_SUCCESS;
    }
  }
  entry->opens.push_back(Entry::Open{agent, controller, attributes, 1});
  return EFI_SUCCESS;
}

// Needs a live agent, while the controller may be null.
EFI_STATUS SimHandles::CloseProtocol(EFI_HANDLE handle, EFI_GUID *protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  if (auto status = Injected("CloseProtocol", handle, protocol)) {
    return *status;
  }
  Handle *target = Find(handle);
  if (target == nullptr || protocol == nullptr || Find(agent) == nullptr ||
      (controller != nullptr && Find(controller) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *entry = FindEntry(*target, *protocol);
  if (entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t before = entry->opens.size();
  // Removes the matching records whatever their attributes or count, so a single close ends three
  // identical get opens whose record has count 3.
  entry->opens.erase(std::remove_if(entry->opens.begin(), entry->opens.end(),
                                    [&](const Entry::Open &open) {
                                      return open.agent == agent && open.controller == controller;
                                    }),
                     entry->opens.end());
  // Nothing was erased, so this agent and controller had no open here; closeCalls_ counts
  // successful closes.
  if (entry->opens.size() == before) {
    return EFI_NOT_FOUND;
  }
  ++closeCalls_;
  return EFI_SUCCESS;
}

EFI_STATUS SimHandles::OpenProtocolInformation(EFI_HANDLE handle, EFI_GUID *protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **entries, UINTN *count) {
  Handle *target = Find(handle);
  if (target == nullptr || protocol == nullptr || entries == nullptr || count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Entry *entry = FindEntry(*target, *protocol);
  if (entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The caller receives a pool copy, which later opens and closes do not change.
  auto *list = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(sim_.pool.AllocateForProduct(
      entry->opens.size() * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), "OpenProtocolInformation"));
  for (size_t i = 0; i < entry->opens.size(); ++i) {
    const auto &open = entry->opens[i];
    list[i] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{open.agent, open.controller, open.attributes, open.count};
  }
  *entries = list;
  *count = entry->opens.size();
  return EFI_SUCCESS;
}

EFI_STATUS SimHandles::ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID ***buffer, UINTN *count) {
  Handle *target = Find(handle);
  // A live handle without protocols, as CreateHandle makes, is also answered with
  // EFI_INVALID_PARAMETER.
  if (target == nullptr || buffer == nullptr || count == nullptr || target->entries.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  auto **list = static_cast<EFI_GUID **>(
      sim_.pool.AllocateForProduct(target->entries.size() * sizeof(EFI_GUID *), "ProtocolsPerHandle"));
  for (size_t i = 0; i < target->entries.size(); ++i) {
    // The array is a pool buffer, but its elements point into the entries themselves.
    // RemoveInterface therefore retires entries instead of freeing them.
    list[i] = &target->entries[i]->guid;
  }
  *buffer = list;
  *count = target->entries.size();
  return EFI_SUCCESS;
}

// Shared by both handle-locating services. AllHandles follows handle creation order, ByProtocol
// the order in which the protocol was installed. EFI_SUCCESS implies at least one handle, since an
// empty result becomes EFI_NOT_FOUND.
std::vector<SimHandles::Handle *> SimHandles::Search(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *protocol,
                                                      EFI_STATUS *status) {
  std::vector<Handle *> found;
  *status = EFI_SUCCESS;
  if (type == AllHandles) {
    for (const auto &handle : all_) {
      // all_ supplies the order and live_ filters out the dead handles.
      if (live_.count(handle.get()) != 0) {
        found.push_back(handle.get());
      }
    }
  } else if (type == ByProtocol && protocol != nullptr) {
    for (EFI_HANDLE handle : HandlesWith(*protocol)) {
      found.push_back(static_cast<Handle *>(handle));
    }
  } else if (type == ByRegisterNotify) {
    // Recorded for the test as well as refused, so the unsupported search does not pass unnoticed.
    sim_.RecordUnsupported("LocateHandle(ByRegisterNotify)");
    *status = EFI_UNSUPPORTED;
  } else {
    *status = EFI_INVALID_PARAMETER;
  }
  if (*status == EFI_SUCCESS && found.empty()) {
    *status = EFI_NOT_FOUND;
  }
  return found;
}

EFI_STATUS SimHandles::LocateHandle(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *bufferSize,
                                    EFI_HANDLE *buffer) {
  if (bufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS status;
  std::vector<Handle *> found = Search(type, protocol, &status);
  if (status != EFI_SUCCESS) {
    return status;
  }
  UINTN needed = found.size() * sizeof(EFI_HANDLE);
  // Checked before the null buffer, so a caller can ask for the size with *bufferSize 0 and no
  // buffer. Three handles with 8-byte pointers then give EFI_BUFFER_TOO_SMALL and 24.
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::copy(found.begin(), found.end(), buffer);
  *bufferSize = needed;
  return EFI_SUCCESS;
}

// Passes a null handle to Injected, so only failure keys without a specific handle apply. Past the
// argument check, a failed search leaves a count of 0 and a null buffer.
EFI_STATUS SimHandles::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, EFI_GUID *protocol, VOID *key, UINTN *count,
                                          EFI_HANDLE **buffer) {
  if (auto status = Injected("LocateHandleBuffer", nullptr, protocol)) {
    return *status;
  }
  if (count == nullptr || buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *count = 0;
  *buffer = nullptr;
  EFI_STATUS status;
  std::vector<Handle *> found = Search(type, protocol, &status);
  if (status != EFI_SUCCESS) {
    return status;
  }
  auto *list =
      static_cast<EFI_HANDLE *>(sim_.pool.AllocateForProduct(found.size() * sizeof(EFI_HANDLE), "LocateHandleBuffer"));
  std::copy(found.begin(), found.end(), list);
  *buffer = list;
  *count = found.size();
  return EFI_SUCCESS;
}

// Picks the handle that received the protocol first; the registration argument is ignored. When no
// handle has it, *iface becomes null.
EFI_STATUS SimHandles::LocateProtocol(EFI_GUID *protocol, VOID *registration, VOID **iface) {
  if (auto status = Injected("LocateProtocol", nullptr, protocol)) {
    return *status;
  }
  if (protocol == nullptr || iface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> handles = HandlesWith(*protocol);
  *iface = handles.empty() ? nullptr : Interface(handles.front(), *protocol);
  return handles.empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Registers a start function for one controller, to be run by ConnectController; it returns
// whether the driver started. Several may be registered for the same handle.
void SimHandles::AddDriver(EFI_HANDLE handle, std::function<bool()> start) {
  drivers_.emplace_back(handle, std::move(start));
}

// Ignores the driver image list and the remaining device path. Recursion is recorded but does not
// change which drivers are started.
EFI_STATUS SimHandles::ConnectController(EFI_HANDLE controller, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *,
                                         BOOLEAN recursive) {
  if (auto status = Injected("ConnectController", controller, nullptr)) {
    return *status;
  }
  if (Find(controller) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Logged before any driver starts, so a connect that ends in EFI_NOT_FOUND is listed too; an
  // injected failure or a dead handle is not.
  connects_.push_back({controller, recursive != 0});
  bool started = false;
  for (auto &[handle, start] : drivers_) {
    if (handle == controller) {
      // start() stands on the left so that every matching driver runs, even after an earlier one
      // has started; the other order would short-circuit.
      started = start() || started;
    }
  }
  return started ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Finds the handle with the protocol whose device path is the longest prefix of *path, then moves
// *path to the part that is left. If the path has nodes of 12, 6, 6 and 42 bytes and the best
// handle covers the first 24, *path ends up at the 42-byte node. On a full match it points at the
// end node. On failure *path and *device stay unchanged.
EFI_STATUS SimHandles::LocateDevicePath(EFI_GUID *protocol, EFI_DEVICE_PATH_PROTOCOL **path, EFI_HANDLE *device) {
  if (auto status = Injected("LocateDevicePath", nullptr, protocol)) {
    return *status;
  }
  if (protocol == nullptr || path == nullptr || *path == nullptr || device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *wanted = reinterpret_cast<const UINT8 *>(*path);
  size_t wantedSize = SimDevicePathSize(*path);
  Handle *best = nullptr;
  size_t bestSize = 0;
  for (EFI_HANDLE candidate : HandlesWith(*protocol)) {
    auto *handlePath = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface(candidate, kSimDevicePathProtocolGuid));
    if (handlePath == nullptr) {
      continue;
    }
    size_t size = SimDevicePathSize(handlePath);
    // The size test comes before memcmp so that the comparison stays inside the wanted path. Equal
    // bytes also parse into equal nodes, so a match ends on a node boundary. Testing best for null
    // lets a path of size 0 match, and the strict comparison keeps the earlier installed handle on
    // a tie.
    if (size <= wantedSize && (best == nullptr || size > bestSize) && std::memcmp(handlePath, wanted, size) == 0) {
      best = static_cast<Handle *>(candidate);
      bestSize = size;
    }
  }
  if (best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *device = best;
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(wanted + bestSize));
  return EFI_SUCCESS;
}

// The liveness test used throughout: null, unknown and dead handles all give null. The pointer is
// looked up as a key and not dereferenced, so a stale handle can be passed in.
SimHandles::Handle *SimHandles::Find(EFI_HANDLE handle) const {
  auto it = live_.find(handle);
  return it != live_.end() ? it->second : nullptr;
}

SimHandles::Entry *SimHandles::FindEntry(Handle &handle, const EFI_GUID &guid) const {
  for (const auto &entry : handle.entries) {
    if (SimGuidEqual(entry->guid, guid)) {
      return entry.get();
    }
  }
  return nullptr;
}

// Keeps a GUID unique within its handle, which FindEntry relies on. The serial rises across the
// whole database, so a protocol that is removed and installed again moves to the end of locate
// results.
EFI_STATUS SimHandles::AddInterface(Handle &handle, const EFI_GUID &guid, void *iface) {
  if (FindEntry(handle, guid) != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  handle.entries.push_back(std::make_unique<Entry>(Entry{guid, iface, ++installSerial_, {}}));
  return EFI_SUCCESS;
}

/// Removes one protocol like the firmware: opens by handle, get and test
/// are dropped (and remembered); driver opens refuse the removal.
EFI_STATUS SimHandles::RemoveInterface(Handle &handle, const EFI_GUID &guid, void *iface, bool requireMatch) {
  auto it = std::find_if(handle.entries.begin(), handle.entries.end(),
                         [&](const auto &entry) { return SimGuidEqual(entry->guid, guid); });
  // Uninstall passes requireMatch as false and the pointer is then ignored; the boot service
  // insists on the installed one.
  if (it == handle.entries.end() || (requireMatch && (*it)->iface != iface)) {
    return EFI_NOT_FOUND;
  }
  // The three bits make the mask 0x07. Child (0x08), driver (0x10) and exclusive (0x20) opens have
  // a bit outside it and block the removal.
  constexpr UINT32 kDroppable =
      EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL | EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  // Checked for all opens before anything is dropped, so a refused removal leaves the entry
  // unchanged.
  for (const auto &open : (*it)->opens) {
    if ((open.attributes & ~kDroppable) != 0) {
      return EFI_ACCESS_DENIED;
    }
  }
  for (const auto &open : (*it)->opens) {
    dropped_.push_back(OpenRecord{&handle, guid, open.agent, open.controller, open.attributes, open.count});
  }
  (*it)->opens.clear();
  // Moved out before the erase, so the Entry object and its GUID outlive the removal.
  handle.retired.push_back(std::move(*it));
  handle.entries.erase(it);
  if (handle.entries.empty() && !handle.persistent) {
    // Just the lookup entry goes; all_ still owns the Handle, so the reference stays valid and its
    // address is not reused for a new handle.
    live_.erase(&handle);
  }
  return EFI_SUCCESS;
}
