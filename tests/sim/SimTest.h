/** @file
  SimTest: the GoogleTest fixture for tests on the simulated firmware.

    class MyTest : public SimTest {};
    TEST_F(MyTest, ShowsBanner) {
      sim().keyboard.PressWhenScreenShows("Press any key", SimKey::Enter());
      EXPECT_EQ(UefiMain(ImageHandle(), SystemTable()), EFI_SUCCESS);
      EXPECT_TRUE(sim().console.Contains("Korvane"));
    }

  SetUp: runs the registered product reset hooks, makes a fresh Sim and
  calls PlatformLibConstructor(image handle, system table).  A derived
  fixture adds its platform (NICs, volumes) after SimTest::SetUp().

  TearDown fails the test on: recorded simulation errors, unsupported
  service calls, pool blocks left (with their allocation sites), events
  left open, protocol opens left unbalanced, a TPL left raised.  Each
  check can be relaxed by the test (Expect.../Allow... below).  After an
  aborted run (SimAbort) only the errors are reported.  Then the
  simulation is destroyed and gImageHandle/gST/gBS/gRT are set to NULL.

  Product globals: SetUp resets every one of them (SimProductGlobals.h),
  so every test starts from a clean application; a new product global
  gets its line there.  SimResetHook is for state a test file or sim
  module keeps of its own.  Both run before the simulation exists: they
  must not call firmware.
**/
#ifndef TESTS_SIM_SIM_TEST_H_
#define TESTS_SIM_SIM_TEST_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Sim.h"

/// Registers a function that resets product globals before every test.
class SimResetHook {
 public:
  SimResetHook(std::string name, std::function<void()> reset);
  /// Run every registered hook (SimTest::SetUp does this).
  static void RunAll();
};

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Sim &sim() { return *sim_; }
  EFI_HANDLE ImageHandle() { return sim_->ImageHandle(); }
  EFI_SYSTEM_TABLE *SystemTable() { return sim_->SystemTable(); }

  /// The test expects exactly these pool blocks (by size, any order) to
  /// be left at the end - e.g. a buffer the design deliberately keeps.
  void ExpectPoolLeftovers(std::vector<size_t> sizes) { expectedLeftovers_ = std::move(sizes); }
  void IgnorePoolLeaks() { ignoreLeaks_ = true; }
  /// The test expects this many product events to be left open.
  void ExpectOpenEvents(size_t count) { expectedOpenEvents_ = count; }
  void AllowUnbalancedOpens() { allowUnbalancedOpens_ = true; }
  void AllowUnsupportedCalls() { allowUnsupported_ = true; }

 private:
  void CheckPool();

  std::unique_ptr<Sim> sim_;
  std::vector<size_t>  expectedLeftovers_;
  bool                 ignoreLeaks_ = false;
  size_t               expectedOpenEvents_ = 0;
  bool                 allowUnbalancedOpens_ = false;
  bool                 allowUnsupported_ = false;
};

#endif
