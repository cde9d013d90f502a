// SimWiFi2: the network scan of a simulated wireless NIC.
#include "sim/SimWiFi2.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "sim/Sim.h"
#include "sim/SimNetwork.h"

// Simulates a wireless scan that finishes now, later or not at all, as scanDelayUs says.
// GetNetworks checks the token and either completes it at once or schedules Complete on the
// simulated clock. Complete builds the result in the product's pool, fills in the token and
// signals its event. pending_ holds the ids of scheduled completions so that the destructor can
// cancel them.
SimWiFi2::SimWiFi2(Sim &sim, SimNic &nic) : sim_(sim), nic_(nic) {
  iface_.protocol.GetNetworks       = GetNetworksThunk;
  iface_.protocol.ConnectNetwork    = ConnectNetworkThunk;
  iface_.protocol.DisconnectNetwork = DisconnectNetworkThunk;
  iface_.owner                      = this;
}

SimWiFi2::~SimWiFi2() {
  // Scheduled actions capture this object and must not run after it is gone. The clock is touched
  // just while this Sim is still the current one.
  if (Sim::CurrentOrNull() == &sim_) {
    for (SimActionId id : pending_) {
      sim_.clock.Cancel(id);
    }
  }
}

EFI_STATUS SimWiFi2::GetNetworks(EFI_80211_GET_NETWORKS_TOKEN *token) {
  ++calls_;
  callTpls_.push_back(sim_.events.CurrentTpl());
  // Checked before the failure switch, so a bad token does not use up an injected failure. The
  // call and its TPL are already recorded by then.
  if (token == nullptr || token->Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (auto failure = getNetworksFailure.Next()) {
    return *failure;
  }
  // Holds accepted scans only; refused calls have returned above.
  starts_.push_back(sim_.clock.NowUs());
  if (!scanDelayUs) {
    return EFI_SUCCESS;   // a scan that never ends
  }
  if (*scanDelayUs == 0) {
    // The event is signalled before GetNetworks returns, so the caller must be ready for
    // completion during the call.
    Complete(token);
    return EFI_SUCCESS;
  }
  // Filled in by the action; the id is needed to cancel it.
  auto id = std::make_shared<SimActionId>(0);
  *id = sim_.clock.After(
      *scanDelayUs,
      [this, token, id] {
        // The id leaves the list once its action runs, so the destructor cancels just those still
        // waiting.
        pending_.erase(std::remove(pending_.begin(), pending_.end(), *id), pending_.end());
        Complete(token);
      },
      TPL_NOTIFY, "Wi-Fi scan " + SimToUtf8(nic_.Options().name));
  pending_.push_back(*id);
  return EFI_SUCCESS;
}

void SimWiFi2::Complete(EFI_80211_GET_NETWORKS_TOKEN *token) {
  // The product may have freed the token during the scan; writing to it would corrupt memory, so
  // an error is recorded instead. The token must therefore come from the simulated pool.
  if (!sim_.pool.IsLive(token)) {
    sim_.RecordError("Wi-Fi scan completed on a token that is no longer allocated");
    return;
  }
  // Room for at least one description, even when no network is found.
  const size_t size = offsetof(EFI_80211_GET_NETWORKS_RESULT, NetworkDesc) +
                      std::max<size_t>(networksFound, 1) * sizeof(EFI_80211_NETWORK_DESCRIPTION);
  auto *result = static_cast<EFI_80211_GET_NETWORKS_RESULT *>(sim_.pool.AllocateForProduct(size, "WiFi2.GetNetworks"));
  std::memset(result, 0, size);
  result->NumOfNetworkDesc = networksFound;
  for (UINT8 i = 0; i < networksFound; ++i) {
    EFI_80211_NETWORK_DESCRIPTION &desc = result->NetworkDesc[i];
    desc.Network.BSSType    = IeeeInfrastructureBSS;
    desc.Network.SSId.SSIdLen = 6;
    std::memcpy(desc.Network.SSId.SSId, "simap", 5);
    // Keeps the name at six characters by using the last digit: index 12 gives "simap2", the same
    // name as index 2.
    desc.Network.SSId.SSId[5] = static_cast<UINT8>('0' + i % 10);
    desc.NetworkQuality = static_cast<UINT8>(90 - i);
  }
  // Result and status are set before the signal, since the event's handler may read them straight
  // away.
  token->Result = result;
  token->Status = EFI_SUCCESS;
  completions_.push_back(sim_.clock.NowUs());
  sim_.events.SignalFromDriver(token->Event, "Wi-Fi scan completion");
}

EFI_STATUS EFIAPI SimWiFi2::GetNetworksThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *This,
                                             EFI_80211_GET_NETWORKS_TOKEN *Token) {
  if (auto failure = Sim::Current().EnterService("WiFi2.GetNetworks")) {
    return *failure;
  }
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return reinterpret_cast<Iface *>(This)->owner->GetNetworks(Token);
}

// The token is left untouched and its event is not signalled, so a caller must go by the returned
// status.
EFI_STATUS EFIAPI SimWiFi2::ConnectNetworkThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *,
                                                EFI_80211_CONNECT_NETWORK_TOKEN *) {
  Sim::Current().RecordUnsupported("WiFi2.ConnectNetwork");
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimWiFi2::DisconnectNetworkThunk(EFI_WIRELESS_MAC_CONNECTION_II_PROTOCOL *,
                                                   EFI_80211_DISCONNECT_NETWORK_TOKEN *) {
  Sim::Current().RecordUnsupported("WiFi2.DisconnectNetwork");
  return EFI_UNSUPPORTED;
}
