#pragma once
// Trigger handlers are plain procedures: these record their calls in one place that the tests
// read, and let a test run its own action inside a call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ComPortApi.h"

namespace qvtest {

struct TriggerCall {
  uint32_t msg;
  uint32_t trigger;
  int32_t lParam;
  std::thread::id thread;
  int handler; // 1 or 2: which recorder
};

class TriggerLog {
 public:
  static TriggerLog& Get() {
    static TriggerLog log;
    return log;
  }
  void Reset() {
    std::lock_guard<std::mutex> g(mu_);
    calls_.clear();
    action1_ = nullptr;
    action2_ = nullptr;
  }
  // Runs inside calls of handler 1 / 2, after the call was recorded.
  void SetAction(int handler, std::function<void(const TriggerCall&)> action) {
    std::lock_guard<std::mutex> g(mu_);
    (handler == 1 ? action1_ : action2_) = std::move(action);
  }
  std::vector<TriggerCall> Calls() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu_);
    return calls_.size();
  }
  // Waits (in real time) until n calls were recorded; the dispatcher thread makes them.
  bool WaitFor(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls_.size() >= n; });
  }
  void Record(int handler, uint32_t msg, uint32_t trigger, int32_t lParam) {
    std::function<void(const TriggerCall&)> action;
    TriggerCall c{msg, trigger, lParam, std::this_thread::get_id(), handler};
    {
      std::lock_guard<std::mutex> g(mu_);
      calls_.push_back(c);
      action = handler == 1 ? action1_ : action2_;
    }
    if (action)
      action(c);
    std::lock_guard<std::mutex> g(mu_);
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TriggerCall> calls_;
  std::function<void(const TriggerCall&)> action1_, action2_;
};

inline void Handler1(uintptr_t, uint32_t msg, uint32_t trigger, int32_t lParam) {
  TriggerLog::Get().Record(1, msg, trigger, lParam);
}
inline void Handler2(uintptr_t, uint32_t msg, uint32_t trigger, int32_t lParam) {
  TriggerLog::Get().Record(2, msg, trigger, lParam);
}

} // namespace qvtest
