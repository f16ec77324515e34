/*
 * Checks the clocks and the tick timers built on them. ManualClock stands still until a test, a
 * delay or an idle call moves it, so deadlines can be tested to the millisecond without real
 * waiting. Observers and the idle hook are how other code reacts to that time or drives it.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using qv::ManualClock;

TEST(ManualClock, AdvancesOnlyWhenMoved) {
  ManualClock clock(1000);
  EXPECT_EQ(clock.NowMs(), 1000);
  const auto wall = clock.WallTime();
  clock.Advance(550);
  EXPECT_EQ(clock.NowMs(), 1550);
  // A tick is 55 ms and only whole ticks count: 1550 ms is 28.
  EXPECT_EQ(clock.Ticks(), 1550 / 55);
  EXPECT_EQ(clock.WallTime() - wall, std::chrono::milliseconds(550));
  clock.Advance(-100); // time never runs back
  EXPECT_EQ(clock.NowMs(), 1550);
  clock.DelayMs(450); // a delay on the manual clock is time passing
  EXPECT_EQ(clock.NowMs(), 2000);
  clock.AdvanceTo(1500);
  EXPECT_EQ(clock.NowMs(), 2000);
}

TEST(ManualClock, ObserversHearEveryAdvanceUntilRemoved) {
  ManualClock clock;
  int calls = 0;
  const int id = clock.AddObserver([&] { ++calls; });
  clock.Advance(10);
  clock.Advance(10);
  clock.RemoveObserver(id);
  clock.Advance(10);
  EXPECT_EQ(calls, 2);
}

TEST(ManualClock, WaitUntilEndsWhenAnotherThreadReachesTheDeadline) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  // The observer turns an advance into a wake-up. It takes mu so that the notify cannot slip
  // between a check made under mu and the wait on cv.
  clock.AddObserver([&] {
    std::lock_guard<std::mutex> g(mu);
    cv.notify_all();
  });
  // Starts as true, so the false expected at the end must come from WaitUntil running out of time.
  std::atomic<bool> result{true};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mu);
    result = clock.WaitUntil(lock, cv, 1000, [] { return false; });
    done = true;
  });
  clock.Advance(999);
  EXPECT_FALSE(done.load());
  clock.Advance(1);
  waiter.join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(clock.NowMs(), 1000);
}

TEST(ManualClock, IdleRunsTheHookOrJumpsToTheDeadline) {
  ManualClock clock;
  // The argument is a point in time, not a length. With no hook the clock jumps straight to it.
  clock.Idle(500);
  EXPECT_EQ(clock.NowMs(), 500);
  int hookCalls = 0;
  clock.SetIdleHook([&](int64_t) {
    ++hookCalls;
    clock.Advance(20);
  });
  // One call runs the hook once and returns at 520, well before the deadline, so that a poll loop
  // can look at its condition again.
  clock.Idle(1000);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(clock.NowMs(), 520);
  // A hook that leaves time where it was still lets the poll loop end.
  clock.SetIdleHook([&](int64_t) { ++hookCalls; });
  clock.Idle(800);
  EXPECT_EQ(clock.NowMs(), 800);
}

TEST(ManualClock, IdleUntilFeedsAPollLoopUntilItsCondition) {
  ManualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  int fed = 0;
  clock.SetIdleHook([&](int64_t) {
    clock.Advance(20);
    std::lock_guard<std::mutex> g(mu);
    ++fed;
  });
  std::unique_lock<std::mutex> lock(mu);
  // The hook locks mu, which this thread holds, so IdleUntil has to release it around the hook or
  // the test would hang. Three calls of 20 ms make the 60.
  EXPECT_TRUE(clock.IdleUntil(lock, cv, 10000, [&] { return fed == 3; }));
  EXPECT_EQ(clock.NowMs(), 60);
  EXPECT_FALSE(clock.IdleUntil(lock, cv, 100, [] { return false; }));
  EXPECT_GE(clock.NowMs(), 100);
}

TEST(TickTimer, ExpiresOnTheTickBoundary) {
  ManualClock clock;
  qv::TickTimer t;
  qv::StartTickTimer(t, 18, clock);
  // 18 ticks are 990 ms; at 989 only 17 whole ticks have passed.
  clock.AdvanceTo(18 * 55 - 1);
  EXPECT_FALSE(qv::TickTimerExpired(t, clock));
  clock.AdvanceTo(18 * 55);
  EXPECT_TRUE(qv::TickTimerExpired(t, clock));
  EXPECT_EQ(qv::ElapsedTicks(t, clock), 18);
}

TEST(TickTimer, LongRequestsAreCutAndZeroExpiresAtOnce) {
  ManualClock clock;
  qv::TickTimer t;
  qv::StartTickTimer(t, 0, clock);
  EXPECT_TRUE(qv::TickTimerExpired(t, clock));
  // The same timer is started again, with a request cut to kMaxTickTimer.
  qv::StartTickTimer(t, 2000000000, clock);
  EXPECT_EQ(t.expireTicks - t.startTicks, qv::kMaxTickTimer);
}

TEST(TickTimer, WaitTicksPassesThatManyTicks) {
  ManualClock clock;
  qv::WaitTicks(9, clock);
  EXPECT_EQ(clock.NowMs(), 9 * 55);
}

TEST(SystemClock, DelayLastsAtLeastItsTimeAndTheClockIsMonotonic) {
  qv::SystemClock clock;
  const int64_t a = clock.NowMs();
  clock.DelayMs(15);
  const int64_t b = clock.NowMs();
  // Only a lower bound is tested, since the system may wake the thread late.
  EXPECT_GE(b - a, 15);
  clock.DelayMs(0);
  EXPECT_GE(clock.NowMs(), b);
}

TEST(DefaultClock, ATestCanSwapInAManualClock) {
  ManualClock manual(777);
  {
    qv::ScopedDefaultClock scoped(manual);
    EXPECT_EQ(&qv::DefaultClock(), &manual);
    EXPECT_EQ(qv::DefaultClock().NowMs(), 777);
  }
  // Leaving the block has put the system clock back.
  EXPECT_EQ(&qv::DefaultClock(), &qv::TheSystemClock());
}

} // namespace
