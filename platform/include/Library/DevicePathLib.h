/** @file
  Reading device paths node by node.  Nodes are unaligned, so every access
  goes byte by byte.
**/
#ifndef PLATFORM_DEVICE_PATH_LIB_H_
#define PLATFORM_DEVICE_PATH_LIB_H_

#include <Uefi.h>
#include <Protocol/DevicePath.h>

/** The device path installed on Handle; NULL when it has none. */
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(IN EFI_HANDLE Handle);

/** Type of the node. */
UINT8 DevicePathType(IN CONST VOID *Node);

/** Sub-type of the node. */
UINT8 DevicePathSubType(IN CONST VOID *Node);

/** Length of the whole node in bytes (the unaligned 16-bit Length field). */
UINTN DevicePathNodeLength(IN CONST VOID *Node);

/** Store Length in the node's 16-bit Length field; returns Length. */
UINT16 SetDevicePathNodeLength(IN OUT VOID *Node, IN UINTN Length);

/** The node that follows Node (Node + its length).  The caller checks the
    length first: a length below 4 would never advance. */
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(IN CONST VOID *Node);

/** TRUE for an end node of either sub-type (end of path or of instance). */
BOOLEAN IsDevicePathEndType(IN CONST VOID *Node);

/** TRUE for the end-of-entire-path node. */
BOOLEAN IsDevicePathEnd(IN CONST VOID *Node);

/** TRUE for the end-of-instance node. */
BOOLEAN IsDevicePathEndInstance(IN CONST VOID *Node);

/** Write an end-of-entire-path node (4 bytes) at Node. */
VOID SetDevicePathEndNode(OUT VOID *Node);

#endif
