// NetLib on simulated NICs: the Simple Network handle, the media check
// through Simple Network and through the adapter information protocol.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <Uefi.h>
#include <Library/DevicePathLib.h>
#include <Library/NetLib.h>
#include <Protocol/DevicePath.h>

#include "sim/SimNetwork.h"
#include "sim/SimTest.h"

namespace {

// Checks how NetLib finds a NIC's Simple Network protocol and how it reports the link, using NICs
// that the simulated network adds. Tests pass either the NIC's own handle or a child handle made
// by ChildOf, which can only be resolved through its device path. Link state is read through
// Simple Network, or through the adapter information protocol when the NIC offers it. Call
// counters show which of the two was asked, and the simulated clock shows how long a call waited.
// Output variables start with a value that tells a stored result from an untouched one.
class PlatformNetLibTest : public SimTest {
 protected:
  // A handle below `nic` (like an IPv4 child): the NIC's device path with
  // one more node, and no Simple Network of its own.
  EFI_HANDLE ChildOf(SimNic &nic) {
    EFI_DEVICE_PATH_PROTOCOL *path = DevicePathFromHandle(nic.Handle());
    EXPECT_NE(path, nullptr);
    const UINT8 *bytes = (const UINT8 *)path;
    size_t size = 0;
    // Adds up the node lengths and stops at the end node without counting it, so the copy below
    // leaves room to append another node.
    for (const UINT8 *node = bytes; !IsDevicePathEnd(node); node = (const UINT8 *)NextDevicePathNode(node)) {
      size += DevicePathNodeLength(node);
    }
    childPath.assign(bytes, bytes + size);
    // The length bytes 4 and 0 cover just the header, which is all that is needed to step over the
    // node.
    const UINT8 ipv4[4] = {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 4, 0};   // header only is enough here
    childPath.insert(childPath.end(), ipv4, ipv4 + 4);
    // The NIC's own end node was left out of the copy, so the longer path needs a new one to be
    // walkable.
    const UINT8 end[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    childPath.insert(childPath.end(), end, end + 4);
    // The path bytes live in the fixture and so outlast this call. A second call in the same test
    // overwrites them.
    return sim().handles.Install(nullptr, gEfiDevicePathProtocolGuid, childPath.data(), "child");
  }

  void SetUp() override {
    // The base set-up comes first because the network is built on sim().
    SimTest::SetUp();
    network = std::make_unique<SimNetwork>(sim());
  }

  std::unique_ptr<SimNetwork> network;   // outlives the Sim, as SimNetwork asks
  std::vector<UINT8> childPath;
};

TEST_F(PlatformNetLibTest, SnpHandleIsTheHandleItselfOrFoundByDevicePath) {
  SimNic &eth0 = network->AddNic();
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = nullptr;
  EXPECT_EQ(NetLibGetSnpHandle(eth0.Handle(), &snp), eth0.Handle());
  EXPECT_EQ(snp, eth0.snp.Protocol());
  EXPECT_EQ(NetLibGetSnpHandle(eth0.Handle(), NULL), eth0.Handle()) << "Snp is optional";

  EFI_HANDLE child = ChildOf(eth0);
  snp = nullptr;
  // The child has no Simple Network, so the result is the NIC's handle and not the one passed in.
  EXPECT_EQ(NetLibGetSnpHandle(child, &snp), eth0.Handle());
  EXPECT_EQ(snp, eth0.snp.Protocol());
}

TEST_F(PlatformNetLibTest, NoSnpHandle) {
  SimNic &eth0 = network->AddNic();
  // A marker that is only compared, never followed; a null preset could not tell an untouched
  // pointer from one that was cleared.
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = (EFI_SIMPLE_NETWORK_PROTOCOL *)0x1;
  EFI_HANDLE bare = sim().handles.CreateHandle("bare");
  EXPECT_EQ(NetLibGetSnpHandle(bare, &snp), nullptr);
  EXPECT_EQ(snp, (EFI_SIMPLE_NETWORK_PROTOCOL *)0x1) << "untouched without a handle";

  EFI_HANDLE child = ChildOf(eth0);
  // The NIC above the child does have Simple Network, so without this failure the lookup would
  // succeed as in the test before.
  sim().handles.FailureOf("LocateDevicePath", nullptr, gEfiSimpleNetworkProtocolGuid).FailAlways(EFI_NOT_FOUND);
  EXPECT_EQ(NetLibGetSnpHandle(child, &snp), nullptr);
}

TEST_F(PlatformNetLibTest, DetectMediaRefreshesTheLinkStateWithGetStatus) {
  SimNic &eth0 = network->AddNic();
  BOOLEAN present = FALSE;
  EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), &present), EFI_SUCCESS);
  EXPECT_EQ(present, TRUE);

  // Simple Network shows a pulled cable only after GetStatus.
  eth0.SetLink(false);
  // Set back to TRUE so that the FALSE below has to come from this call.
  present = TRUE;
  EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), &present), EFI_SUCCESS);
  EXPECT_EQ(present, FALSE);
  // One GetStatus for each of the two calls so far: the state is refreshed every time and not
  // remembered.
  EXPECT_EQ(eth0.snp.GetStatusCalls(), 2u);

  // Through a child handle, the NIC's Simple Network answers.
  EFI_HANDLE child = ChildOf(eth0);
  present = TRUE;
  EXPECT_EQ(NetLibDetectMedia(child, &present), EFI_SUCCESS);
  EXPECT_EQ(present, FALSE);
}

TEST_F(PlatformNetLibTest, DetectMediaServesADriverThatNeedsTheInterruptStatus) {
  SimNic &eth0 = network->AddNic();
  eth0.snp.needsInterruptStatus = true;   // older drivers refuse a NULL pointer
  // With the link down and the flag preset to TRUE, the FALSE below shows that GetStatus was
  // accepted and its result used.
  eth0.SetLink(false);
  BOOLEAN present = TRUE;
  EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), &present), EFI_SUCCESS);
  EXPECT_EQ(present, FALSE);
}

TEST_F(PlatformNetLibTest, DetectMediaWithoutMediaSupportKeepsTheCallersFlag) {
  SimNic &eth0 = network->AddNic();
  eth0.snp.Mode().MediaPresentSupported = FALSE;
  eth0.SetLink(false);
  // Both presets are needed: code that always stored one fixed value would still pass with the
  // other loop value left out.
  for (BOOLEAN preset : {TRUE, FALSE}) {
    BOOLEAN present = preset;
    EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), &present), EFI_SUCCESS);
    EXPECT_EQ(present, preset);
  }
  // Without media support there is nothing to refresh, so the driver is not asked at all.
  EXPECT_EQ(eth0.snp.GetStatusCalls(), 0u);
}

TEST_F(PlatformNetLibTest, DetectMediaFailures) {
  SimNic &eth0 = network->AddNic();
  BOOLEAN present = TRUE;
  eth0.snp.getStatusFailure.FailNext(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), &present), EFI_DEVICE_ERROR);
  // A failed refresh leaves the caller's flag as it was.
  EXPECT_EQ(present, TRUE);
  EXPECT_EQ(NetLibDetectMedia(eth0.Handle(), NULL), EFI_INVALID_PARAMETER);
  // A bare handle has neither Simple Network nor a device path to find one by, and that counts as
  // a bad argument.
  EXPECT_EQ(NetLibDetectMedia(sim().handles.CreateHandle("bare"), &present), EFI_INVALID_PARAMETER);
}

TEST_F(PlatformNetLibTest, MediaStateThroughSimpleNetworkWhenThereIsNoAdapterInformation) {
  SimNic &eth0 = network->AddNic();   // OVMF: no adapter information protocol
  // EFI_ABORTED is none of the states expected below, so it shows whether the call stored one.
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_SUCCESS);
  eth0.SetLink(false);
  // Two results are kept apart: the return value says whether the state could be read, the state
  // says what the link is. A missing cable is therefore a successful call.
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_NO_MEDIA);

  eth0.snp.getStatusFailure.FailNext(1, EFI_DEVICE_ERROR);
  state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_DEVICE_ERROR);
  EXPECT_EQ(state, EFI_SUCCESS) << "EFI_SUCCESS until a state has been read";
}

TEST_F(PlatformNetLibTest, MediaStateFromTheAdapter) {
  // With the link down, the expected state differs from the EFI_SUCCESS that is stored before
  // anything has been read.
  SimNic &eth0 = network->AddNic({.adapterInfo = true, .linkUp = false});
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_NO_MEDIA);
  EXPECT_EQ(eth0.snp.GetStatusCalls(), 0u) << "no fallback when the adapter reports";
  EXPECT_EQ(eth0.adapterInfo->GetInformationCalls(), 1u);

  // A changing state counts as read once, without waiting, at Timeout 0.
  eth0.adapterInfo->mediaState = EFI_NOT_READY;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_NOT_READY);
  // The clock has not moved, so a zero timeout never waits, even while the state is still
  // changing.
  EXPECT_EQ(sim().clock.NowUs(), 0u);
}

TEST_F(PlatformNetLibTest, UnsupportedMediaStateFallsBackToSimpleNetwork) {
  SimNic &eth0 = network->AddNic({.adapterInfo = true, .linkUp = false});
  // The protocol is present but does not report media state, which is treated like a NIC without
  // the protocol.
  eth0.adapterInfo->reportsMediaState = false;
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_NO_MEDIA);
  EXPECT_EQ(eth0.snp.GetStatusCalls(), 1u);
}

TEST_F(PlatformNetLibTest, AdapterQueryFailureIsReturned) {
  SimNic &eth0 = network->AddNic({.adapterInfo = true});
  // Unlike an unsupported media state, a real error ends the call: it is returned and Simple
  // Network is not asked.
  eth0.adapterInfo->getInformationFailure.FailNext(1, EFI_DEVICE_ERROR);
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, &state), EFI_DEVICE_ERROR);
  EXPECT_EQ(state, EFI_SUCCESS);
  EXPECT_EQ(eth0.snp.GetStatusCalls(), 0u);
}

TEST_F(PlatformNetLibTest, WaitsWhileTheAdapterIsNotReady) {
  SimNic &eth0 = network->AddNic({.adapterInfo = true});
  eth0.adapterInfo->mediaState = EFI_NOT_READY;
  // The state changes at 250000 us, between two polls. The poll at 200000 still sees EFI_NOT_READY
  // and the one at 300000 sees the change, well inside the timeout of ten intervals.
  sim().clock.After(250000, [&] { eth0.adapterInfo->mediaState = EFI_SUCCESS; });
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 10 * MEDIA_STATE_DETECT_TIME_INTERVAL, &state), EFI_SUCCESS);
  EXPECT_EQ(state, EFI_SUCCESS);
  EXPECT_EQ(sim().clock.NowUs(), 300000u) << "polled every 0.1 s";

  eth0.adapterInfo->mediaState = EFI_NOT_READY;
  // Three intervals of 100000 us from 300000 end at 600000. The state stays EFI_NOT_READY, and
  // having waited in vain the call returns EFI_TIMEOUT, where a zero timeout gave EFI_SUCCESS.
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 3 * MEDIA_STATE_DETECT_TIME_INTERVAL, &state), EFI_TIMEOUT);
  EXPECT_EQ(state, EFI_NOT_READY);
  EXPECT_EQ(sim().clock.NowUs(), 600000u);
}

TEST_F(PlatformNetLibTest, MediaStateArguments) {
  EFI_STATUS state = EFI_ABORTED;
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(sim().handles.CreateHandle("bare"), 0, &state), EFI_INVALID_PARAMETER);
  // The state is set to EFI_SUCCESS even when the handle is refused, so callers must look at the
  // return value first.
  EXPECT_EQ(state, EFI_SUCCESS);
  SimNic &eth0 = network->AddNic();
  EXPECT_EQ(NetLibDetectMediaWaitTimeout(eth0.Handle(), 0, NULL), EFI_INVALID_PARAMETER);
}

}  // namespace
