// SimDns4Service: the DNS4 protocol of a simulated NIC, answering as the
// simulated HTTPS server's DNS server does.
#include "sim/SimDns4.h"

#include <algorithm>

#include "sim/Sim.h"
#include "sim/SimHttp.h"
#include "sim/SimIp4Config2.h"

/// One child: its protocol (first, so This leads back here) and its question.
struct SimDns4Service::Instance {
  EFI_DNS4_PROTOCOL          protocol;
  SimDns4Service            *owner;
  EFI_HANDLE                 handle = nullptr;
  // DestroyChild clears this instead of erasing the record, so a protocol pointer that the caller
  // kept still leads to an Instance.
  bool                       live = true;
  bool                       configured = false;
  // Borrowed from the caller of HostNameToIp, and null when no question is waiting. Poll or Cancel
  // hands it back by signalling its event.
  EFI_DNS4_COMPLETION_TOKEN *pending = nullptr;
  // Simulated time of the answer, meaningful while pending is set.
  uint64_t                   dueUs = 0;
};

SimDns4Service::SimDns4Service(Sim &sim, const SimHttpService &server)
    : sim_(sim), server_(server), binding_{{CreateChild, DestroyChild}, this} {}

// Defaulted here, where Instance is a complete type; the unique_ptr elements of instances_ could
// not be destroyed from the header.
SimDns4Service::~SimDns4Service() = default;

void SimDns4Service::Install(EFI_HANDLE nic) {
  sim_.handles.Install(nic, gEfiDns4ServiceBindingProtocolGuid, &binding_.protocol);
}

size_t SimDns4Service::LiveChildren() const {
  return static_cast<size_t>(
      std::count_if(instances_.begin(), instances_.end(), [](const auto &instance) { return instance->live; }));
}

// The injection check comes first, so a failed call leaves *ChildHandle untouched and creates no
// record. A null *ChildHandle gets a new handle; a live one receives the DNS4 protocol in addition
// to what it carries.
EFI_STATUS EFIAPI SimDns4Service::CreateChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle) {
  if (auto failure = Sim::Current().EnterService("Dns4.CreateChild")) {
    return *failure;
  }
  SimDns4Service *self = reinterpret_cast<Binding *>(This)->owner;
  auto instance        = std::make_unique<Instance>();
  // Slots follow the member order of EFI_DNS4_PROTOCOL. GetModeData, IpToHostName, GeneralLookUp
  // and UpdateDnsCache stay null, so the code under test must not call them.
  instance->protocol   = {nullptr, Configure, HostNameToIp, nullptr, nullptr, nullptr, Poll, Cancel};
  instance->owner      = self;
  instance->handle     = self->sim_.handles.Install(*ChildHandle, gEfiDns4ProtocolGuid, &instance->protocol,
                                                    "dns4-child");
  *ChildHandle = instance->handle;
  // Moving the unique_ptr leaves the Instance where it is, so the interface address installed
  // above stays valid.
  self->instances_.push_back(std::move(instance));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimDns4Service::DestroyChild(EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle) {
  SimDns4Service *self = reinterpret_cast<Binding *>(This)->owner;
  for (auto &instance : self->instances_) {
    if (instance->live && instance->handle == ChildHandle) {
      // A leftover question is reported to the test, but the child is still destroyed and the
      // token is not signalled.
      if (instance->pending != nullptr) {
        self->sim_.RecordError("DNS4 child destroyed with its question still pending");
      }
      instance->live = false;
      self->sim_.handles.Uninstall(ChildHandle, gEfiDns4ProtocolGuid);
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// Null Data resets the child, after which HostNameToIp answers EFI_NOT_STARTED. Rejected Data
// leaves the earlier state as it was.
EFI_STATUS EFIAPI SimDns4Service::Configure(EFI_DNS4_PROTOCOL *This, EFI_DNS4_CONFIG_DATA *Data) {
  auto *instance = reinterpret_cast<Instance *>(This);
  if (Data != nullptr && (Data->DnsServerListCount == 0 || Data->DnsServerList == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  instance->configured = Data != nullptr;
  return EFI_SUCCESS;
}

// The name itself is not looked at; Answer decides by the server's nameResolves when the answer
// falls due. A question asked at 5000 us with answerUs 2000 is answered by the first Poll at 7000
// us or later.
EFI_STATUS EFIAPI SimDns4Service::HostNameToIp(EFI_DNS4_PROTOCOL *This, CHAR16 *HostName,
                                               EFI_DNS4_COMPLETION_TOKEN *Token) {
  auto *instance = reinterpret_cast<Instance *>(This);
  if (!instance->configured) {
    return EFI_NOT_STARTED;
  }
  if (HostName == nullptr || Token == nullptr || Token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  instance->owner->questions_++;
  instance->pending = Token;
  instance->dueUs   = instance->owner->sim_.clock.NowUs() + instance->owner->answerUs;
  return EFI_SUCCESS;
}

// Succeeds whether or not an answer was due, so the caller has to look at its token or event.
EFI_STATUS EFIAPI SimDns4Service::Poll(EFI_DNS4_PROTOCOL *This) {
  auto *instance = reinterpret_cast<Instance *>(This);
  instance->owner->sim_.clock.Poll();
  if (instance->pending != nullptr && instance->owner->sim_.clock.NowUs() >= instance->dueUs) {
    instance->owner->Answer(*instance);
  }
  return EFI_SUCCESS;
}

// A null Token cancels whatever question is pending; another value must be the pending token.
EFI_STATUS EFIAPI SimDns4Service::Cancel(EFI_DNS4_PROTOCOL *This, EFI_DNS4_COMPLETION_TOKEN *Token) {
  auto *instance = reinterpret_cast<Instance *>(This);
  if (instance->pending == nullptr || (Token != nullptr && Token != instance->pending)) {
    return EFI_NOT_FOUND;
  }
  EFI_DNS4_COMPLETION_TOKEN *token = instance->pending;
  // Cleared before the signal, because the event's notify may run inside SignalFromDriver and ask
  // a new question, which a later clear would lose.
  instance->pending                = nullptr;
  token->Status                    = EFI_ABORTED;
  instance->owner->sim_.events.SignalFromDriver(token->Event, "DNS4 cancel");
  return EFI_SUCCESS;
}

// Needs a pending question. It frees the slot and fills in the token before signalling, so a
// notify sees the finished result and can ask again at once.
void SimDns4Service::Answer(Instance &instance) {
  EFI_DNS4_COMPLETION_TOKEN *token = instance.pending;
  instance.pending                 = nullptr;
  if (server_.nameResolves) {
    auto *answer = static_cast<DNS_HOST_TO_ADDR_DATA *>(
        sim_.pool.AllocateForProduct(sizeof(DNS_HOST_TO_ADDR_DATA), "Dns4 answer"));
    answer->IpCount = 1;
    answer->IpList  = static_cast<EFI_IPv4_ADDRESS *>(
        sim_.pool.AllocateForProduct(sizeof(EFI_IPv4_ADDRESS), "Dns4 address list"));
    answer->IpList[0]       = address;
    token->RspData.H2AData  = answer;
    token->Status           = EFI_SUCCESS;
  } else {
    token->RspData.H2AData = nullptr;
    token->Status          = EFI_NOT_FOUND;
  }
  sim_.events.SignalFromDriver(token->Event, "DNS4 answer");
}
