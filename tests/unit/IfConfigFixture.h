// The fixture of the network-interface tests: simulated NICs, a USB stick
// that takes the trace log, and the interface list the tests build.
#ifndef TESTS_UNIT_IF_CONFIG_FIXTURE_H_
#define TESTS_UNIT_IF_CONFIG_FIXTURE_H_

#include <Library/BaseLib.h>
#include <Library/MemoryAllocationLib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "context/RunContext.h"
#include "netif/IfConfig.h"
#include "sim/SimFileSystem.h"
#include "sim/SimNetwork.h"
#include "sim/SimTest.h"
#include "sim/SimTextLines.h"

class IfConfigTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    gAppImageHandle = ImageHandle();   // as UefiMain keeps it
    net_ = std::make_unique<SimNetwork>(sim());
    logStick_ = std::make_unique<sim::SimVolume>();
    logStick_->AddDirectory(u"\\VarnikLog");
    logStick_->Install(sim(), sim::DevicePathBuilder::UsbStick(), "log stick");
  }

  void TearDown() override {
    FreeList();
    SimTest::TearDown();
  }

  SimNetwork &net() { return *net_; }

  /// An empty list head in PrivateIfConfig, as the download sequence makes it.
  IFCONFIG_PRIVATE_DATA2 *MakeList() {
    auto *head = static_cast<IFCONFIG_PRIVATE_DATA2 *>(AllocateZeroPool(sizeof(IFCONFIG_PRIVATE_DATA2)));
    InitializeListHead(&head->Link);
    PrivateIfConfig = head;
    return head;
  }

  /// Discovery into a new list.
  EFI_STATUS Discover() { return IfConfigGetInterfaceInfo2(MakeList()); }

  std::vector<IFCONFIG_PRIVATE_DATA2 *> Entries() const {
    std::vector<IFCONFIG_PRIVATE_DATA2 *> entries;
    if (PrivateIfConfig == nullptr) {
      return entries;
    }
    for (LIST_ENTRY *link = GetFirstNode(&PrivateIfConfig->Link); !IsNull(&PrivateIfConfig->Link, link);
         link = GetNextNode(&PrivateIfConfig->Link, link)) {
      entries.push_back(BASE_CR(link, IFCONFIG_PRIVATE_DATA2, Link));
    }
    return entries;
  }

  IFCONFIG_NIC_DATA *Record(size_t index) const { return Entries().at(index)->NicData; }

  /// The list belongs to the test; released the way its owner releases it.
  void FreeList() {
    if (PrivateIfConfig == nullptr) {
      return;
    }
    for (IFCONFIG_PRIVATE_DATA2 *entry : Entries()) {
      RemoveEntryList(&entry->Link);
      if (entry->NicData != nullptr) {
        if (entry->NicData->IfInfo != nullptr) {
          FreePool(entry->NicData->IfInfo);
        }
        FreePool(entry->NicData);
      }
      FreePool(entry);
    }
    FreePool(PrivateIfConfig);
    PrivateIfConfig = nullptr;
  }

  /// The trace log as the stick holds it.
  std::string Log() const { return logStick_->ReadText(u"\\VarnikLog\\boot.log").value_or(""); }
  std::vector<std::string> LogLines() const { return SplitLines(Log()); }
  std::vector<std::string> ScreenLines() { return SplitLines(sim().console.Text()); }

  static bool Has(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  /// The lines that contain `part`, in order.
  static std::vector<std::string> Matching(const std::vector<std::string> &lines, const std::string &part) {
    return LinesContaining(lines, part);
  }

 private:
  std::unique_ptr<SimNetwork>     net_;
  std::unique_ptr<sim::SimVolume> logStick_;
};

#endif
