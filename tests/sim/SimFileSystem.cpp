// Simulated FAT volumes; see SimFileSystem.h.
#include "sim/SimFileSystem.h"

#include "sim/Sim.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace sim {

// Implements an in-memory volume behind the UEFI file protocols. Firmware-style calls enter
// through static functions that cast the This pointer back to the volume or file handle it is
// embedded in, then work on a tree of nodes owned by their parents. Each file has two buffers:
// reads and writes use the working one, and Close or Flush copies it to the committed one, which
// ReadFile() returns. The first handle on a node refreshes the working buffer from the committed
// one. Open counts and the live_ set follow each handle from NewHandle() to Release(), which frees
// it.
struct SimVolume::Node {
  std::u16string name;
  bool isDirectory = false;
  Node* parent = nullptr;
  std::vector<uint8_t> committed;  // on the medium
  std::vector<uint8_t> working;    // what open handles read and write
  // Handles now open on this node. Zero makes NewHandle reload the working data; one tells Delete
  // that its caller holds the last handle.
  int openCount = 0;
  std::vector<std::unique_ptr<Node>> children;  // in creation order, as a directory read lists them
};

// The protocol is the first member, so the firmware-facing This pointer is
// the handle itself.
struct SimVolume::FileHandle {
  EFI_FILE_PROTOCOL Protocol;
  SimVolume* Volume;
  Node* Target;
  uint64_t Mode;
  // Byte offset for a file, index into children for a directory.
  uint64_t Position;
};
// Standard layout guarantees that the object and its first member share one address. The assertion
// doesn't check which member is first, so keep Protocol at the top when adding fields.
static_assert(std::is_standard_layout_v<SimVolume::FileHandle>, "This cast needs the protocol first");

namespace {

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
  // The size test must come first, since this form of std::equal reads as many elements from b as
  // a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// Cuts a path at each backslash and drops empty parts, so "\logs\\boot.log" gives "logs" and
// "boot.log". An empty path gives no parts.
std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (c == u'\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool SameGuid(const EFI_GUID* a, const EFI_GUID* b) { return std::memcmp(a, b, sizeof(EFI_GUID)) == 0; }

constexpr uint64_t kModeRead = EFI_FILE_MODE_READ;
constexpr uint64_t kModeReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr uint64_t kModeCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

SimVolume::Node* Child(SimVolume::Node* dir, const std::u16string& name) {
  for (auto& child : dir->children) {
    if (SameName(child->name, name)) return child.get();
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device paths

void DevicePathBuilder::Node(uint8_t type, uint8_t subType, const std::vector<uint8_t>& payload) {
  // The Length field counts its own 4-byte header and is stored low byte first: a 38-byte payload
  // gives 42, stored as 2A 00.
  const size_t length = 4 + payload.size();
  bytes_.push_back(type);
  bytes_.push_back(subType);
  bytes_.push_back(uint8_t(length & 0xFF));
  bytes_.push_back(uint8_t(length >> 8));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

DevicePathBuilder& DevicePathBuilder::PciRoot(uint32_t uid) {
  const uint32_t hid = 0x0A0341D0;  // EISA "PNP0A03"
  std::vector<uint8_t> payload(8);
  std::memcpy(payload.data(), &hid, 4);
  std::memcpy(payload.data() + 4, &uid, 4);
  Node(ACPI_DEVICE_PATH, ACPI_DP, payload);
  return *this;
}

DevicePathBuilder& DevicePathBuilder::Pci(uint8_t device, uint8_t function) {
  Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device});
  return *this;
}

DevicePathBuilder& DevicePathBuilder::Usb(uint8_t port, uint8_t interfaceNumber) {
  Node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {port, interfaceNumber});
  return *this;
}

DevicePathBuilder& DevicePathBuilder::Sata(uint16_t port) {
  Node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {uint8_t(port), uint8_t(port >> 8), 0xFF, 0xFF, 0, 0});
  return *this;
}

DevicePathBuilder& DevicePathBuilder::HardDrive(uint32_t partition) {
  // The structure size includes the 4 header bytes that Node() adds itself, so they are taken off
  // here. Start, size and signature of the partition stay zero.
  std::vector<uint8_t> payload(sizeof(HARDDRIVE_DEVICE_PATH) - 4, 0);
  std::memcpy(payload.data(), &partition, 4);
  payload[36] = 0x01;  // MBR
  payload[37] = 0x01;  // 32-bit signature
  Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, payload);
  return *this;
}

DevicePathBuilder& DevicePathBuilder::EndInstance() {
  Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {});
  return *this;
}

DevicePathBuilder& DevicePathBuilder::End() {
  Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
  return *this;
}

DevicePathBuilder& DevicePathBuilder::RawNode(uint8_t type, uint8_t subType, uint16_t length) {
  bytes_.push_back(type);
  bytes_.push_back(subType);
  bytes_.push_back(uint8_t(length & 0xFF));
  bytes_.push_back(uint8_t(length >> 8));
  for (int i = 4; i < std::max<int>(length, 4); i++) bytes_.push_back(0);
  return *this;
}

std::vector<uint8_t> DevicePathBuilder::UsbStick(uint8_t port) {
  return DevicePathBuilder().PciRoot().Pci(4, 0).Usb(port).End().Bytes();
}

std::vector<uint8_t> DevicePathBuilder::UsbStickPartition(uint8_t port) {
  return DevicePathBuilder().PciRoot().Pci(4, 0).Usb(port).HardDrive(1).End().Bytes();
}

std::vector<uint8_t> DevicePathBuilder::SataDisk(uint16_t port) {
  return DevicePathBuilder().PciRoot().Pci(31, 2).Sata(port).HardDrive(1).End().Bytes();
}

// ---------------------------------------------------------------------------
// Volume set-up and inspection

SimVolume::SimVolume() : root_(std::make_unique<Node>()) {
  root_->isDirectory = true;
  protocol_.Protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  protocol_.Protocol.OpenVolume = &SimVolume::OpenVolume;
  // OpenVolume receives only the protocol pointer and casts it to VolumeProtocol to read this
  // field, so Protocol must stay the first member there too.
  protocol_.Owner = this;
}

SimVolume::~SimVolume() {
  for (FileHandle* handle : live_) delete handle;
}

EFI_HANDLE SimVolume::Install(Sim& sim, std::vector<uint8_t> devicePath, std::string label) {
  // The handle database keeps the raw pointer to these bytes, so they live in the volume, and the
  // volume must outlive any use of the handle.
  devicePath_ = std::move(devicePath);
  EFI_HANDLE handle = sim.handles.Install(nullptr, gEfiSimpleFileSystemProtocolGuid, Protocol(), label);
  if (!devicePath_.empty()) sim.handles.Install(handle, kSimDevicePathProtocolGuid, devicePath_.data());
  return handle;
}

SimVolume::Node* SimVolume::Find(const std::u16string& path) const {
  Node* node = root_.get();
  for (const auto& part : SplitPath(path)) {
    if (!node->isDirectory) return nullptr;
    node = Child(node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Creates what is absent and reuses what exists. For "\logs\old\boot.log" new nodes for the first
// two parts become directories and lastIsDirectory decides the third; a node that is already there
// keeps its kind.
SimVolume::Node* SimVolume::MakePath(const std::u16string& path, bool lastIsDirectory) {
  const auto parts = SplitPath(path);
  Node* node = root_.get();
  for (size_t i = 0; i < parts.size(); i++) {
    Node* next = Child(node, parts[i]);
    if (next == nullptr) {
      auto created = std::make_unique<Node>();
      created->name = parts[i];
      created->isDirectory = (i + 1 < parts.size()) || lastIsDirectory;
      created->parent = node;
      next = created.get();
      node->children.push_back(std::move(created));
    }
    node = next;
  }
  return node;
}

void SimVolume::AddDirectory(const std::u16string& path) { MakePath(path, true); }

void SimVolume::AddFile(const std::u16string& path, const std::vector<uint8_t>& content) {
  Node* node = MakePath(path, false);
  node->committed = content;
  node->working = content;
}

bool SimVolume::Exists(const std::u16string& path) const { return Find(path) != nullptr; }

std::optional<std::vector<uint8_t>> SimVolume::ReadFile(const std::u16string& path) const {
  const Node* node = Find(path);
  if (node == nullptr || node->isDirectory) return std::nullopt;
  return node->committed;
}

std::optional<std::string> SimVolume::ReadText(const std::u16string& path) const {
  auto bytes = ReadFile(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// ---------------------------------------------------------------------------
// Handles

SimVolume::FileHandle* SimVolume::NewHandle(Node* node, uint64_t mode) {
  auto* handle = new FileHandle{};
  handle->Protocol.Revision = EFI_FILE_PROTOCOL_REVISION;
  handle->Protocol.Open = &SimVolume::Open;
  handle->Protocol.Close = &SimVolume::Close;
  handle->Protocol.Delete = &SimVolume::Delete;
  handle->Protocol.Read = &SimVolume::Read;
  handle->Protocol.Write = &SimVolume::Write;
  handle->Protocol.GetPosition = &SimVolume::GetPosition;
  handle->Protocol.SetPosition = &SimVolume::SetPosition;
  handle->Protocol.GetInfo = &SimVolume::GetInfo;
  handle->Protocol.SetInfo = &SimVolume::SetInfo;
  handle->Protocol.Flush = &SimVolume::Flush;
  handle->Volume = this;
  handle->Target = node;
  handle->Mode = mode;
  // The first handle on a file sees the medium; later ones share its data.
  if (node->openCount++ == 0) node->working = node->committed;
  // live_ tracks the handle from here until Release() takes it out; the destructor deletes
  // whatever remains, without committing its data.
  live_.insert(handle);
  return handle;
}

void SimVolume::Commit(FileHandle* handle) {
  // Copies the whole file, whichever handle wrote it, since handles on one node share the working
  // buffer.
  if (!handle->Target->isDirectory) handle->Target->committed = handle->Target->working;
}

void SimVolume::Release(FileHandle* handle) {
  handle->Target->openCount--;
  live_.erase(handle);
  delete handle;
}

EFI_STATUS SimVolume::OpenFrom(FileHandle* from, FileHandle** out, const CHAR16* name, uint64_t mode,
                               uint64_t attributes) {
  if (mode != kModeRead && mode != kModeReadWrite && mode != kModeCreate) return EFI_INVALID_PARAMETER;
  // Tested before the lookup, so opening an absent file for writing answers EFI_WRITE_PROTECTED,
  // not EFI_NOT_FOUND.
  if (writeProtected && (mode & EFI_FILE_MODE_WRITE) != 0) return EFI_WRITE_PROTECTED;

  const std::u16string path(reinterpret_cast<const char16_t*>(name));
  Node* dir = (!path.empty() && path[0] == u'\\') ? root_.get() : from->Target;
  if (!dir->isDirectory) return EFI_NOT_FOUND;

  auto parts = SplitPath(path);
  // The last part is split off because it alone may be a file or be created: for "\logs\boot.log"
  // the loop walks "logs" and last is "boot.log".
  const std::u16string last = parts.empty() ? u"" : parts.back();
  if (!parts.empty()) parts.pop_back();
  for (const auto& part : parts) {
    if (part == u".") continue;
    // The root has no parent, so ".." above it gives null and ends in EFI_NOT_FOUND.
    Node* next = (part == u"..") ? dir->parent : Child(dir, part);
    if (next == nullptr || !next->isDirectory) return EFI_NOT_FOUND;
    dir = next;
  }

  Node* target = dir;
  if (!last.empty() && last != u".") {
    target = (last == u"..") ? dir->parent : Child(dir, last);
  }
  if (target == nullptr) {
    if ((mode & EFI_FILE_MODE_CREATE) == 0) return EFI_NOT_FOUND;
    auto created = std::make_unique<Node>();
    created->name = last;
    created->isDirectory = (attributes & EFI_FILE_DIRECTORY) != 0;
    created->parent = dir;
    target = created.get();
    // The node joins the tree at once: Exists() sees a new file before Close, with no committed
    // bytes yet.
    dir->children.push_back(std::move(created));
  }
  *out = NewHandle(target, mode);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Protocol functions

EFI_STATUS EFIAPI SimVolume::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root) {
  SimVolume* volume = reinterpret_cast<VolumeProtocol*>(This)->Owner;
  volume->openVolumeCalls++;
  if (auto failure = volume->openVolumeFailure.Next()) return *failure;
  *Root = &volume->NewHandle(volume->root_.get(), kModeRead)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, CHAR16* FileName,
                                  UINT64 OpenMode, UINT64 Attributes) {
  auto* from = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = from->Volume;
  FileHandle* opened = nullptr;
  if (NewHandle == nullptr || FileName == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_STATUS status = volume->OpenFrom(from, &opened, FileName, OpenMode, Attributes);
  // Logs failed opens as well, with the name as passed rather than resolved. Calls refused above
  // for a null pointer are not logged.
  volume->opens.push_back({std::u16string(reinterpret_cast<const char16_t*>(FileName)), OpenMode, status});
  if (status == EFI_SUCCESS) *NewHandle = &opened->Protocol;
  return status;
}

EFI_STATUS EFIAPI SimVolume::Close(EFI_FILE_PROTOCOL* This) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = handle->Volume;
  volume->closeCalls++;
  volume->Commit(handle);
  volume->Release(handle);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::Delete(EFI_FILE_PROTOCOL* This) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = handle->Volume;
  Node* target = handle->Target;
  // Worked out before Release() lowers openCount: 1 here means that no other handle is open. The
  // root, a directory with entries and anything on a write-protected volume stay.
  const bool removable = !volume->writeProtected && target->parent != nullptr && target->openCount == 1 &&
                         target->children.empty();
  // The handle is closed even if the node can't be removed, as UEFI requires of Delete. closeCalls
  // doesn't count it.
  volume->Release(handle);
  if (!removable) return EFI_WARN_DELETE_FAILURE;
  auto& siblings = target->parent->children;
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](auto& n) { return n.get() == target; }));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  Node* target = handle->Target;
  if (target->isDirectory) {
    // A directory read hands out one EFI_FILE_INFO per entry, then size 0.
    if (handle->Position >= target->children.size()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    // Position moves only on success, so a caller told EFI_BUFFER_TOO_SMALL can retry the same
    // entry with a larger buffer.
    const EFI_STATUS status = FillFileInfo(target->children[handle->Position].get(), BufferSize, Buffer);
    if (status == EFI_SUCCESS) handle->Position++;
    return status;
  }
  const auto& data = target->working;
  // Guards the unsigned subtraction when the position lies past the end. With 10 bytes and
  // position 8, a request for 5 returns 2; the next returns 0, which signals the end of the file.
  const size_t available = handle->Position < data.size() ? data.size() - handle->Position : 0;
  const size_t count = std::min<size_t>(*BufferSize, available);
  if (count > 0) std::memcpy(Buffer, data.data() + handle->Position, count);
  handle->Position += count;
  *BufferSize = count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::Write(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = handle->Volume;
  volume->writeCalls++;
  if (handle->Target->isDirectory) return EFI_UNSUPPORTED;
  if ((handle->Mode & EFI_FILE_MODE_WRITE) == 0) return EFI_ACCESS_DENIED;
  if (auto failure = volume->writeFailure.Next()) {
    *BufferSize = 0;
    return *failure;
  }
  auto& data = handle->Target->working;
  // Grows the file but never shrinks it. Writing 3 bytes at position 12 of a 10-byte file gives 15
  // bytes, with the gap at 10 and 11 filled with zeros.
  if (data.size() < handle->Position + *BufferSize) data.resize(handle->Position + *BufferSize);
  if (*BufferSize > 0) std::memcpy(data.data() + handle->Position, Buffer, *BufferSize);
  handle->Position += *BufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::GetPosition(EFI_FILE_PROTOCOL* This, UINT64* Position) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  if (handle->Target->isDirectory) return EFI_UNSUPPORTED;
  *Position = handle->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::SetPosition(EFI_FILE_PROTOCOL* This, UINT64 Position) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = handle->Volume;
  volume->setPositionCalls++;
  if (auto failure = volume->setPositionFailure.Next()) return *failure;
  if (handle->Target->isDirectory) {
    // Directories can only be rewound.
    if (Position != 0) return EFI_UNSUPPORTED;
    handle->Position = 0;
    return EFI_SUCCESS;
  }
  // MAX_UINT64 means the end of the file, counting data not yet committed. Other values are stored
  // as given, even past the end; Write then fills the gap.
  handle->Position = (Position == MAX_UINT64) ? handle->Target->working.size() : Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::GetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN* BufferSize,
                                     VOID* Buffer) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  SimVolume* volume = handle->Volume;
  volume->getInfoCalls++;
  if (auto failure = volume->getInfoFailure.Next()) return *failure;
  if (InformationType == nullptr || BufferSize == nullptr) return EFI_INVALID_PARAMETER;
  if (!SameGuid(InformationType, &gEfiFileInfoGuid)) return EFI_UNSUPPORTED;
  return FillFileInfo(handle->Target, BufferSize, Buffer);
}

// Serves both GetInfo and directory reads. *BufferSize comes back as the size needed in either
// outcome, so a first call with size 0 tells the caller what to allocate.
EFI_STATUS SimVolume::FillFileInfo(const Node* target, UINTN* BufferSize, VOID* Buffer) {
  // SIZE_OF_EFI_FILE_INFO stops before the name, so the terminator is added here: "boot.log" takes
  // (8 + 1) * 2 = 18 more bytes, the nameless root 2.
  const size_t needed = SIZE_OF_EFI_FILE_INFO + (target->name.size() + 1) * sizeof(CHAR16);
  if (*BufferSize < needed || Buffer == nullptr) {
    *BufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memset(Buffer, 0, needed);
  auto* info = static_cast<EFI_FILE_INFO*>(Buffer);
  info->Size = needed;
  info->FileSize = target->isDirectory ? 0 : target->working.size();
  // Rounds up to 512-byte units: 513 gives 1024, and 0 stays 0.
  info->PhysicalSize = (info->FileSize + 511) / 512 * 512;
  info->Attribute = target->isDirectory ? EFI_FILE_DIRECTORY : EFI_FILE_ARCHIVE;
  std::memcpy(reinterpret_cast<uint8_t*>(Buffer) + SIZE_OF_EFI_FILE_INFO, target->name.c_str(),
              (target->name.size() + 1) * sizeof(CHAR16));
  *BufferSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimVolume::SetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN BufferSize,
                                     VOID* Buffer) {
  return EFI_UNSUPPORTED;  // nothing of ours changes file information
}

EFI_STATUS EFIAPI SimVolume::Flush(EFI_FILE_PROTOCOL* This) {
  auto* handle = reinterpret_cast<FileHandle*>(This);
  if (handle->Volume->writeProtected) return EFI_WRITE_PROTECTED;
  // Commits as Close does, but the handle stays open and keeps its position.
  handle->Volume->Commit(handle);
  return EFI_SUCCESS;
}

}  // namespace sim
