/** @file
  Building and releasing the interface list PrivateIfConfig: the two steps
  of a test cycle that replace the list, each under its own log prefix.
**/
#ifndef SEQUENCE_INTERFACE_LIST_H_
#define SEQUENCE_INTERFACE_LIST_H_

#include <Uefi.h>
#include "netif/IfConfig.h"

/**
  Release the previous list, make a new empty head PrivateIfConfig and fill
  it by discovery.
  @retval EFI_SUCCESS           the list is built (it may hold no entry).
  @retval EFI_OUT_OF_RESOURCES  no head could be allocated; PrivateIfConfig is NULL.
  @retval other                 the failure of the discovery; entries found so far stay.
**/
EFI_STATUS GetNetworkInterface(VOID);

/** Free every entry of the list behind OldHead, their records and IfInfo
    buffers, and then the head itself. **/
VOID PrivateIfConfigCleanup(IN IFCONFIG_PRIVATE_DATA2 *OldHead);

#endif
