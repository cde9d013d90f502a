// The fixture of the transfer tests: a NIC handle carrying the simulated
// HTTP service, the interface list that marks it configured, a USB stick
// for the trace log, and checks that a call left nothing of its channel.
#ifndef TESTS_UNIT_FILE_DOWNLOADER_FIXTURE_H_
#define TESTS_UNIT_FILE_DOWNLOADER_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "http/FileDownloader.h"
#include "netif/IfConfig.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttp.h"
#include "sim/SimTest.h"
#include "sim/SimTestFile.h"

/// One entry of the interface list a test builds.
struct TestInterface {
  EFI_HANDLE handle;
  bool       configured;
};

class FileDownloaderTest : public SimTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  SimHttpService &http() { return *http_; }
  EFI_HANDLE      nic() const { return nic_; }

  /// Replace the interface list (test memory, not pool) with these entries.
  void SetInterfaces(const std::vector<TestInterface> &interfaces);

  /// One attempt into messageCode / httpStatus.
  EFI_STATUS Download(bool resume);

  /// What an ended call must leave: no pool block but the content buffer,
  /// no event, no open of the service binding, no child.
  void ExpectChannelReleased();

  /// The content buffer holds exactly `expected`.
  void ExpectContent(const std::vector<uint8_t> &expected);

  /// What an earlier attempt leaves after storing the first `count` bytes of
  /// `file`: a pool buffer of the whole length, the cursor behind them.
  void StoreFirstBytes(const std::vector<uint8_t> &file, size_t count);

  /// The handle's low 32 bits as "%x" shows it.
  static std::string Hex(const void *pointer);

  /// Free the content buffer as the verification would.
  void ReleaseContent();

  std::string              Log() const;
  std::vector<std::string> LogLines() const { return Split(Log()); }
  std::vector<std::string> ScreenLines() { return Split(sim().console.Text()); }
  static std::vector<std::string> Split(const std::string &text);
  /// The lines that contain `part`, in order.
  static std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &part);
  static bool Has(const std::vector<std::string> &lines, const std::string &line);
  /// Index of the first line equal to `line` at or after `from`, or npos.
  static size_t Find(const std::vector<std::string> &lines, const std::string &line, size_t from = 0);

  NETWORK_MESSAGE_CODE messageCode = NETWORK_UNKNOWN_ERROR;
  EFI_HTTP_STATUS_CODE httpStatus  = HTTP_STATUS_UNSUPPORTED_STATUS;

 private:
  std::unique_ptr<SimHttpService>                 http_;
  std::unique_ptr<sim::SimVolume>                 logStick_;
  EFI_HANDLE                                      nic_ = nullptr;
  IFCONFIG_PRIVATE_DATA2                          head_{};
  std::vector<std::unique_ptr<IFCONFIG_PRIVATE_DATA2>> entries_;
  std::vector<std::unique_ptr<IFCONFIG_NIC_DATA>>      records_;
};

#endif
