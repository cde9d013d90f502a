// Simulated FAT volumes: EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL
// over an in-memory tree of directories and files, with the device path the
// volume's handle carries.
//
// Behaves as OVMF's FAT driver was measured to (notes/ovmf.md):
// - Open with EFI_FILE_MODE_CREATE in a missing directory answers EFI_NOT_FOUND;
// - on a write-protected volume any Open for write answers EFI_WRITE_PROTECTED;
// - written data reaches the volume on Close (or Flush): ReadFile() shows only
//   what was committed, as mtools would after QEMU exits.
// Names are matched without regard to ASCII case, as FAT does.
//
// Faults can be injected per volume (GetInfo, SetPosition, Write, OpenVolume),
// and every call is counted so tests can check the order and number of calls.
#pragma once

#include <Uefi.h>
#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/SimFailure.h"

class Sim;

namespace sim {

// A device path assembled node by node; Bytes() is what the handle carries.
class DevicePathBuilder {
 public:
  DevicePathBuilder& PciRoot(uint32_t uid = 0);        // ACPI PNP0A03
  DevicePathBuilder& Pci(uint8_t device, uint8_t function);
  DevicePathBuilder& Usb(uint8_t port, uint8_t interfaceNumber = 0);
  DevicePathBuilder& Sata(uint16_t port);
  DevicePathBuilder& HardDrive(uint32_t partition);
  DevicePathBuilder& EndInstance();                     // 0x7F/0x01: another instance follows
  DevicePathBuilder& End();                             // 0x7F/0xFF: end of the whole path
  // A node of any type with the given Length field and Length bytes (at least
  // 4 are stored, so a Length below 4 gives a malformed node).
  DevicePathBuilder& RawNode(uint8_t type, uint8_t subType, uint16_t length);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // Common shapes seen on OVMF.
  static std::vector<uint8_t> UsbStick(uint8_t port = 1);          // PciRoot/Pci/USB/End
  static std::vector<uint8_t> UsbStickPartition(uint8_t port = 1); // PciRoot/Pci/USB/HD/End
  static std::vector<uint8_t> SataDisk(uint16_t port = 0);         // PciRoot/Pci/Sata/HD/End

 private:
  void Node(uint8_t type, uint8_t subType, const std::vector<uint8_t>& payload);
  std::vector<uint8_t> bytes_;
};

class SimVolume {
 public:
  SimVolume();
  ~SimVolume();
  SimVolume(const SimVolume&) = delete;
  SimVolume& operator=(const SimVolume&) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Protocol() { return &protocol_.Protocol; }

  // Tree set-up and inspection.  Paths use '\' and start at the root
  // ("\VarnikLog\boot.log"); missing parents are created by the set-up calls.
  void AddDirectory(const std::u16string& path);
  void AddFile(const std::u16string& path, const std::vector<uint8_t>& content);
  bool Exists(const std::u16string& path) const;
  // Committed content of a file, as read from the medium afterwards.
  std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) const;
  std::optional<std::string> ReadText(const std::u16string& path) const;

  // Put the volume on a new handle of `sim` with the simple-file-system
  // protocol and, unless `devicePath` is empty, a device path.  Handles come
  // back from LocateHandleBuffer in install order, so install order is the
  // firmware's handle order.
  EFI_HANDLE Install(Sim& sim, std::vector<uint8_t> devicePath, std::string label = "volume");

  // Behaviour switches.  A failing Write reports 0 bytes written.
  bool writeProtected = false;
  SimFailureSwitch openVolumeFailure;
  SimFailureSwitch getInfoFailure;
  SimFailureSwitch setPositionFailure;
  SimFailureSwitch writeFailure;

  // What the application did.
  struct OpenCall {
    std::u16string name;
    uint64_t mode;
    EFI_STATUS result;
  };
  std::vector<OpenCall> opens;
  int openVolumeCalls = 0;
  int getInfoCalls = 0;
  int setPositionCalls = 0;
  int writeCalls = 0;
  int closeCalls = 0;
  // File and directory handles not closed yet (the root included).
  size_t OpenHandles() const { return live_.size(); }

  struct Node;
  struct FileHandle;

 private:
  struct VolumeProtocol {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;
    SimVolume* Owner;
  };

  Node* Find(const std::u16string& path) const;
  Node* MakePath(const std::u16string& path, bool lastIsDirectory);
  FileHandle* NewHandle(Node* node, uint64_t mode);
  EFI_STATUS OpenFrom(FileHandle* from, FileHandle** out, const CHAR16* name, uint64_t mode, uint64_t attributes);
  void Commit(FileHandle* handle);
  static EFI_STATUS FillFileInfo(const Node* node, UINTN* BufferSize, VOID* Buffer);
  void Release(FileHandle* handle);

  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, CHAR16* FileName,
                                UINT64 OpenMode, UINT64 Attributes);
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This);
  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* This);
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL* This, UINT64* Position);
  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* This, UINT64 Position);
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN* BufferSize,
                                   VOID* Buffer);
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* This, EFI_GUID* InformationType, UINTN BufferSize,
                                   VOID* Buffer);
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* This);

  VolumeProtocol protocol_;
  std::unique_ptr<Node> root_;
  std::vector<uint8_t> devicePath_;
  std::set<FileHandle*> live_;
};

}  // namespace sim
