// The simulated volume behaves as OVMF's FAT driver was measured to: these
// are the behaviours the trace log relies on.
#include <cstring>
#include <vector>

#include <Guid/FileInfo.h>

#include "sim/SimFileSystem.h"
#include "sim/SimTest.h"

namespace {

using sim::SimVolume;

// Drives a simulated volume through the EFI file protocol, as a program would, and then asks the
// volume itself what was stored. Each test gets a fresh volume, seeds it with AddFile or
// AddDirectory, opens the root and works through handles opened from that root. The file handle is
// closed before the root, and the write test also checks that no handle stays open.
class SimFileSystemTest : public SimTest {
 protected:
  EFI_FILE_PROTOCOL *Root() {
    EFI_FILE_PROTOCOL *root = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function that returns a value.
    EXPECT_EQ(volume.Protocol()->OpenVolume(volume.Protocol(), &root), EFI_SUCCESS);
    return root;
  }
  static EFI_STATUS Open(EFI_FILE_PROTOCOL *from, EFI_FILE_PROTOCOL **file, const char16_t *name, UINT64 mode) {
    return from->Open(from, file, const_cast<CHAR16 *>(name), mode, 0);
  }

  SimVolume volume;
  // UEFI accepts the create bit only together with both read and write.
  static constexpr UINT64 kCreate = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
};

TEST_F(SimFileSystemTest, CreateInAMissingDirectoryIsNotFound) {
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr;

  // Create makes the last part of the path only; the check below shows that the failed open left
  // no directory behind.
  EXPECT_EQ(Open(root, &file, u"\\VarnikLog\\boot.log", kCreate), EFI_NOT_FOUND);
  EXPECT_FALSE(volume.Exists(u"\\VarnikLog"));

  volume.AddDirectory(u"\\VARNIKLOG");  // FAT names ignore case
  ASSERT_EQ(Open(root, &file, u"\\VarnikLog\\boot.log", kCreate), EFI_SUCCESS);
  file->Close(file);
  root->Close(root);
  EXPECT_TRUE(volume.Exists(u"\\varniklog\\BOOT.LOG"));
}

TEST_F(SimFileSystemTest, WriteProtectedVolumeRefusesEveryOpenForWrite) {
  volume.AddFile(u"\\VarnikLog\\boot.log", {'a'});
  // Set after AddFile, so boot.log exists and the refusal below cannot come from a missing file.
  volume.writeProtected = true;
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr;

  EXPECT_EQ(Open(root, &file, u"\\VarnikLog\\boot.log", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE),
            EFI_WRITE_PROTECTED);
  EXPECT_EQ(Open(root, &file, u"\\VarnikLog\\new.log", kCreate), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Open(root, &file, u"\\VarnikLog\\boot.log", EFI_FILE_MODE_READ), EFI_SUCCESS);
  file->Close(file);
  root->Close(root);
}

TEST_F(SimFileSystemTest, WrittenDataReachesTheMediumOnClose) {
  volume.AddDirectory(u"\\VarnikLog");
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(Open(root, &file, u"\\VarnikLog\\boot.log", kCreate), EFI_SUCCESS);

  UINTN size = 3;
  ASSERT_EQ(file->Write(file, &size, const_cast<char *>("abc")), EFI_SUCCESS);
  // The file is already there but empty: the three bytes wait for Close.
  EXPECT_EQ(volume.ReadText(u"\\VarnikLog\\boot.log"), "");
  file->Close(file);
  root->Close(root);

  EXPECT_EQ(volume.ReadText(u"\\VarnikLog\\boot.log"), "abc");
  EXPECT_EQ(volume.OpenHandles(), 0u);
}

TEST_F(SimFileSystemTest, FileInfoTellsItsSizeAndTheRoomItNeeds) {
  volume.AddFile(u"\\log.txt", std::vector<uint8_t>(1234, 'x'));
  EFI_FILE_PROTOCOL *root = Root();
  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(Open(root, &file, u"log.txt", EFI_FILE_MODE_READ), EFI_SUCCESS);

  UINTN size = 0;
  EXPECT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The literal's size includes its terminator: 8 characters of 2 bytes give 16 bytes after the
  // fixed part of the structure.
  EXPECT_EQ(size, SIZE_OF_EFI_FILE_INFO + sizeof(u"log.txt"));
  std::vector<uint8_t> buffer(size);
  ASSERT_EQ(file->GetInfo(file, &gEfiFileInfoGuid, &size, buffer.data()), EFI_SUCCESS);
  EFI_FILE_INFO info;
  std::memcpy(&info, buffer.data(), SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ(info.FileSize, 1234u);
  EXPECT_EQ(info.Attribute & EFI_FILE_DIRECTORY, 0u);
  file->Close(file);
  root->Close(root);
}

}  // namespace
