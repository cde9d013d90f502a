/** @file
  The network adapters the firmware knows and its random-number source,
  whether or not an IPv4 stack runs on them.  An adapter is one Simple
  Network protocol: the firmware puts the same protocol on more than one
  handle of a NIC (its boot child handles), so handles that carry a
  protocol already seen are not counted again.

  Used by discovery to tell why there is no IPv4 interface, and by anyone
  who reports which adapters a PC has.  Writes no lines of its own.
**/
#ifndef NETIF_NETWORK_ADAPTERS_H_
#define NETIF_NETWORK_ADAPTERS_H_

#include <Uefi.h>
#include <Protocol/SimpleNetwork.h>

/// Adapters a survey keeps; more are counted but not kept.
#define NETWORK_ADAPTER_MAX 8

/// Characters of a MAC address text: 32 bytes as "xx:" each, terminator included.
#define NETWORK_MAC_TEXT_SIZE 97

/// One adapter, as found.
typedef struct {
  EFI_HANDLE                   Handle;          ///< the first handle that carries its protocol
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp;
  EFI_MAC_ADDRESS              MacAddress;      ///< the current address; zero when the mode is unknown
  UINT32                       HwAddressSize;   ///< bytes of MacAddress that count; 0 when unknown
} NETWORK_ADAPTER;

/// What a survey found.
typedef struct {
  UINTN           Count;                          ///< adapters found, kept or not
  NETWORK_ADAPTER Adapter[NETWORK_ADAPTER_MAX];   ///< the first Count (at most NETWORK_ADAPTER_MAX), in handle order
  BOOLEAN         HasRng;                         ///< the firmware has an EFI_RNG_PROTOCOL
} NETWORK_ADAPTER_SURVEY;

/**
  Find every network adapter and whether the firmware has a random-number
  source.  *Survey is filled anew.
  @retval EFI_SUCCESS  the survey holds the adapters (maybe none) and the RNG answer.
  @retval other        the handle search failed for another reason than
                       finding none; Count is then 0 but says nothing.
**/
EFI_STATUS SurveyNetworkAdapters(OUT NETWORK_ADAPTER_SURVEY *Survey);

/** TRUE when the firmware has an EFI_RNG_PROTOCOL. **/
BOOLEAN NetworkHasRng(VOID);

/** Adapter's MAC address as "52:54:00:00:00:01" in Buffer (Size characters,
    NETWORK_MAC_TEXT_SIZE holds any); "unknown" when the adapter has none.
    @return Buffer. **/
CHAR16 *FormatAdapterMac(OUT CHAR16 *Buffer, IN UINTN Size, IN CONST NETWORK_ADAPTER *Adapter);

#endif
