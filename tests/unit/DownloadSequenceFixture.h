// The fixture of the whole-cycle tests: simulated NICs, each with the HTTP
// service of a simulated HTTPS server on its handle, a USB stick for the
// trace log, and the end-of-test release of what a run leaves by design
// (the interface list; the content buffer of a cancelled cycle).
#ifndef TESTS_UNIT_DOWNLOAD_SEQUENCE_FIXTURE_H_
#define TESTS_UNIT_DOWNLOAD_SEQUENCE_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "sim/SimTextLines.h"
#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "sequence/DownloadSequence.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttp.h"
#include "sim/SimNetwork.h"
#include "sim/SimTest.h"

class DownloadSequenceTest : public SimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A NIC after the existing ones; with `withHttp` its handle also carries
  /// the HTTP service binding of a server of its own.
  SimNic &AddNic(const SimNicOptions &options = {}, bool withHttp = true);
  SimNic &nic(size_t index) { return net_->Nic(index); }
  SimNetwork &net() { return *net_; }
  /// The server behind the index-th NIC that got HTTP.
  SimHttpService &http(size_t index = 0) { return *http_.at(index); }

  /// One test cycle as UefiMain runs it: from the first byte.
  EFI_STATUS RunCycle();

  /// Press `key` each time the prompt has been shown `occurrence` times.
  void AnswerPrompt(EFI_INPUT_KEY key, unsigned occurrence = 1);

  std::string              Log() const;
  std::vector<std::string> LogLines() const { return SplitLines(Log()); }
  std::string              Screen() { return sim().console.Text(); }

  static size_t Count(const std::string &text, const std::string &part);

  NETWORK_MESSAGE_CODE messageCode = NETWORK_UNKNOWN_ERROR;
  /// Outside the enumeration, as UefiMain starts it.
  EFI_HTTP_STATUS_CODE httpStatus = static_cast<EFI_HTTP_STATUS_CODE>(0xFFFFFFFF);

 private:
  std::unique_ptr<SimNetwork>                  net_;
  std::vector<std::unique_ptr<SimHttpService>> http_;
  std::unique_ptr<sim::SimVolume>              logStick_;
};

/// The prompt both bring-up and download failures end in.
inline constexpr const char *kRetryPrompt = "Press [R] to retry, [Esc] to abort.";

#endif
