// The fixture of the whole-cycle tests.
#include "DownloadSequenceFixture.h"

#include <Library/MemoryAllocationLib.h>

#include "context/RunContext.h"
#include "sequence/InterfaceList.h"

void DownloadSequenceTest::SetUp() {
  SimTest::SetUp();
  // The transfer opens protocols with the image handle UefiMain keeps.
  gAppImageHandle = ImageHandle();
  net_      = std::make_unique<SimNetwork>(sim());
  logStick_ = std::make_unique<sim::SimVolume>();
  logStick_->AddDirectory(u"\\VarnikLog");
  logStick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
}

void DownloadSequenceTest::TearDown() {
  // The list outlives the cycles by design; its owner releases it at the
  // next build, so the test releases it the same way.
  if (PrivateIfConfig != NULL) {
    PrivateIfConfigCleanup(PrivateIfConfig);
    PrivateIfConfig = NULL;
  }
  // A cancelled cycle keeps the bytes it received.
  if (gContentBuffer != NULL && sim().pool.IsLive(gContentBuffer)) {
    FreePool(gContentBuffer);
  }
  gContentBuffer = NULL;
  gContentCursor = NULL;
  SimTest::TearDown();
}

SimNic &DownloadSequenceTest::AddNic(const SimNicOptions &options, bool withHttp) {
  SimNic &added = net_->AddNic(options);
  if (withHttp) {
    http_.push_back(std::make_unique<SimHttpService>(sim()));
    http_.back()->Install(added.Handle());
  }
  return added;
}

EFI_STATUS DownloadSequenceTest::RunCycle() {
  gContentLength   = 0;
  gDownloadedBytes = 0;
  return RunDownloadSequence(&messageCode, &httpStatus);
}

void DownloadSequenceTest::AnswerPrompt(EFI_INPUT_KEY key, unsigned occurrence) {
  sim().keyboard.PressWhenScreenShows(kRetryPrompt, key, occurrence);
}

std::string DownloadSequenceTest::Log() const {
  return logStick_->ReadText(u"\\VarnikLog\\boot.log").value_or("");
}

size_t DownloadSequenceTest::Count(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}
