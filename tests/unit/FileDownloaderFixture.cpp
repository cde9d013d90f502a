// The fixture of the transfer tests.
#include "FileDownloaderFixture.h"

#include "sim/SimTextLines.h"
#include "context/RunContext.h"

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds a small simulated machine around each test and compares what the product leaves with the
// simulator's own books. The base SetUp comes first because the log stick, the NIC handle and the
// HTTP service are installed into its simulator; TearDown ends with the base for the same reason.
// Download passes the fixture's two result fields to the product, and the Expect methods then read
// the download globals, which the tests share with it.
void FileDownloaderTest::SetUp() {
  SimTest::SetUp();
  gAppImageHandle = ImageHandle();   // as UefiMain keeps it
  logStick_ = std::make_unique<sim::SimVolume>();
  logStick_->AddDirectory(u"\\VarnikLog");
  logStick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
  nic_  = sim().handles.CreateHandle("eth0");
  http_ = std::make_unique<SimHttpService>(sim());
  http_->Install(nic_);
  SetInterfaces({{nic_, true}});
}

void FileDownloaderTest::TearDown() {
  ReleaseContent();
  // The list head is a member of this fixture, so the global must not keep pointing at it after
  // the test.
  PrivateIfConfig = NULL;
  SimTest::TearDown();
}

void FileDownloaderTest::SetInterfaces(const std::vector<TestInterface> &interfaces) {
  entries_.clear();
  records_.clear();
  InitializeListHead(&head_.Link);
  for (const TestInterface &interface : interfaces) {
    auto record       = std::make_unique<IFCONFIG_NIC_DATA>();
    record->NicHandle = interface.handle;
    auto entry        = std::make_unique<IFCONFIG_PRIVATE_DATA2>();
    entry->Configured = interface.configured ? TRUE : FALSE;
    entry->NicData    = record.get();
    InsertTailList(&head_.Link, &entry->Link);
    // The list links and NicData are raw pointers to heap objects. Moving a unique_ptr does not
    // move its object, so they stay valid when the vectors grow.
    records_.push_back(std::move(record));
    entries_.push_back(std::move(entry));
  }
  PrivateIfConfig = &head_;
}

EFI_STATUS FileDownloaderTest::Download(bool resume) {
  return FileDownloader(resume ? TRUE : FALSE, &messageCode, &httpStatus);
}

void FileDownloaderTest::ExpectChannelReleased() {
  std::vector<SimPool::Block> left = sim().pool.LiveBlocks();
  if (gContentBuffer != NULL) {
    // ASSERT leaves the method here, so left[0] is not read from an empty list.
    ASSERT_EQ(left.size(), 1u) << sim().pool.DescribeLive();
    EXPECT_EQ(left[0].address, gContentBuffer);
    EXPECT_EQ(left[0].size, gContentLength);
  } else {
    EXPECT_TRUE(left.empty()) << sim().pool.DescribeLive();
  }
  EXPECT_EQ(sim().events.OpenCount(), 0u) << sim().events.DescribeOpen();
  EXPECT_TRUE(sim().handles.UnbalancedOpens().empty())
      << sim().handles.DescribeOpens(sim().handles.UnbalancedOpens());
  EXPECT_EQ(http().LiveChildren(), 0u);
}

void FileDownloaderTest::ExpectContent(const std::vector<uint8_t> &expected) {
  ASSERT_NE(gContentBuffer, nullptr);
  ASSERT_EQ(gContentLength, expected.size());
  ASSERT_EQ(gDownloadedBytes, expected.size());
  EXPECT_EQ(std::memcmp(gContentBuffer, expected.data(), expected.size()), 0) << "content differs";
}

void FileDownloaderTest::StoreFirstBytes(const std::vector<uint8_t> &file, size_t count) {
  gContentLength   = file.size();
  // Pool memory, because a later fresh attempt or ReleaseContent frees it there. count must not
  // exceed file.size(); the bytes behind it stay zero.
  gContentBuffer   = static_cast<UINT8 *>(AllocateZeroPool(file.size()));
  ASSERT_NE(gContentBuffer, nullptr);
  std::memcpy(gContentBuffer, file.data(), count);
  gContentCursor   = gContentBuffer + count;
  gDownloadedBytes = count;
}

std::string FileDownloaderTest::Hex(const void *pointer) {
  char text[16];
  // The cast drops the upper half of a 64-bit pointer: 0x123456789 becomes 23456789.
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

void FileDownloaderTest::ReleaseContent() {
  // The liveness check keeps a buffer that was already freed from being freed twice; it needs a
  // running simulator, hence the order of the conditions.
  if (gContentBuffer != NULL && Sim::CurrentOrNull() != nullptr && sim().pool.IsLive(gContentBuffer)) {
    FreePool(gContentBuffer);
  }
  gContentBuffer = NULL;
  gContentCursor = NULL;
}

std::string FileDownloaderTest::Log() const {
  // A log that cannot be read gives an empty text, so a check for a line fails normally.
  return logStick_->ReadText(u"\\VarnikLog\\boot.log").value_or("");
}

std::vector<std::string> FileDownloaderTest::Split(const std::string &text) { return SplitLines(text); }

std::vector<std::string> FileDownloaderTest::Matching(const std::vector<std::string> &lines,
                                                      const std::string &part) {
  return LinesContaining(lines, part);
}

bool FileDownloaderTest::Has(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t FileDownloaderTest::Find(const std::vector<std::string> &lines, const std::string &line, size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == line) {
      return i;
    }
  }
  return std::string::npos;
}
