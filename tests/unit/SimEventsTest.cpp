// The simulated firmware's events, timers, TPL rules and run guards.
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>

#include <string>
#include <vector>

#include "sim/SimTest.h"

namespace {
// Checks the simulated boot services for events: when timers fire, at which TPL notifies run, and
// how waits or runs that cannot finish are ended. This list is the shared record. RecordNotify
// appends the name it gets as context, so a test can compare both the number and the order of
// calls. Time is simulated and moves through Stall and WaitForEvent, which lets a test check the
// clock exactly.
std::vector<std::string> gNotifyOrder;

// Context must point to a terminated string that lives as long as the event; the tests pass string
// literals.
VOID EFIAPI RecordNotify(EFI_EVENT Event, VOID *Context) {
  gNotifyOrder.push_back(static_cast<const char *>(Context));
}

class SimEventsTest : public SimTest {
 protected:
  // The list is global and would carry names over from one test to the next, so it is cleared each
  // time.
  void SetUp() override {
    SimTest::SetUp();
    gNotifyOrder.clear();
  }
  // Uses EXPECT because ASSERT needs a function returning void; after a failed creation the caller
  // gets whatever the event variable holds, null at the start. The cast is harmless to the
  // literal, as RecordNotify only reads it.
  EFI_EVENT NotifyEvent(UINT32 type, EFI_TPL tpl, const char *name) {
    EFI_EVENT event = nullptr;
    EXPECT_EQ(gBS->CreateEvent(type, tpl, RecordNotify, const_cast<char *>(name), &event), EFI_SUCCESS);
    return event;
  }
};

TEST_F(SimEventsTest, WaitForEventAdvancesTheClockToTheTimer) {
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(timer, TimerRelative, 10000000), EFI_SUCCESS);   // 1 s
  // Timer values are in units of 100 ns and the sim's clock in microseconds, so 10000000 units are
  // the 1000000 checked below.
  EXPECT_EQ(gBS->CheckEvent(timer), EFI_NOT_READY);
  UINTN index = 99;
  EXPECT_EQ(gBS->WaitForEvent(1, &timer, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(sim().clock.NowUs(), 1000000u);
  EXPECT_EQ(gBS->CheckEvent(timer), EFI_NOT_READY) << "a wait consumes the signal";

  // Periodic with notify: 3.5 s of Stall see three ticks; cancel stops them.
  EFI_EVENT periodic = NotifyEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "tick");
  ASSERT_EQ(gBS->SetTimer(periodic, TimerPeriodic, 10000000), EFI_SUCCESS);
  // Ticks fall 1, 2 and 3 s after arming, and the fourth would come half a second after the stall
  // ends.
  gBS->Stall(3500000);
  EXPECT_EQ(gNotifyOrder.size(), 3u);
  ASSERT_EQ(gBS->SetTimer(periodic, TimerCancel, 0), EFI_SUCCESS);
  gBS->Stall(5000000);
  EXPECT_EQ(gNotifyOrder.size(), 3u);
  EXPECT_EQ(gBS->CloseEvent(periodic), EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseEvent(timer), EFI_SUCCESS);
}

TEST_F(SimEventsTest, NotifiesRunOnlyWhenTheTplDropsBelowTheirLevel) {
  EFI_EVENT callback = NotifyEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "callback");
  EFI_EVENT notify = NotifyEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, "notify");

  // At TPL_APPLICATION, SignalEvent runs the notify before it returns (OVMF).
  ASSERT_EQ(gBS->SignalEvent(callback), EFI_SUCCESS);
  EXPECT_EQ(gNotifyOrder, std::vector<std::string>{"callback"});

  // Raised to TPL_CALLBACK: not during Stall, only inside RestoreTPL, and the
  // higher level first.
  gNotifyOrder.clear();
  // RaiseTPL returns the level to go back to. The two raises here are undone in reverse order,
  // each with its own saved value.
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(old, (EFI_TPL)TPL_APPLICATION);
  gBS->SignalEvent(callback);
  gBS->Stall(2000000);
  EXPECT_TRUE(gNotifyOrder.empty());
  EFI_TPL callbackLevel = gBS->RaiseTPL(TPL_NOTIFY);
  gBS->SignalEvent(notify);
  EXPECT_TRUE(gNotifyOrder.empty());
  // The level drops to TPL_CALLBACK, below TPL_NOTIFY, so "notify" runs. "callback" stays pending
  // because the level is equal to its own and not below it.
  gBS->RestoreTPL(callbackLevel);
  EXPECT_EQ(gNotifyOrder, std::vector<std::string>{"notify"});
  gBS->RestoreTPL(old);
  EXPECT_EQ(gNotifyOrder, (std::vector<std::string>{"notify", "callback"}));

  EXPECT_EQ(gBS->CloseEvent(callback), EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseEvent(notify), EFI_SUCCESS);
}

TEST_F(SimEventsTest, DriverWorkAtCallbackWaitsForTheTplToDrop) {
  // A driver completing a scan at TPL_CALLBACK cannot do so while the
  // product polls at TPL_CALLBACK: the flag is first seen after RestoreTPL.
  bool done = false;
  sim().clock.After(200000, [&] { done = true; }, TPL_CALLBACK, "scan");
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  // The flag cannot change inside the loop, so all 50 stalls of 0.1 s run, which gives the 5000000
  // checked at the end although the work was due at 0.2 s.
  for (int i = 0; i < 50 && !done; ++i) {
    gBS->Stall(100000);
  }
  EXPECT_FALSE(done);
  gBS->RestoreTPL(old);
  EXPECT_TRUE(done);
  EXPECT_EQ(sim().clock.NowUs(), 5000000u);
}

TEST_F(SimEventsTest, WaitForEventRefusalsAndWaitsThatCannotEnd) {
  EFI_EVENT signal = NotifyEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "signal");
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &timer), EFI_SUCCESS);
  UINTN index = 0;

  // An event of type EVT_NOTIFY_SIGNAL cannot be waited for, as its signal is used up by the
  // notify.
  EXPECT_EQ(gBS->WaitForEvent(1, &signal, &index), EFI_INVALID_PARAMETER);
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  // Waiting is allowed at TPL_APPLICATION only. The same timer gets past this check once the level
  // is restored.
  EXPECT_EQ(gBS->WaitForEvent(1, &timer, &index), EFI_UNSUPPORTED);
  gBS->RestoreTPL(old);
  // Both refusals are ordinary status results and leave no entry in the sim's error list.
  EXPECT_TRUE(sim().Errors().empty());

  // Nothing armed, nothing scheduled: fails at once instead of hanging.
  EXPECT_EQ(gBS->WaitForEvent(1, &timer, &index), EFI_DEVICE_ERROR);
  EXPECT_EQ(sim().clock.NowUs(), 0u);
  // Something scheduled, but never this event: fails at the wait limit.
  sim().events.SetWaitLimit(30 * kSimUsPerSecond);
  EFI_EVENT other = nullptr;
  gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &other);
  // This timer ticks every second and keeps the clock moving, while the event waited for is never
  // armed. The wait runs on to the 30 s limit.
  gBS->SetTimer(other, TimerPeriodic, 10000000);
  EXPECT_EQ(gBS->WaitForEvent(1, &timer, &index), EFI_DEVICE_ERROR);
  EXPECT_EQ(sim().clock.NowUs(), 30000000u);
  std::vector<SimError> errors = sim().TakeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].message.find("can never end"), std::string::npos) << errors[0].message;
  EXPECT_NE(errors[1].message.find("within 30 s"), std::string::npos) << errors[1].message;

  for (EFI_EVENT event : {signal, timer, other}) {
    gBS->CloseEvent(event);
  }
}

TEST_F(SimEventsTest, ClosedEventsAreCountedAndMisuseIsAnError) {
  EFI_EVENT event = NotifyEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, "event");
  EXPECT_EQ(sim().events.OpenCount(), 1u) << "WaitForKey belongs to the firmware and is not counted";
  EXPECT_EQ(gBS->CloseEvent(event), EFI_SUCCESS);
  EXPECT_EQ(sim().events.OpenCount(), 0u);
  // The old handle is used again on purpose. Closing twice, signalling a closed event and closing
  // the firmware's own event give the three errors counted below.
  EXPECT_EQ(gBS->CloseEvent(event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->SignalEvent(event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gBS->CloseEvent(gST->ConIn->WaitForKey), EFI_INVALID_PARAMETER);
  std::vector<SimError> errors = sim().TakeErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].message.find("already closed"), std::string::npos) << errors[0].message;
  EXPECT_TRUE(gNotifyOrder.empty());
}

TEST_F(SimEventsTest, RunsThatCannotFinishAreAborted) {
  // Limits calls made while the clock stands still. GetTime does not advance it, so the exception
  // is what ends the endless loop.
  sim().clock.SetSpinLimit(1000);
  EFI_TIME time;
  EXPECT_THROW(
      for (;;) { gRT->GetTime(&time, nullptr); }, SimAbort);   // polls the clock without Stall
  // Each pass now moves the clock by one second, so the spin limit does not apply and the limit of
  // 60 simulated seconds ends the loop.
  sim().clock.SetTimeLimit(60 * kSimUsPerSecond);
  EXPECT_THROW(
      for (;;) { gBS->Stall(1000000); }, SimAbort);
  std::vector<SimError> errors = sim().TakeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].message.find("without the clock moving"), std::string::npos);
  EXPECT_NE(errors[1].message.find("time limit"), std::string::npos);
}
}  // namespace
