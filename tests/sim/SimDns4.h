/** @file
  SimDns4Service: the DNS4 service binding of one NIC handle and the DNS4
  protocol of its children, answering from the same DNS server as the
  simulated HTTPS server's name resolution (SimHttpService::resolver and
  nameResolves), as OVMF's DnsDxe does: HostNameToIp queues the question,
  Poll answers it (`answerUs` after the question), the answer's H2AData and
  its IpList are pool the caller frees; a name the server does not know
  completes the token with EFI_NOT_FOUND.

    SimDns4Service dns(sim(), http());
    dns.Install(nic.Handle());
    dns.address = {{10, 0, 2, 100}};

  Lifetime: as SimHttpService's.
**/
#ifndef TESTS_SIM_SIM_DNS4_H_
#define TESTS_SIM_SIM_DNS4_H_

#include <Uefi.h>
#include <Protocol/Dns4.h>
#include <Protocol/ServiceBinding.h>

#include <cstdint>
#include <memory>
#include <vector>

class Sim;
class SimHttpService;

class SimDns4Service {
 public:
  SimDns4Service(Sim &sim, const SimHttpService &server);
  ~SimDns4Service();
  SimDns4Service(const SimDns4Service &) = delete;
  SimDns4Service &operator=(const SimDns4Service &) = delete;

  void Install(EFI_HANDLE nic);

  EFI_IPv4_ADDRESS address = {{10, 0, 2, 100}};   ///< what a known name resolves to
  uint64_t         answerUs = 2000;               ///< time from the question to the answer

  // ---- inspection ----
  size_t Questions() const { return questions_; }
  size_t LiveChildren() const;

 private:
  struct Instance;

  static EFI_STATUS EFIAPI CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle);
  static EFI_STATUS EFIAPI DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle);
  static EFI_STATUS EFIAPI Configure(EFI_DNS4_PROTOCOL *This, EFI_DNS4_CONFIG_DATA *Data);
  static EFI_STATUS EFIAPI HostNameToIp(EFI_DNS4_PROTOCOL *This, CHAR16 *HostName, EFI_DNS4_COMPLETION_TOKEN *Token);
  static EFI_STATUS EFIAPI Poll(EFI_DNS4_PROTOCOL *This);
  static EFI_STATUS EFIAPI Cancel(EFI_DNS4_PROTOCOL *This, EFI_DNS4_COMPLETION_TOKEN *Token);

  void Answer(Instance &instance);

  Sim                                  &sim_;
  const SimHttpService                 &server_;
  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL protocol;
    SimDns4Service              *owner;
  } binding_;
  std::vector<std::unique_ptr<Instance>> instances_;
  size_t                                 questions_ = 0;
};

#endif
