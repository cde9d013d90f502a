// Memory operations, linked lists and device-path node access: the parts of
// the platform library that need no firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>

namespace {

// Exercises memory, list and device path helpers on plain local buffers, with no simulator behind
// them. Expected results are written out by hand, so each can be checked on paper. The list tests
// build a ring by hand and read it back through Walk, which turns links into Item values. The
// device path test lays out nodes byte by byte and then steps through them with the library's
// accessors.
TEST(PlatformMemoryTest, CopyMemHandlesOverlapBothWays) {
  char forward[] = "0123456789";
  CopyMem(forward + 2, forward, 6);   // destination inside the source: copy from the end
  EXPECT_STREQ(forward, "0101234589");

  char backward[] = "0123456789";
  // Here the destination lies before the source, so the copy must run from the front. Characters 2
  // to 7, \"234567\", land at 0, and the last four, \"6789\", stay.
  CopyMem(backward, backward + 2, 6);
  EXPECT_STREQ(backward, "2345676789");

  char same[] = "abc";
  EXPECT_EQ(CopyMem(same, same, 3), same);
  EXPECT_STREQ(same, "abc");

  char separate[4] = "xyz";
  char target[4] = {};
  EXPECT_EQ(CopyMem(target, separate, 4), target);
  EXPECT_STREQ(target, "xyz");
  EXPECT_EQ(CopyMem(target, NULL, 0), target) << "nothing is read for length 0";
}

TEST(PlatformMemoryTest, SetZeroAndCompare) {
  UINT8 bytes[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(SetMem(bytes + 1, 3, 0xAA), bytes + 1);
  // Three bytes from index 1 change; the neighbours 1 and 5 show that the fill stays within its
  // range.
  EXPECT_EQ(std::vector<UINT8>(bytes, bytes + 6), (std::vector<UINT8>{1, 0xAA, 0xAA, 0xAA, 5, 6}));
  EXPECT_EQ(ZeroMem(bytes, 2), bytes);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0xAA);

  const UINT8 low[2] = {1, 0x01};
  // As a signed byte 0x80 would be -128 and sort below 0x01, which would turn both results around.
  const UINT8 high[2] = {1, 0x80};
  EXPECT_EQ(CompareMem(low, low, 2), 0);
  EXPECT_LT(CompareMem(low, high, 2), 0) << "bytes compare unsigned";
  EXPECT_GT(CompareMem(high, low, 2), 0);
  // The first bytes are equal and the difference lies beyond the length, so it must not count.
  EXPECT_EQ(CompareMem(low, high, 1), 0);
  EXPECT_EQ(CompareMem(low, high, 0), 0);
}

// The link is deliberately not at offset 0 here, so the step from a link back to its Item has to
// subtract the field's offset.
struct Item {
  int value;
  LIST_ENTRY link;
};

std::vector<int> Walk(LIST_ENTRY *head) {
  std::vector<int> values;
  // The list is a ring through the head, which is not part of an Item. The loop must stop on
  // reaching the head, before BASE_CR is applied to it.
  for (LIST_ENTRY *node = GetFirstNode(head); !IsNull(head, node); node = GetNextNode(head, node)) {
    values.push_back(BASE_CR(node, Item, link)->value);
  }
  return values;
}

TEST(PlatformMemoryTest, ListKeepsInsertOrder) {
  LIST_ENTRY head;
  Item a{1, {}}, b{2, {}}, c{3, {}}, d{0, {}};
  InitializeListHead(&head);
  EXPECT_TRUE(IsListEmpty(&head));
  EXPECT_TRUE(IsNull(&head, GetFirstNode(&head)));

  EXPECT_EQ(InsertTailList(&head, &a.link), &head);
  InsertTailList(&head, &b.link);
  InsertTailList(&head, &c.link);
  // Added last but placed in front, which is why its value 0 leads the expected order.
  EXPECT_EQ(InsertHeadList(&head, &d.link), &head);
  EXPECT_FALSE(IsListEmpty(&head));
  EXPECT_EQ(Walk(&head), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(IsNodeAtEnd(&head, &c.link));
  EXPECT_FALSE(IsNodeAtEnd(&head, &b.link));
  EXPECT_FALSE(IsNodeAtEnd(&head, &head)) << "the head is never the last entry";
  EXPECT_EQ(GetPreviousNode(&head, &a.link), &d.link);

  EXPECT_EQ(RemoveEntryList(&b.link), &c.link) << "returns the entry that followed";
  EXPECT_EQ(Walk(&head), (std::vector<int>{0, 1, 3}));
  // Nothing follows the last entry but the ring itself, so the head comes back, and a becomes the
  // new end.
  EXPECT_EQ(RemoveEntryList(&c.link), &head);
  EXPECT_TRUE(IsNodeAtEnd(&head, &a.link));
  RemoveEntryList(&d.link);
  RemoveEntryList(&a.link);
  EXPECT_TRUE(IsListEmpty(&head));
  // An empty list is a head linked to itself both ways, not one with null links.
  EXPECT_EQ(head.ForwardLink, &head);
  EXPECT_EQ(head.BackLink, &head);
}

TEST(PlatformMemoryTest, StaticListHeadStartsEmpty) {
  // The initializer needs the variable's own name because both links start out as the head's
  // address.
  static LIST_ENTRY head = INITIALIZE_LIST_HEAD_VARIABLE(head);
  EXPECT_TRUE(IsListEmpty(&head));
}

TEST(PlatformMemoryTest, DevicePathNodesAreReadUnaligned) {
  // One spare byte in front so every node sits at an odd address; the
  // first node is 0x0106 = 262 bytes long, so the high length byte counts.
  std::vector<UINT8> bytes(1 + 262 + 6 + 4 + 4, 0);
  UINT8 *node = bytes.data() + 1;
  node[0] = MEDIA_DEVICE_PATH;
  node[1] = MEDIA_FILEPATH_DP;
  // The length is stored low byte first: 0x06 + 0x01 * 256 = 262.
  node[2] = 0x06;
  node[3] = 0x01;
  UINT8 *usb = node + 262;
  usb[0] = MESSAGING_DEVICE_PATH;
  usb[1] = MSG_USB_DP;
  // A USB node is 6 bytes long: the 4-byte header, the port and the interface number. The offset
  // of instanceEnd below relies on that.
  SetDevicePathNodeLength(usb, sizeof(USB_DEVICE_PATH));
  UINT8 *instanceEnd = usb + 6;
  instanceEnd[0] = END_DEVICE_PATH_TYPE;
  instanceEnd[1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(instanceEnd, 4);
  SetDevicePathEndNode(instanceEnd + 4);

  EXPECT_EQ(DevicePathType(node), MEDIA_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(node), MEDIA_FILEPATH_DP);
  EXPECT_EQ(DevicePathNodeLength(node), 262u);
  EXPECT_EQ((UINT8 *)NextDevicePathNode(node), usb);
  // The setter must write both length bytes, low byte first, so 6 becomes 6 and 0.
  EXPECT_EQ(usb[2], 6);
  EXPECT_EQ(usb[3], 0);
  EXPECT_FALSE(IsDevicePathEndType(usb));

  EFI_DEVICE_PATH_PROTOCOL *next = NextDevicePathNode(usb);
  EXPECT_EQ((UINT8 *)next, instanceEnd);
  EXPECT_TRUE(IsDevicePathEndType(next));
  EXPECT_TRUE(IsDevicePathEndInstance(next));
  EXPECT_FALSE(IsDevicePathEnd(next)) << "the end of an instance is not the end of the path";

  // Stepping past an instance end works like any other step: its length of 4 leads to the node
  // that ends the whole path.
  next = NextDevicePathNode(next);
  EXPECT_TRUE(IsDevicePathEnd(next));
  EXPECT_EQ(DevicePathSubType(next), END_ENTIRE_DEVICE_PATH_SUBTYPE);
  EXPECT_EQ(DevicePathNodeLength(next), 4u);
}

}  // namespace
