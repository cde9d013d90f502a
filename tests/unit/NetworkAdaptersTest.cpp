// The adapter's MAC address as the discovery's lines and the cause show it.
#include <gtest/gtest.h>

#include <string>

#include "netif/NetworkAdapters.h"

namespace {

std::u16string Text(const CHAR16 *text) { return std::u16string(reinterpret_cast<const char16_t *>(text)); }

TEST(FormatAdapterMacTest, ColonsBetweenBytesUnknownWithoutAModeAndWholeBytesOnlyWhenCut) {
  NETWORK_ADAPTER adapter = {};
  const UINT8     mac[]   = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  for (size_t index = 0; index < sizeof(mac); ++index) {
    adapter.MacAddress.Addr[index] = mac[index];
  }
  const struct {
    UINT32          size;
    UINTN           buffer;
    std::u16string  text;
  } cases[] = {
      {6, NETWORK_MAC_TEXT_SIZE, u"00:1b:21:3c:4d:5e"},
      {0, NETWORK_MAC_TEXT_SIZE, u"unknown"},
      {6, 9, u"00:1b:21"},   // room for 8 characters: "00:1b:21:3" would split a byte
      {6, 2, u""},
  };
  for (const auto &c : cases) {
    CHAR16 buffer[NETWORK_MAC_TEXT_SIZE];
    adapter.HwAddressSize = c.size;
    EXPECT_EQ(Text(FormatAdapterMac(buffer, c.buffer, &adapter)), c.text) << c.size << " " << c.buffer;
  }
  // Every byte of the largest address fits the size meant for it.
  CHAR16 whole[NETWORK_MAC_TEXT_SIZE];
  adapter.HwAddressSize = sizeof(EFI_MAC_ADDRESS);
  EXPECT_EQ(Text(FormatAdapterMac(whole, NETWORK_MAC_TEXT_SIZE, &adapter)).size(), 32u * 3 - 1);
}

}  // namespace
