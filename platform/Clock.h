#pragma once
// One clock behind every time source of the engine and the serial port.
//
//   NowMs()     monotonic milliseconds since the clock started (64 bits: never wraps)
//   Ticks()     the 55 ms tick count derived from it
//   DelayMs()   blocks the caller for the time given without running any messages; on the manual
//               clock the time simply passes (the caller moves the clock on)
//   WallTime()  local date and time for file dates and header lines
//
// SystemClock() is the program's clock. ManualClock is for tests and simulators: time stands still
// until Advance() (or a DelayMs/Idle on it) moves it, so protocol runs are deterministic and far
// faster than real time. Code that is not handed a clock uses DefaultClock(), which a test may
// swap for a manual one (ScopedDefaultClock).
//
// Waiting: WaitUntil() blocks on a condition variable until a predicate holds or the clock passes
// a deadline; on the manual clock only an Advance() can bring the deadline, and each Advance wakes
// the waiters of every observer registered with AddObserver(). Idle() is for poll loops that wait
// for input which only a simulator produces: the system clock naps briefly, the manual clock runs
// its idle hook (the simulator's chance to move time and feed the line) or, without a hook, jumps
// to the deadline.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/Ticks.h"

namespace qv {

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

class Clock {
 public:
  using WallClock = std::chrono::system_clock;

  virtual ~Clock() = default;

  virtual int64_t NowMs() const = 0;
  virtual void DelayMs(int64_t ms) = 0;
  virtual WallClock::time_point WallTime() const = 0;

  // Waits on cv (lock held by the caller) until pred() holds or NowMs() >= deadlineMs. Returns
  // pred(). kNoDeadline waits for the predicate alone.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         int64_t deadlineMs, const std::function<bool()>& pred) = 0;

  // A poll loop has nothing to do until deadlineMs unless input arrives meanwhile.
  virtual void Idle(int64_t deadlineMs) = 0;

  // As WaitUntil, for a wait that only a simulator can end: the manual clock idles (runs its
  // idle hook or moves on to the deadline) instead of standing still. The lock is released
  // while idling.
  virtual bool IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         int64_t deadlineMs, const std::function<bool()>& pred) = 0;

  // Called after the clock moved on (manual clock only; the system clock never calls them), on
  // the advancing thread and outside the clock's lock: an observer may read the clock. Returns
  // an id for RemoveObserver. A call already under way on another thread may still run after
  // RemoveObserver returned: an observer whose owner can go away meanwhile holds it weakly.
  virtual int AddObserver(std::function<void()> onAdvance) = 0;
  virtual void RemoveObserver(int id) = 0;

  int32_t Ticks() const { return MsToTicks(NowMs()); }
};

class SystemClock final : public Clock {
 public:
  SystemClock();
  int64_t NowMs() const override;
  void DelayMs(int64_t ms) override;
  WallClock::time_point WallTime() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineMs, const std::function<bool()>& pred) override;
  void Idle(int64_t deadlineMs) override;
  bool IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineMs, const std::function<bool()>& pred) override {
    return WaitUntil(lock, cv, deadlineMs, pred);
  }
  int AddObserver(std::function<void()>) override { return 0; }
  void RemoveObserver(int) override {}

 private:
  std::chrono::steady_clock::time_point start_;
};

class ManualClock final : public Clock {
 public:
  // Starts at startMs with the given wall time (default: 1 Jan 2026, 12:00 UTC).
  explicit ManualClock(int64_t startMs = 0);
  explicit ManualClock(int64_t startMs, WallClock::time_point wall);

  int64_t NowMs() const override;
  void DelayMs(int64_t ms) override { Advance(ms); }
  WallClock::time_point WallTime() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineMs, const std::function<bool()>& pred) override;
  void Idle(int64_t deadlineMs) override;
  bool IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 int64_t deadlineMs, const std::function<bool()>& pred) override;
  int AddObserver(std::function<void()> onAdvance) override;
  void RemoveObserver(int id) override;

  // Moves time on by ms (negative values are ignored), then tells the observers. The wall time
  // moves with it.
  void Advance(int64_t ms);
  void AdvanceTo(int64_t ms) { Advance(ms - NowMs()); }
  void SetWallTime(WallClock::time_point wall);

  // The simulator's turn inside Idle(deadline) (a turn under way on another thread may outlast
  // the hook's removal, as with observers). The hook should move the clock on (and may feed
  // the line); when it leaves the clock where it was, Idle jumps to the deadline itself so that a
  // poll loop always ends.
  void SetIdleHook(std::function<void(int64_t deadlineMs)> hook);

 private:
  mutable std::mutex mu_;
  int64_t nowMs_;
  int64_t startMs_;
  WallClock::time_point wallAtStart_;
  int nextObserver_ = 1;
  std::vector<std::pair<int, std::function<void()>>> observers_;
  std::function<void(int64_t)> idleHook_;
};

// The clock of code that is not handed one: the system clock unless a test set another.
Clock& DefaultClock();
Clock& TheSystemClock();
void SetDefaultClock(Clock* clock); // nullptr restores the system clock

class ScopedDefaultClock {
 public:
  explicit ScopedDefaultClock(Clock& clock) { SetDefaultClock(&clock); }
  ~ScopedDefaultClock() { SetDefaultClock(nullptr); }
  ScopedDefaultClock(const ScopedDefaultClock&) = delete;
  ScopedDefaultClock& operator=(const ScopedDefaultClock&) = delete;
};

// A limit counted in ticks, started now.
struct TickTimer {
  int32_t startTicks = 0;
  int32_t expireTicks = 0;
};

// Longest tick timer (about 24.8 days); longer requests are cut to it.
constexpr int32_t kMaxTickTimer = 39045157;

void StartTickTimer(TickTimer& timer, int32_t ticks, const Clock& clock = DefaultClock());
bool TickTimerExpired(const TickTimer& timer, const Clock& clock = DefaultClock());
int32_t ElapsedTicks(const TickTimer& timer, const Clock& clock = DefaultClock());

// Waits ticks x 55 ms without running messages.
void WaitTicks(int32_t ticks, Clock& clock = DefaultClock());

} // namespace qv
