/** @file
  EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL: a Wi-Fi adapter's network scan
  and connection management, with the EFI_80211_* records it exchanges.

  The arrays at the end of several records have a variable length; they are
  declared with one element, so use offsetof, not sizeof, for their heads.
**/
#ifndef PLATFORM_PROTOCOL_WIFI2_H_
#define PLATFORM_PROTOCOL_WIFI2_H_

#include <Uefi.h>

#define EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL_GUID \
  { 0x1B0FB9BF, 0x699D, 0x4FDD, { 0xA7, 0xC3, 0x25, 0x46, 0x68, 0x1B, 0xF6, 0x3B } }

extern EFI_GUID gEfiWiFi2ProtocolGuid;

struct EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL;
typedef struct EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL;

// In bytes, with no room for a terminator: an SSID may use all 32.
#define EFI_MAX_SSID_LEN 32

typedef enum : UINT32 {
  IeeeInfrastructureBSS,
  IeeeIndependentBSS,
  IeeeMeshBSS,
  IeeeAnyBss
} EFI_80211_BSS_TYPE;

// Zero means success, so a zeroed token looks connected before anything has happened. Look at
// ResultCode only after the event has fired and Status is good.
typedef enum : UINT32 {
  ConnectSuccess,
  ConnectRefused,
  ConnectFailed,
  ConnectFailureTimeout,
  ConnectFailedReasonUnspecified
} EFI_80211_CONNECT_NETWORK_RESULT_CODE;

typedef struct {
  UINT8 Addr[6];
} EFI_80211_MAC_ADDRESS;

// The name is SSIdLen raw bytes without a NUL and may contain any value, so copy by length and
// terminate the copy before printing it.
typedef struct {
  UINT8 SSIdLen;
  UINT8 SSId[EFI_MAX_SSID_LEN];
} EFI_80211_SSID;
static_assert(sizeof(EFI_80211_SSID) == 33 && alignof(EFI_80211_SSID) == 1, "EFI_80211_SSID");

typedef struct {
  UINT8 Oui[3];
  UINT8 SuiteType;
} EFI_80211_SUITE_SELECTOR;
static_assert(sizeof(EFI_80211_SUITE_SELECTOR) == 4, "EFI_80211_SUITE_SELECTOR");

// Three suites take 2 + 3 * 4 = 14 bytes, while sizeof gives 6 for the one declared element. Bound
// the count before using it to size a copy.
typedef struct {
  UINT16                   AKMSuiteCount;
  EFI_80211_SUITE_SELECTOR AKMSuiteList[1];
} EFI_80211_AKM_SUITE_SELECTOR;
static_assert(offsetof(EFI_80211_AKM_SUITE_SELECTOR, AKMSuiteList) == 2, "AKM list");

typedef struct {
  UINT16                   CipherSuiteCount;
  EFI_80211_SUITE_SELECTOR CipherSuiteList[1];
} EFI_80211_CIPHER_SUITE_SELECTOR;
static_assert(offsetof(EFI_80211_CIPHER_SUITE_SELECTOR, CipherSuiteList) == 2, "cipher list");

// The SSID ends at byte 37 and three padding bytes bring the first pointer to 40.
typedef struct {
  EFI_80211_BSS_TYPE               BSSType;
  EFI_80211_SSID                   SSId;
  // The suite lists are separate blocks reached by pointer, so copying this record does not copy
  // them.
  EFI_80211_AKM_SUITE_SELECTOR    *AKMSuite;
  EFI_80211_CIPHER_SUITE_SELECTOR *CipherSuite;
} EFI_80211_NETWORK;
static_assert(sizeof(EFI_80211_NETWORK) == 56, "EFI_80211_NETWORK");
static_assert(offsetof(EFI_80211_NETWORK, SSId) == 4 && offsetof(EFI_80211_NETWORK, AKMSuite) == 40,
              "SSID padding");
static_assert(offsetof(EFI_80211_NETWORK, CipherSuite) == 48, "CipherSuite");

// The quality byte at 56 is followed by seven of padding, so consecutive descriptions lie 64 bytes
// apart.
typedef struct {
  EFI_80211_NETWORK Network;
  UINT8             NetworkQuality;   // 0-100
} EFI_80211_NETWORK_DESCRIPTION;
static_assert(sizeof(EFI_80211_NETWORK_DESCRIPTION) == 64, "EFI_80211_NETWORK_DESCRIPTION");
static_assert(offsetof(EFI_80211_NETWORK_DESCRIPTION, NetworkQuality) == 56, "NetworkQuality");

// SSIDs are packed 33 bytes apart behind the count: two need 4 + 2 * 33 = 70 bytes. sizeof is 40,
// more than the 37 that one needs, because of tail padding.
typedef struct {
  UINT32         NumOfSSID;
  EFI_80211_SSID SSIDList[1];
} EFI_80211_GET_NETWORKS_DATA;
static_assert(offsetof(EFI_80211_GET_NETWORKS_DATA, SSIDList) == 4, "SSIDList");

typedef struct {
  // One byte, so a scan reports at most 255 networks. It may be 0, and then NetworkDesc[0] must
  // not be read although it is declared. With three networks the block is 8 + 3 * 64 = 200 bytes.
  UINT8                         NumOfNetworkDesc;
  EFI_80211_NETWORK_DESCRIPTION NetworkDesc[1];
} EFI_80211_GET_NETWORKS_RESULT;
static_assert(offsetof(EFI_80211_GET_NETWORKS_RESULT, NetworkDesc) == 8, "NetworkDesc");

/// Result is allocated by the driver; the caller frees it.
typedef struct {
  EFI_EVENT                      Event;
  EFI_STATUS                     Status;
  // Input of the scan, owned by the caller and needed until the token completes; Result goes the
  // other way.
  EFI_80211_GET_NETWORKS_DATA   *Data;
  EFI_80211_GET_NETWORKS_RESULT *Result;
} EFI_80211_GET_NETWORKS_TOKEN;
static_assert(sizeof(EFI_80211_GET_NETWORKS_TOKEN) == 32, "EFI_80211_GET_NETWORKS_TOKEN");
static_assert(offsetof(EFI_80211_GET_NETWORKS_TOKEN, Result) == 24, "Result");

typedef struct {
  // Points to the network chosen by the caller. If it points into a scan result, that result has
  // to outlive the connection attempt.
  EFI_80211_NETWORK *Network;
  UINT32             FailureTimeout;
} EFI_80211_CONNECT_NETWORK_DATA;
static_assert(sizeof(EFI_80211_CONNECT_NETWORK_DATA) == 16, "EFI_80211_CONNECT_NETWORK_DATA");

typedef struct {
  EFI_EVENT                             Event;
  EFI_STATUS                            Status;
  EFI_80211_CONNECT_NETWORK_DATA       *Data;
  // Refines Status with the reason the association ended as it did. It fills four bytes at 24 and
  // the record is padded to 32.
  EFI_80211_CONNECT_NETWORK_RESULT_CODE ResultCode;
} EFI_80211_CONNECT_NETWORK_TOKEN;
static_assert(sizeof(EFI_80211_CONNECT_NETWORK_TOKEN) == 32, "EFI_80211_CONNECT_NETWORK_TOKEN");
static_assert(offsetof(EFI_80211_CONNECT_NETWORK_TOKEN, ResultCode) == 24, "ResultCode");

typedef struct {
  EFI_EVENT  Event;
  EFI_STATUS Status;
} EFI_80211_DISCONNECT_NETWORK_TOKEN;
static_assert(sizeof(EFI_80211_DISCONNECT_NETWORK_TOKEN) == 16, "EFI_80211_DISCONNECT_NETWORK_TOKEN");

// Starts the scan and returns; the list is in Token->Result only after Event has been signalled.
// Token and Data must therefore not be locals of a function that returns earlier.
typedef EFI_STATUS (EFIAPI *EFI_WIRELESS_MAC_CONNECTION_II_GET_NETWORKS)(
    IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This, IN EFI_80211_GET_NETWORKS_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_WIRELESS_MAC_CONNECTION_II_CONNECT_NETWORK)(
    IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This, IN EFI_80211_CONNECT_NETWORK_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_WIRELESS_MAC_CONNECTION_II_DISCONNECT_NETWORK)(
    IN EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This, IN EFI_80211_DISCONNECT_NETWORK_TOKEN *Token);

// Three pointers and no revision field, so the layout cannot be checked at run time and rests on
// the assert below.
struct EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL {
  EFI_WIRELESS_MAC_CONNECTION_II_GET_NETWORKS       GetNetworks;
  EFI_WIRELESS_MAC_CONNECTION_II_CONNECT_NETWORK    ConnectNetwork;
  EFI_WIRELESS_MAC_CONNECTION_II_DISCONNECT_NETWORK DisconnectNetwork;
};
static_assert(sizeof(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL) == 24, "EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL");

#endif
