// The simulated handle database: lists, opens, device paths, injection.
#include <Library/UefiBootServicesTableLib.h>

#include "sim/SimTest.h"

namespace {
// Installs interfaces in the simulated handle database and reaches them again through the boot
// services, comparing handles, interface pointers and status codes with what was put in. The sim()
// side sets up and inspects state, such as open counts and armed failures, while the gBS side is
// what a program would call. The two GUIDs are arbitrary but different, so a protocol that is
// absent from a handle can be asked for as well.
EFI_GUID kAlpha = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
EFI_GUID kBeta = {0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};

class SimHandlesTest : public SimTest {
 protected:
  // The values play no part; the addresses serve as three distinguishable interface pointers.
  int first_ = 1, second_ = 2, third_ = 3;
};

TEST_F(SimHandlesTest, LocateHandleBufferListsInInstallOrderInAPoolBuffer) {
  EFI_HANDLE a = sim().handles.Install(nullptr, kAlpha, &first_, "a");
  EFI_HANDLE b = sim().handles.Install(nullptr, kBeta, &second_, "b");
  // Passing an existing handle adds a protocol to it instead of making a new handle, so two
  // handles now carry kAlpha.
  sim().handles.Install(b, kAlpha, &third_);

  UINTN count = 0;
  EFI_HANDLE *list = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &count, &list), EFI_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  // The list belongs to the caller, who must free it with FreePool.
  EXPECT_TRUE(sim().pool.IsLive(list));
  gBS->FreePool(list);

  VOID *iface = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&kAlpha, nullptr, &iface), EFI_SUCCESS);
  // With several candidates, the interface of the first handle in the list is returned.
  EXPECT_EQ(iface, &first_);
  EXPECT_TRUE(sim().handles.Uninstall(a, kAlpha));
  EXPECT_FALSE(sim().handles.Exists(a)) << "a handle goes with its last protocol";
  // A handle that is gone is an invalid parameter, unlike a live handle that lacks the protocol,
  // which gives EFI_UNSUPPORTED.
  EXPECT_EQ(gBS->HandleProtocol(a, &kAlpha, &iface), EFI_INVALID_PARAMETER);
  // b keeps kBeta, yet nothing carries kAlpha any more. The search below must then reset both
  // outputs, which still hold 2 and the freed list.
  EXPECT_TRUE(sim().handles.Uninstall(b, kAlpha));
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &count, &list), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
}

TEST_F(SimHandlesTest, OpensAreCountedUntilCloseProtocol) {
  EFI_HANDLE nic = sim().handles.Install(nullptr, kAlpha, &first_, "nic");
  VOID *iface = nullptr;
  ASSERT_EQ(gBS->OpenProtocol(nic, &kAlpha, &iface, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(nic, &kAlpha, &iface, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(nic, &kAlpha, &iface, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(iface, &first_);
  // The count is per attribute: the two BY_HANDLE_PROTOCOL opens match, the GET_PROTOCOL one does
  // not.
  EXPECT_EQ(sim().handles.OpenCount(nic, kAlpha, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL), 2u);
  // The two identical opens share one entry, hence 1 and not 2.
  ASSERT_EQ(sim().handles.UnbalancedOpens().size(), 1u) << "GET_PROTOCOL needs no close";
  EXPECT_EQ(gBS->OpenProtocol(nic, &kBeta, &iface, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL),
            EFI_UNSUPPORTED);
  // iface held &first_ from the earlier opens, so null shows that the failed call cleared it.
  EXPECT_EQ(iface, nullptr);

  // One close ends every open of that agent and controller, as on firmware.
  EXPECT_EQ(gBS->CloseProtocol(nic, &kAlpha, ImageHandle(), nullptr), EFI_SUCCESS);
  EXPECT_TRUE(sim().handles.Opens().empty());
  EXPECT_EQ(gBS->CloseProtocol(nic, &kAlpha, ImageHandle(), nullptr), EFI_NOT_FOUND);
}

TEST_F(SimHandlesTest, InjectedFailuresHitOneHandleAndProtocol) {
  EFI_HANDLE a = sim().handles.Install(nullptr, kAlpha, &first_);
  EFI_HANDLE b = sim().handles.Install(nullptr, kAlpha, &second_);
  // The failure is keyed by service, handle and protocol, so the same call on a still succeeds.
  sim().handles.FailureOf("HandleProtocol", b, kAlpha).FailAlways(EFI_DEVICE_ERROR);
  VOID *iface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(a, &kAlpha, &iface), EFI_SUCCESS);
  EXPECT_EQ(gBS->HandleProtocol(b, &kAlpha, &iface), EFI_DEVICE_ERROR);
  // This service takes no handle, so the key has nullptr there. FailNext(1) uses itself up: the
  // first search fails, the second works.
  sim().handles.FailureOf("LocateHandleBuffer", nullptr, kSimAnyGuid).FailNext(1, EFI_OUT_OF_RESOURCES);
  UINTN count = 0;
  EFI_HANDLE *list = nullptr;
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &count, &list), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &kAlpha, nullptr, &count, &list), EFI_SUCCESS);
  gBS->FreePool(list);
}

TEST_F(SimHandlesTest, LocateDevicePathFindsTheLongestPrefix) {
  // PciRoot / Pci / end for the NIC; the search path adds a (short) messaging node.
  const UINT8 root[] = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  const UINT8 nic[] = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 2, 0x7F, 0xFF, 4, 0};
  const UINT8 search[] = {2, 1, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0, 1, 1, 6, 0, 0, 2,
                          3, 12, 4, 0, 0x7F, 0xFF, 4, 0};
  EFI_HANDLE rootHandle = sim().handles.Install(nullptr, kSimDevicePathProtocolGuid, const_cast<UINT8 *>(root));
  // LocateDevicePath considers only handles that carry the requested protocol beside their device
  // path, so both handles need kAlpha to compete.
  sim().handles.Install(rootHandle, kAlpha, &first_);
  EFI_HANDLE nicHandle = sim().handles.Install(nullptr, kSimDevicePathProtocolGuid, const_cast<UINT8 *>(nic));
  sim().handles.Install(nicHandle, kAlpha, &second_);

  auto *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(search));
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(gBS->LocateDevicePath(&kAlpha, &path, &device), EFI_SUCCESS);
  EXPECT_EQ(device, nicHandle);
  // nic is 22 bytes with a 4-byte end, so 18 bytes match; root matches only 16 - 4 = 12 and loses.
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(path), search + 18) << "points at the rest of the path";
  // The successful call moved path forward, so it is set back to the start before the next search.
  path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(search));
  EXPECT_EQ(gBS->LocateDevicePath(&kBeta, &path, &device), EFI_NOT_FOUND);
}
}  // namespace
