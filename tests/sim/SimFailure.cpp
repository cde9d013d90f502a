// Failure plans for simulated operations.
#include "sim/SimFailure.h"

// Turns every failure plan into a rule over a call number: the named plans hand a lambda to
// FailWhen, which restarts the count, and Next(), while armed, numbers each call from 1 and asks
// the rule.
void SimFailureSwitch::FailNext(uint64_t count, EFI_STATUS status) {
  FailWhen([count](uint64_t call) { return call <= count; }, status);
}

void SimFailureSwitch::FailNth(uint64_t n, EFI_STATUS status) {
  FailWhen([n](uint64_t call) { return call == n; }, status);
}

void SimFailureSwitch::FailAlways(EFI_STATUS status) {
  FailWhen([](uint64_t) { return true; }, status);
}

void SimFailureSwitch::FailEvery(uint64_t k, EFI_STATUS status) {
  // A k of 0 fails nothing; without the check the modulo would divide by zero.
  FailWhen([k](uint64_t call) { return k != 0 && call % k == 0; }, status);
}

void SimFailureSwitch::FailAfter(uint64_t okCalls, EFI_STATUS status) {
  FailWhen([okCalls](uint64_t call) { return call > okCalls; }, status);
}

void SimFailureSwitch::FailWhen(Rule rule, EFI_STATUS status) {
  rule_ = std::move(rule);
  status_ = status;
  calls_ = 0;
}

void SimFailureSwitch::Clear() {
  rule_ = nullptr;
  calls_ = 0;
}

std::optional<EFI_STATUS> SimFailureSwitch::Next() {
  if (!rule_) {
    return std::nullopt;
  }
  ++calls_;
  if (!rule_(calls_)) {
    return std::nullopt;
  }
  ++failures_;
  return status_;
}
