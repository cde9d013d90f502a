/** @file
  SimFailureSwitch: decides which calls of one simulated operation fail.

  Every injectable operation of the simulation owns one switch and asks it
  once per call (Next()).  Tests arm it:

    sim.runtime.getTimeFailure.FailNext(2, EFI_DEVICE_ERROR);   // next two calls
    sim.FailService("CreateEvent").FailNth(3, EFI_OUT_OF_RESOURCES);
    sim.console.outputFailure.FailAlways();

  Call numbers count from the moment the switch is armed (1 = the next
  call).  Arming again replaces the previous plan; Clear() disarms.
**/
#ifndef TESTS_SIM_SIM_FAILURE_H_
#define TESTS_SIM_SIM_FAILURE_H_

#include <Uefi.h>

#include <cstdint>
#include <functional>
#include <optional>

class SimFailureSwitch {
 public:
  /// Decides for one call (numbered from 1 since arming) whether it fails.
  using Rule = std::function<bool(uint64_t call)>;

  /// The next `count` calls fail, later ones succeed.
  void FailNext(uint64_t count = 1, EFI_STATUS status = EFI_DEVICE_ERROR);
  /// Only the n-th call from now fails (1 = the next call).
  void FailNth(uint64_t n, EFI_STATUS status = EFI_DEVICE_ERROR);
  /// Every call fails until Clear().
  void FailAlways(EFI_STATUS status = EFI_DEVICE_ERROR);
  /// Calls k, 2k, 3k, ... from now fail.
  void FailEvery(uint64_t k, EFI_STATUS status = EFI_DEVICE_ERROR);
  /// The first `okCalls` calls succeed, every later one fails.
  void FailAfter(uint64_t okCalls, EFI_STATUS status = EFI_DEVICE_ERROR);
  /// Any other plan.
  void FailWhen(Rule rule, EFI_STATUS status = EFI_DEVICE_ERROR);
  /// Disarm: every call succeeds again.
  void Clear();

  /// Consulted once per call: the status to fail it with, or nothing.
  std::optional<EFI_STATUS> Next();

  bool Armed() const { return static_cast<bool>(rule_); }
  /// Calls that this switch has failed since the simulation started.
  uint64_t Failures() const { return failures_; }

 private:
  Rule       rule_;
  EFI_STATUS status_ = EFI_DEVICE_ERROR;
  uint64_t   calls_ = 0;
  uint64_t   failures_ = 0;
};

#endif
