/** @file
  Device-path node access.  Nodes sit at any byte address, so the 16-bit
  length is read and written as two bytes, never through a UINT16 pointer.
**/
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>

/** The device path installed on Handle; NULL when it has none. */
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(IN EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;

  if (gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath) != EFI_SUCCESS) {
    DevicePath = NULL;
  }
  return DevicePath;
}

/** Type of the node. */
UINT8 DevicePathType(IN CONST VOID *Node)
{
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->Type;
}

/** Sub-type of the node. */
UINT8 DevicePathSubType(IN CONST VOID *Node)
{
  return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->SubType;
}

/** Length of the whole node in bytes, little-endian. */
UINTN DevicePathNodeLength(IN CONST VOID *Node)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *Header = (CONST EFI_DEVICE_PATH_PROTOCOL *)Node;

  return (UINTN)Header->Length[0] | ((UINTN)Header->Length[1] << 8);
}

/** Store Length in the node's 16-bit Length field; returns Length. */
UINT16 SetDevicePathNodeLength(IN OUT VOID *Node, IN UINTN Length)
{
  EFI_DEVICE_PATH_PROTOCOL *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;

  Header->Length[0] = (UINT8)(Length & 0xFF);
  Header->Length[1] = (UINT8)((Length >> 8) & 0xFF);
  return (UINT16)Length;
}

/** The node that follows Node. */
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(IN CONST VOID *Node)
{
  return (EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Node + DevicePathNodeLength(Node));
}

/** TRUE for an end node of either sub-type. */
BOOLEAN IsDevicePathEndType(IN CONST VOID *Node)
{
  return (DevicePathType(Node) == END_DEVICE_PATH_TYPE) ? TRUE : FALSE;
}

/** TRUE for the end-of-entire-path node. */
BOOLEAN IsDevicePathEnd(IN CONST VOID *Node)
{
  return (IsDevicePathEndType(Node) && DevicePathSubType(Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE) ? TRUE : FALSE;
}

/** TRUE for the end-of-instance node. */
BOOLEAN IsDevicePathEndInstance(IN CONST VOID *Node)
{
  return (IsDevicePathEndType(Node) && DevicePathSubType(Node) == END_INSTANCE_DEVICE_PATH_SUBTYPE) ? TRUE : FALSE;
}

/** Write an end-of-entire-path node (4 bytes) at Node. */
VOID SetDevicePathEndNode(OUT VOID *Node)
{
  EFI_DEVICE_PATH_PROTOCOL *Header = (EFI_DEVICE_PATH_PROTOCOL *)Node;

  Header->Type    = END_DEVICE_PATH_TYPE;
  Header->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, END_DEVICE_PATH_LENGTH);
}
