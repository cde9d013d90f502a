/** @file
  The bare loop's IPv6 bring-up (see BareIp6.cpp).
**/
#pragma once

#include <Uefi.h>

/** Automatic policy on the first IPv6 interface, then wait for a global address; EFI_TIMEOUT if none came. **/
EFI_STATUS BareIp6BringUp(VOID);
