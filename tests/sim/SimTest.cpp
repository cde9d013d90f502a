// The GoogleTest fixture and the product reset hooks.
#include "sim/SimTest.h"

#include "sim/SimProductGlobals.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

namespace {
// Gives each test a clean product and a new simulation, then checks what the test left behind.
// SetUp resets the globals and runs the hooks before it builds the Sim, whose handle and table
// then go to PlatformLibConstructor. TearDown reads the Sim's records, reports each problem as a
// non-fatal failure so that later checks still run, and destroys the Sim last.
std::vector<std::pair<std::string, std::function<void()>>> &ResetHooks() {
  // A function-local static is built on first use, so hooks declared as globals in other source
  // files can register before main, whatever the initialization order.
  static std::vector<std::pair<std::string, std::function<void()>>> hooks;
  return hooks;
}

// Puts a space before each size: {64, 16} gives " 16 64", and an empty list gives nothing.
std::string Sizes(std::vector<size_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  std::ostringstream out;
  for (size_t size : sizes) {
    out << " " << size;
  }
  return out.str();
}
}  // namespace

SimResetHook::SimResetHook(std::string name, std::function<void()> reset) {
  ResetHooks().emplace_back(std::move(name), std::move(reset));
}

void SimResetHook::RunAll() {
  for (auto &[name, reset] : ResetHooks()) {
    reset();
  }
}

void SimTest::SetUp() {
  ResetProductGlobals();
  SimResetHook::RunAll();
  sim_ = std::make_unique<Sim>();
  PlatformLibConstructor(sim_->ImageHandle(), sim_->SystemTable());
}

void SimTest::TearDown() {
  if (!sim_) {
    return;   // SetUp did not get as far as the simulation
  }
  Sim &sim = *sim_;
  if (!sim.Errors().empty()) {
    ADD_FAILURE() << "simulation errors:\n" << sim.DescribeErrors();
  }
  // An aborted run may have stopped before the product's own cleanup, so leftovers would tell
  // nothing about leaks.
  if (!sim.Aborted()) {
    if (!allowUnsupported_ && !sim.UnsupportedCalls().empty()) {
      std::ostringstream calls;
      for (const std::string &call : sim.UnsupportedCalls()) {
        calls << " " << call;
      }
      ADD_FAILURE() << "calls of services the simulation does not implement:" << calls.str();
    }
    CheckPool();
    // The count must match exactly: fewer open events than expected fail the test too.
    if (sim.events.OpenCount() != expectedOpenEvents_) {
      ADD_FAILURE() << sim.events.OpenCount() << " events left open (expected " << expectedOpenEvents_ << "):\n"
                    << sim.events.DescribeOpen();
    }
    if (!allowUnbalancedOpens_ && !sim.handles.UnbalancedOpens().empty()) {
      ADD_FAILURE() << "protocols left open:\n" << sim.handles.DescribeOpens(sim.handles.UnbalancedOpens());
    }
    if (sim.events.CurrentTpl() != TPL_APPLICATION) {
      ADD_FAILURE() << "TPL left raised at " << sim.events.CurrentTpl();
    }
  }
  sim_.reset();
  // The tables go away with the Sim, so these globals must not keep pointing at them.
  gImageHandle = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
}

void SimTest::CheckPool() {
  if (ignoreLeaks_) {
    return;
  }
  std::vector<size_t> left;
  for (const SimPool::Block &block : sim_->pool.LiveBlocks()) {
    left.push_back(block.size);
  }
  std::vector<size_t> expected = expectedLeftovers_;
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  // Sorted lists compare regardless of allocation order but still count duplicates: expecting {64}
  // fails when two 64-byte blocks are left.
  if (left != expected) {
    ADD_FAILURE() << "pool blocks left (sizes" << Sizes(left) << ", expected" << Sizes(expected) << "):\n"
                  << sim_->pool.DescribeLive();
  }
}
