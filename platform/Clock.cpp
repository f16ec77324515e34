#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace qv {

namespace {

// The manual clock's default wall time: 1 Jan 2026 12:00:00 UTC.
constexpr int64_t kDefaultWallSeconds = 1767268800;

// Longest nap of a system-clock poll loop: short enough that input is seen promptly, long enough
// that a waiting loop does not spin a core.
constexpr int64_t kIdleNapMs = 2;

} // namespace

// ---- SystemClock ---------------------------------------------------------------------------

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

int64_t SystemClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void SystemClock::DelayMs(int64_t ms) {
  if (ms <= 0)
    return;
  // Sleep, then check against the clock: a delay lasts at least its time even if woken early.
  const int64_t end = NowMs() + ms;
  for (int64_t now = NowMs(); now < end; now = NowMs())
    std::this_thread::sleep_for(std::chrono::milliseconds(end - now));
}

Clock::WallClock::time_point SystemClock::WallTime() const {
  return WallClock::now();
}

bool SystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            int64_t deadlineMs, const std::function<bool()>& pred) {
  if (deadlineMs == kNoDeadline) {
    cv.wait(lock, pred);
    return true;
  }
  const auto until = start_ + std::chrono::milliseconds(deadlineMs);
  return cv.wait_until(lock, until, pred);
}

void SystemClock::Idle(int64_t deadlineMs) {
  const int64_t left = deadlineMs - NowMs();
  if (left <= 0)
    return;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kIdleNapMs)));
}

// ---- ManualClock ---------------------------------------------------------------------------

ManualClock::ManualClock(int64_t startMs)
    : ManualClock(startMs, WallClock::time_point(std::chrono::seconds(kDefaultWallSeconds))) {}

ManualClock::ManualClock(int64_t startMs, WallClock::time_point wall)
    : nowMs_(startMs), startMs_(startMs), wallAtStart_(wall) {}

int64_t ManualClock::NowMs() const {
  std::lock_guard<std::mutex> g(mu_);
  return nowMs_;
}

Clock::WallClock::time_point ManualClock::WallTime() const {
  std::lock_guard<std::mutex> g(mu_);
  return wallAtStart_ + std::chrono::milliseconds(nowMs_ - startMs_);
}

void ManualClock::SetWallTime(WallClock::time_point wall) {
  std::lock_guard<std::mutex> g(mu_);
  wallAtStart_ = wall - std::chrono::milliseconds(nowMs_ - startMs_);
}

void ManualClock::Advance(int64_t ms) {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (ms > 0)
      nowMs_ += ms;
    observers.reserve(observers_.size());
    for (auto& o : observers_)
      observers.push_back(o.second);
  }
  // Outside the clock's lock: an observer takes its own lock to wake its waiters.
  for (auto& o : observers)
    o();
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            int64_t deadlineMs, const std::function<bool()>& pred) {
  // Only an Advance() can bring the deadline; it reaches the waiter through the observer that
  // the owner of cv registered. The bounded wait is a safety net for an owner that has none.
  while (!pred()) {
    if (deadlineMs != kNoDeadline && NowMs() >= deadlineMs)
      return false;
    cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

void ManualClock::Idle(int64_t deadlineMs) {
  std::function<void(int64_t)> hook;
  int64_t before;
  {
    std::lock_guard<std::mutex> g(mu_);
    hook = idleHook_;
    before = nowMs_;
  }
  if (hook)
    hook(deadlineMs);
  if (NowMs() == before && deadlineMs != kNoDeadline)
    AdvanceTo(deadlineMs);
}

bool ManualClock::IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                            int64_t deadlineMs, const std::function<bool()>& pred) {
  for (;;) {
    if (pred())
      return true;
    if (deadlineMs == kNoDeadline || NowMs() >= deadlineMs)
      return pred();
    lock.unlock();
    Idle(deadlineMs);
    lock.lock();
  }
}

int ManualClock::AddObserver(std::function<void()> onAdvance) {
  std::lock_guard<std::mutex> g(mu_);
  const int id = nextObserver_++;
  observers_.emplace_back(id, std::move(onAdvance));
  return id;
}

void ManualClock::RemoveObserver(int id) {
  std::lock_guard<std::mutex> g(mu_);
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void ManualClock::SetIdleHook(std::function<void(int64_t)> hook) {
  std::lock_guard<std::mutex> g(mu_);
  idleHook_ = std::move(hook);
}

// ---- the default clock and tick timers -------------------------------------------------------

namespace {
std::atomic<Clock*> gDefault{nullptr};
}

Clock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}

Clock& DefaultClock() {
  Clock* c = gDefault.load(std::memory_order_acquire);
  return c ? *c : TheSystemClock();
}

void SetDefaultClock(Clock* clock) {
  gDefault.store(clock, std::memory_order_release);
}

void StartTickTimer(TickTimer& timer, int32_t ticks, const Clock& clock) {
  ticks = std::clamp(ticks, 0, kMaxTickTimer);
  timer.startTicks = clock.Ticks();
  timer.expireTicks = timer.startTicks + ticks;
}

bool TickTimerExpired(const TickTimer& timer, const Clock& clock) {
  return clock.Ticks() >= timer.expireTicks;
}

int32_t ElapsedTicks(const TickTimer& timer, const Clock& clock) {
  return clock.Ticks() - timer.startTicks;
}

void WaitTicks(int32_t ticks, Clock& clock) {
  if (ticks > 0)
    clock.DelayMs(TicksToMs(ticks));
}

} // namespace qv
