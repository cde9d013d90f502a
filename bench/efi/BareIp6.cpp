/** @file
  The bare loop's IPv6 bring-up: the firmware's automatic policy on the
  first interface with EFI_IP6_CONFIG_PROTOCOL and a wait for a global
  address (router advertisement, then SLAAC or DHCPv6).  No retries, no
  diagnostics: the benchmark's lab hands an address out within seconds, and
  a bare loop that gets none simply fails its run.
**/
#include "bench/efi/BareIp6.h"

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Protocol/Ip6Config.h>

namespace {

constexpr UINTN kPollMicroseconds = 500 * 1000;
constexpr UINTN kPolls = 60;   // 30 s

/** TRUE for an address a server off the link can answer: not unspecified, link-local or multicast. **/
BOOLEAN IsGlobal(IN CONST EFI_IPv6_ADDRESS *Address)
{
  BOOLEAN Zero = TRUE;

  for (UINTN Index = 0; Index < sizeof(Address->Addr); Index++) {
    Zero = (Zero && Address->Addr[Index] == 0) ? TRUE : FALSE;
  }
  BOOLEAN LinkLocal = (Address->Addr[0] == 0xFE && (Address->Addr[1] & 0xC0) == 0x80) ? TRUE : FALSE;
  return (!Zero && !LinkLocal && Address->Addr[0] != 0xFF) ? TRUE : FALSE;
}

/** TRUE when the interface holds a global address now (addresses follow the record in one buffer). **/
BOOLEAN HasGlobalAddress(IN EFI_IP6_CONFIG_PROTOCOL *Ip6Config)
{
  UINTN                          Size = 0;
  EFI_IP6_CONFIG_INTERFACE_INFO *Info = NULL;
  BOOLEAN                        Found = FALSE;
  EFI_STATUS                     Status = Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeInterfaceInfo, &Size, NULL);

  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(*Info)) {
    goto Exit;
  }
  Info = (EFI_IP6_CONFIG_INTERFACE_INFO *)AllocateZeroPool(Size);
  if (Info == NULL || EFI_ERROR(Ip6Config->GetData(Ip6Config, Ip6ConfigDataTypeInterfaceInfo, &Size, Info))) {
    goto Exit;
  }
  for (UINT32 Index = 0; Index < Info->AddressInfoCount && !Found; Index++) {
    Found = IsGlobal(&Info->AddressInfo[Index].Address);
  }

Exit:
  if (Info != NULL) {
    FreePool(Info);
  }
  return Found;
}

}  // namespace

EFI_STATUS BareIp6BringUp(VOID)
{
  EFI_IP6_CONFIG_PROTOCOL *Ip6Config;
  EFI_IP6_CONFIG_POLICY    Policy = Ip6ConfigPolicyAutomatic;
  EFI_STATUS               Status;

  Status = gBS->LocateProtocol(&gEfiIp6ConfigProtocolGuid, NULL, (VOID **)&Ip6Config);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  // Setting the policy it already has is a no-op: a second run keeps the address of the first.
  Status = Ip6Config->SetData(Ip6Config, Ip6ConfigDataTypePolicy, sizeof(Policy), &Policy);
  if (EFI_ERROR(Status)) {
    goto Exit;
  }
  Status = EFI_TIMEOUT;
  for (UINTN Poll = 0; Poll < kPolls && Status == EFI_TIMEOUT; Poll++) {
    if (HasGlobalAddress(Ip6Config)) {
      Status = EFI_SUCCESS;
    } else {
      gBS->Stall(kPollMicroseconds);
    }
  }

Exit:
  return Status;
}
