// DevicePathFromHandle and the file-information helpers on simulated
// volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/DevicePathLib.h>
#include <Library/FileHandleLib.h>
#include <Library/MemoryAllocationLib.h>

#include "sim/SimFileSystem.h"
#include "sim/SimTest.h"

namespace {

// Checks device path lookup and file size queries against simulated volumes whose firmware calls
// can be told to fail. A test adds its files, installs the volume on a handle, opens a file
// through the volume's own protocol and passes that file to the helpers. Failures are armed on the
// simulated handles, volume or pool just before the call they should hit, so the order of the
// statements matters.
class PlatformFileTest : public SimTest {
 protected:
  // Open `path` on the volume for reading; the test closes it.
  EFI_FILE_PROTOCOL *OpenFile(const char16_t *path) {
    EFI_FILE_PROTOCOL *root = nullptr;
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(volume.Protocol()->OpenVolume(volume.Protocol(), &root), EFI_SUCCESS);
    EXPECT_EQ(root->Open(root, &file, (CHAR16 *)path, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    // The file stays usable after the root it was opened from is closed, so only the file is left
    // for the test to close.
    root->Close(root);
    return file;
  }

  sim::SimVolume volume;
  // Installed with an empty device path, to get a handle that has none to find.
  sim::SimVolume bare;
};

TEST_F(PlatformFileTest, DevicePathFromHandle) {
  EFI_HANDLE usb = volume.Install(sim(), sim::DevicePathBuilder::UsbStick(), "usb");
  EFI_HANDLE noPath = bare.Install(sim(), {}, "no path");

  EFI_DEVICE_PATH_PROTOCOL *path = DevicePathFromHandle(usb);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(DevicePathType(path), ACPI_DEVICE_PATH);
  EXPECT_EQ(DevicePathFromHandle(noPath), nullptr);

  // The handle does have a path, as shown above, so the null result here comes from the failed
  // protocol call alone.
  sim().handles.FailureOf("HandleProtocol", usb, gEfiDevicePathProtocolGuid).FailNext(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(DevicePathFromHandle(usb), nullptr);
}

TEST_F(PlatformFileTest, GetSizeReadsFileSize) {
  volume.AddFile(u"\\VarnikLog\\boot.log", std::vector<uint8_t>(123, 'a'));
  volume.Install(sim(), sim::DevicePathBuilder::UsbStick());
  EFI_FILE_PROTOCOL *file = OpenFile(u"\\VarnikLog\\boot.log");
  ASSERT_NE(file, nullptr);

  // A preset that differs from the real size, so the check proves that the size was stored.
  UINT64 size = 7;
  EXPECT_EQ(FileHandleGetSize(file, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 123u);

  EFI_FILE_INFO *info = FileHandleGetInfo(file);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FileSize, 123u);
  EXPECT_EQ(std::u16string(info->FileName), u"boot.log");
  // The name follows the fixed part and counts with its terminator: 8 characters and the zero, 2
  // bytes each, make 18 bytes.
  EXPECT_GE(info->Size, SIZE_OF_EFI_FILE_INFO + sizeof(u"boot.log"));
  // The information block comes from the pool and belongs to the caller.
  FreePool(info);
  file->Close(file);
}

TEST_F(PlatformFileTest, GetSizeFailures) {
  volume.AddFile(u"\\a.txt", {1, 2, 3});
  volume.Install(sim(), sim::DevicePathBuilder::UsbStick());
  EFI_FILE_PROTOCOL *file = OpenFile(u"\\a.txt");
  ASSERT_NE(file, nullptr);
  UINT64 size = 99;

  EXPECT_EQ(FileHandleGetSize(NULL, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FileHandleGetSize(file, NULL), EFI_INVALID_PARAMETER);

  volume.getInfoFailure.FailNth(1, EFI_DEVICE_ERROR);   // the size query
  EXPECT_EQ(FileHandleGetSize(file, &size), EFI_DEVICE_ERROR);
  // The volume's own error is not passed on: EFI_VOLUME_CORRUPTED also comes back as
  // EFI_DEVICE_ERROR.
  volume.getInfoFailure.FailNth(2, EFI_VOLUME_CORRUPTED);   // the read into the buffer
  EXPECT_EQ(FileHandleGetSize(file, &size), EFI_DEVICE_ERROR);
  volume.getInfoFailure.Clear();
  sim().pool.FailNthAllocation(1);
  EXPECT_EQ(FileHandleGetSize(file, &size), EFI_DEVICE_ERROR);
  EXPECT_EQ(size, 99u) << "nothing is stored on failure";
  EXPECT_EQ(FileHandleGetInfo(NULL), nullptr);

  // With the failures cleared, the same open file gives its size again, so the failed calls did no
  // lasting harm to it.
  sim().pool.ClearFailures();
  EXPECT_EQ(FileHandleGetSize(file, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 3u);
  file->Close(file);
}

}  // namespace
