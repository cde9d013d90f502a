// The USB trace log: which volume takes the records, their exact bytes, and
// what happens when the file system fails.  Every test ends with the
// fixture's check that no pool block is left behind.
#include <memory>
#include <string>
#include <vector>

#include "output/DebugLog.h"
#include "output/LogAndShow.h"
#include "sim/SimFileSystem.h"
#include "sim/SimTest.h"

namespace {

using sim::DevicePathBuilder;
using sim::SimVolume;

// Drives DebugLog and GetUsbFileHandle against in-memory volumes, then reads back the log file,
// the list of opens and the screen. A test adds its volumes first, since the order of adding is
// the search order, then logs, then compares. Failure switches on a volume or on the pool break
// one step of a record, and a following good record shows that the loss does not spread. The
// fixture owns the volumes until after TearDown, which also demands that no file handle is left
// open on them.
constexpr char16_t kLogPath[] = u"\\VarnikLog\\boot.log";
constexpr char16_t kLogDir[] = u"\\VarnikLog";
constexpr char kOpenFailed[] = "\nGetUsbFileHandle Open failed\n";

class DebugLogTest : public SimTest {
 protected:
  // A volume on a new handle; handles are found in the order they are added.
  SimVolume &AddVolume(std::vector<uint8_t> devicePath, bool withLogDir = true) {
    // Held by pointer, so the references handed to a test stay valid when a later AddVolume makes
    // the vector grow.
    volumes_.push_back(std::make_unique<SimVolume>());
    SimVolume &volume = *volumes_.back();
    if (withLogDir) volume.AddDirectory(kLogDir);
    volume.Install(sim(), std::move(devicePath));
    return volume;
  }
  SimVolume &AddStick(bool withLogDir = true) { return AddVolume(DevicePathBuilder::UsbStick(), withLogDir); }

  // The placeholder keeps a missing file apart from an empty one, which reads as "".
  static std::string Log(const SimVolume &volume) { return volume.ReadText(kLogPath).value_or("<no file>"); }

  // Runs for every test here, so a failure path that forgets to close a root, directory or file
  // handle fails even where the test itself checks only the text.
  void TearDown() override {
    for (const auto &volume : volumes_) {
      EXPECT_EQ(volume->OpenHandles(), 0u) << "file handles left open";
    }
    SimTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<SimVolume>> volumes_;
};

TEST_F(DebugLogTest, CreatesTheFileAndAppendsRecordsWithoutAnythingAdded) {
  SimVolume &stick = AddStick();

  DebugLog(u"A\n");
  // A new file is written from position 0: no positioning needed.
  EXPECT_EQ(stick.setPositionCalls, 0);
  DebugLog(u"B\n");

  // Four bytes for two records: one byte per character, no carriage return before 0x0A, no
  // terminating zero and no byte order mark.
  EXPECT_EQ(stick.ReadFile(kLogPath), (std::vector<uint8_t>{0x41, 0x0A, 0x42, 0x0A}));
  EXPECT_EQ(stick.setPositionCalls, 1);
  // Nothing of the log ever reaches the screen.
  EXPECT_EQ(sim().console.Text(), "");
}

// A line for both outputs carries the same values to each.
TEST_F(DebugLogTest, LogAndShowWritesTheSameFormattedLineToTheLogAndTheScreen) {
  SimVolume &stick = AddStick();

  LogAndShow(u"Found network device [%ls] try %d\n", u"eth0", 3);

  EXPECT_EQ(Log(stick), "Found network device [eth0] try 3\n");
  EXPECT_EQ(sim().console.Text(), "Found network device [eth0] try 3\n");
}

TEST_F(DebugLogTest, OpensForWriteFirstAndCreatesOnlyWhenThatFails) {
  SimVolume &stick = AddStick();
  DebugLog(u"x");
  DebugLog(u"y");

  // Three opens for "x" (directory, failed write open, create) and two for "y", whose last is the
  // write open. Each record thus looks up the directory and file afresh instead of keeping a
  // handle.
  ASSERT_EQ(stick.opens.size(), 5u);
  EXPECT_EQ(stick.opens[0].name, kLogDir);
  EXPECT_EQ(stick.opens[0].mode, EFI_FILE_MODE_READ);
  EXPECT_EQ(stick.opens[1].mode, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  EXPECT_EQ(stick.opens[1].result, EFI_NOT_FOUND);
  EXPECT_EQ(stick.opens[2].mode, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  EXPECT_EQ(stick.opens[2].result, EFI_SUCCESS);
  // The second record finds the file: no create.
  EXPECT_EQ(stick.opens[4].mode, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  EXPECT_EQ(stick.opens[4].result, EFI_SUCCESS);
}

TEST_F(DebugLogTest, KeepsWhatEarlierRunsWrote) {
  SimVolume &stick = AddStick();
  stick.AddFile(kLogPath, {'o', 'l', 'd', '\n'});

  DebugLog(u"UefiMain(): Start\n");

  EXPECT_EQ(Log(stick), "old\nUefiMain(): Start\n");
}

TEST_F(DebugLogTest, PiecesJoinIntoOneLine) {
  SimVolume &stick = AddStick();
  const UINT8 digest[] = {0x0a, 0xff, 0x3c};
  // Four separate calls build the line: "0a", "ff", "3c" and the line feed. A record therefore
  // must not get a separator or line end of its own.
  for (UINT8 byte : digest) DebugLog(u"%02x", byte);
  DebugLog(u"\n");

  EXPECT_EQ(Log(stick), "0aff3c\n");
}

TEST_F(DebugLogTest, CutsRecordsAt200BytesAndTheNextRecordContinuesTheLine) {
  SimVolume &stick = AddStick();
  // 250 characters in all, with the line feed last. The cut keeps the first 200 and drops the line
  // feed with the rest, which is why "next" lands on the same line.
  const std::u16string longLine = std::u16string(249, u'x') + u"\n";

  DebugLog(u"%s", longLine.c_str());
  DebugLog(u"next\n");

  EXPECT_EQ(Log(stick), std::string(200, 'x') + "next\n");
}

TEST_F(DebugLogTest, StoresTheLow8BitsOfEachCharacter) {
  SimVolume &stick = AddStick();
  // U+00E9 becomes 0xE9 and U+0416 becomes 0x16: the high byte is dropped, with no UTF-8 encoding
  // and no substitute character.
  DebugLog(u"caf\u00e9 \u0416\n");

  EXPECT_EQ(stick.ReadFile(kLogPath), (std::vector<uint8_t>{'c', 'a', 'f', 0xE9, ' ', 0x16, '\n'}));
}

TEST_F(DebugLogTest, EmptyTextLeavesTheFileAsItWas) {
  SimVolume &stick = AddStick();
  stick.AddFile(kLogPath, {'a'});
  DebugLog(u"");
  // The format is not empty here, only its result, so the length after formatting is what counts.
  DebugLog(u"%s", u"");

  EXPECT_EQ(Log(stick), "a");
}

TEST_F(DebugLogTest, WithoutAUsbVolumeNothingIsWrittenOrShown) {
  // The disk has the log directory too, so only its device path can rule it out.
  SimVolume &disk = AddVolume(DevicePathBuilder::SataDisk());

  DebugLog(u"lost\n");

  EXPECT_FALSE(disk.Exists(kLogPath));
  EXPECT_EQ(sim().console.Text(), "");
}

TEST_F(DebugLogTest, FirstStickInHandleOrderReceivesEveryRecord) {
  SimVolume &first = AddStick();
  SimVolume &second = AddVolume(DevicePathBuilder::UsbStick(2));

  DebugLog(u"one\n");
  DebugLog(u"two\n");

  EXPECT_EQ(Log(first), "one\ntwo\n");
  EXPECT_FALSE(second.Exists(kLogPath));
}

TEST_F(DebugLogTest, StickWithoutTheDirectoryIsPassedOverInSilence) {
  SimVolume &bare = AddStick(/*withLogDir=*/false);
  SimVolume &prepared = AddVolume(DevicePathBuilder::UsbStick(2));

  DebugLog(u"line\n");

  // The directory is never created, and the missing one is no error.
  EXPECT_FALSE(bare.Exists(kLogDir));
  EXPECT_EQ(Log(prepared), "line\n");
  EXPECT_EQ(sim().console.Text(), "");
}

TEST_F(DebugLogTest, WriteProtectedStickIsShownOnEveryCallAndTheSearchGoesOn) {
  SimVolume &locked = AddStick();
  locked.writeProtected = true;
  SimVolume &writable = AddVolume(DevicePathBuilder::UsbStick(2));

  DebugLog(u"first\n");
  DebugLog(u"second\n");

  // Two records, two messages: the locked stick is tried again for each record, not remembered as
  // unusable.
  EXPECT_EQ(sim().console.Text(), std::string(kOpenFailed) + kOpenFailed);
  EXPECT_EQ(locked.opens.back().result, EFI_WRITE_PROTECTED);
  EXPECT_FALSE(locked.Exists(kLogPath));
  EXPECT_EQ(Log(writable), "first\nsecond\n");
}

TEST_F(DebugLogTest, ChoosesVolumesByTheirDevicePath) {
  // A device path node starts with a 4-byte header, so Length 0 or 3 is malformed, and stepping by
  // 0 would never leave the node. The walk has to stop there, even though a USB node follows. An
  // end-of-instance node, by contrast, does not end the search.
  struct Case {
    const char *what;
    std::vector<uint8_t> path;
    bool logged;
  } cases[] = {
      {"USB stick", DevicePathBuilder::UsbStick(), true},
      {"partition on a USB stick", DevicePathBuilder::UsbStickPartition(), true},
      {"SATA disk", DevicePathBuilder::SataDisk(), false},
      {"USB in the second instance",
       DevicePathBuilder().PciRoot().Pci(31, 2).Sata(0).EndInstance().PciRoot().Pci(4, 0).Usb(1).End().Bytes(),
       true},
      {"node with Length 0 before USB",
       DevicePathBuilder().PciRoot().RawNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, 0).Usb(1).End().Bytes(), false},
      {"node with Length 3 before USB",
       DevicePathBuilder().PciRoot().RawNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, 3).Usb(1).End().Bytes(), false},
      {"USB class node is not a USB node",
       DevicePathBuilder().PciRoot().RawNode(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11).End().Bytes(), false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs to be the only volume installed: a stick left from an earlier case would
    // come first and take the probe.
    SimVolume &volume = AddVolume(c.path);
    DebugLog(u"probe\n");
    EXPECT_EQ(volume.Exists(kLogPath), c.logged);
    // Move the volume out of the way of the next case.
    sim().handles.Uninstall(sim().handles.HandlesWith(gEfiSimpleFileSystemProtocolGuid).back(),
                            gEfiSimpleFileSystemProtocolGuid);
  }
}

TEST_F(DebugLogTest, HandleWithoutDevicePathIsSkipped) {
  SimVolume &pathless = AddVolume({});
  SimVolume &stick = AddStick();

  DebugLog(u"line\n");

  EXPECT_FALSE(pathless.Exists(kLogPath));
  EXPECT_EQ(Log(stick), "line\n");
}

TEST_F(DebugLogTest, VolumeThatCannotBeOpenedIsSkipped) {
  SimVolume &broken = AddStick();
  broken.openVolumeFailure.FailAlways(EFI_MEDIA_CHANGED);
  SimVolume &stick = AddVolume(DevicePathBuilder::UsbStick(2));

  DebugLog(u"line\n");

  EXPECT_EQ(Log(stick), "line\n");
}

TEST_F(DebugLogTest, LineIsLostWhenTheSizeCannotBeRead) {
  SimVolume &stick = AddStick();
  stick.AddFile(kLogPath, {'a'});
  // The file already holds a byte, so the append position depends on the size. Writing without it
  // could overwrite "a"; dropping the record keeps the old content.
  stick.getInfoFailure.FailNext(1, EFI_DEVICE_ERROR);

  DebugLog(u"lost\n");
  DebugLog(u"kept\n");

  EXPECT_EQ(Log(stick), "akept\n");
}

TEST_F(DebugLogTest, LineIsLostWhenPositioningFails) {
  SimVolume &stick = AddStick();
  stick.AddFile(kLogPath, {'a'});
  stick.setPositionFailure.FailNext(1, EFI_DEVICE_ERROR);

  DebugLog(u"lost\n");
  DebugLog(u"kept\n");

  EXPECT_EQ(Log(stick), "akept\n");
  // Only "kept" reached Write. A write after the failed positioning would have started at 0, over
  // the "a".
  EXPECT_EQ(stick.writeCalls, 1);
}

TEST_F(DebugLogTest, EmptyFileIsWrittenWithoutPositioning) {
  SimVolume &stick = AddStick();
  stick.AddFile(kLogPath, {});
  // The failure stays on for the whole test, so the record arrives only if a file of size 0 needs
  // no positioning.
  stick.setPositionFailure.FailAlways(EFI_DEVICE_ERROR);

  DebugLog(u"first\n");

  EXPECT_EQ(Log(stick), "first\n");
}

TEST_F(DebugLogTest, FailedWriteIsIgnoredAndTheFileClosed) {
  SimVolume &stick = AddStick();
  // The file has already been created when this write fails, so the second record finds it empty
  // and starts at position 0.
  stick.writeFailure.FailNext(1, EFI_VOLUME_FULL);

  DebugLog(u"lost\n");
  DebugLog(u"kept\n");

  EXPECT_EQ(Log(stick), "kept\n");
  EXPECT_EQ(sim().console.Text(), "");
}

TEST_F(DebugLogTest, StickPluggedInLaterReceivesTheLinesAfterIt) {
  // With no volume present the record is dropped, not queued, and the failed search is not
  // remembered: the next call looks again.
  DebugLog(u"before\n");
  SimVolume &stick = AddStick();
  DebugLog(u"after\n");

  EXPECT_EQ(Log(stick), "after\n");
}

TEST_F(DebugLogTest, LineIsLostWhenEitherBufferCannotBeAllocated) {
  SimVolume &stick = AddStick();
  sim().pool.FailNthAllocation(1);
  DebugLog(u"lost 1\n");
  // This time the first buffer is granted and the second refused, the case in which there is
  // something to give back.
  sim().pool.FailNthAllocation(2);
  DebugLog(u"lost 2\n");
  DebugLog(u"kept\n");

  // The buffer allocated before the failure went back to the pool: the
  // fixture's pool check shows any block left.
  EXPECT_EQ(Log(stick), "kept\n");
}

TEST_F(DebugLogTest, GetUsbFileHandleReportsNotFoundWithANullHandle) {
  AddVolume(DevicePathBuilder::SataDisk());
  // A non-null marker that is never dereferenced: finding nullptr afterwards proves the function
  // cleared the output itself.
  EFI_FILE_PROTOCOL *file = reinterpret_cast<EFI_FILE_PROTOCOL *>(0x1);

  EXPECT_EQ(GetUsbFileHandle(&file), EFI_NOT_FOUND);
  EXPECT_EQ(file, nullptr);

  // Now the handle search itself fails. Its EFI_DEVICE_ERROR is not passed on; the caller sees the
  // same EFI_NOT_FOUND as with no USB volume.
  sim().handles.FailureOf("LocateHandleBuffer", nullptr, gEfiSimpleFileSystemProtocolGuid).FailAlways(EFI_DEVICE_ERROR);
  file = reinterpret_cast<EFI_FILE_PROTOCOL *>(0x1);
  EXPECT_EQ(GetUsbFileHandle(&file), EFI_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
}

TEST_F(DebugLogTest, GetUsbFileHandleHandsOverAnOpenFileAndKeepsNothingElse) {
  SimVolume &stick = AddStick();
  EFI_FILE_PROTOCOL *file = nullptr;

  ASSERT_EQ(GetUsbFileHandle(&file), EFI_SUCCESS);
  ASSERT_NE(file, nullptr);
  // Only the log file itself is still open: root and directory are closed.
  EXPECT_EQ(stick.OpenHandles(), 1u);
  // The caller owns the returned handle. Without this Close, the check in TearDown would count one
  // handle left open.
  file->Close(file);
}

}  // namespace
