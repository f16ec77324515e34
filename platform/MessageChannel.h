#pragma once
// A per-component message channel in place of a hidden handler window.
//
// The channel belongs to the thread that created it (the user-interface thread). Any thread may
//   Send(msg, w, l, timeoutMs)   deliver a message and wait up to timeoutMs for the handler's
//                                answer; on the owner thread the handler is called directly and
//                                the send always completes
//   Post(msg, w, l)              queue a message without waiting; the same FIFO as Send, so a
//                                posted finish comes after every earlier notification
// The owner thread runs the handler with DispatchOne() (one queued message) or through
// PumpOneMessage() below. Dispatching may nest: a handler that runs a modal loop keeps draining.
//
// Late answers: a handler that writes its answer into the sender's state must first call
// ClaimAnswer(). It returns true, atomically, only while the sender still waits (or for a direct
// call or a post); once it returned true the sender waits for the handler to return. When the
// sender's time ran out first, ClaimAnswer() returns false and the handler must drop its answer.
// Claim just before writing, after any event of the application ran: a claim holds the sender
// (and whatever lock it holds) until the handler returns.
//
// Waking the user-interface side: SetWaker() installs a function that is called (from the
// sending thread, without locks held) whenever a message is queued. The Qt application makes it
// post an event that drains the channel; a headless test drains from its own thread (or waits
// with WaitForMessage()).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace qv {

using MessageHandler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

class MessageChannel {
 public:
  // Owned by the calling thread. Time-outs are measured on clock.
  explicit MessageChannel(MessageHandler handler, Clock& clock = DefaultClock());
  ~MessageChannel(); // senders still waiting get no answer
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // True with *result set (when result is not null) when the handler answered in time. False at
  // once when the channel is closed.
  bool Send(uint32_t msg, uintptr_t wParam, intptr_t lParam, int64_t timeoutMs,
            intptr_t* result = nullptr);
  // False when the channel is closed.
  bool Post(uint32_t msg, uintptr_t wParam, intptr_t lParam);

  // Owner thread: runs the handler for the oldest queued message. False when none was queued.
  // Messages whose sender gave up are still delivered (their answer is dropped).
  bool DispatchOne();
  // Owner thread: dispatches until the queue is empty; returns the count.
  int DispatchAll();
  // Owner thread: waits (on the clock) until a message is queued or deadlineMs passes.
  bool WaitForMessage(int64_t deadlineMs);

  size_t Pending() const;
  bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // After Close() every Send and Post fails at once and waiting senders are released.
  void Close();

  void SetWaker(std::function<void()> waker);

  // Inside a handler: see above. Outside a handler: true.
  static bool ClaimAnswer();

  // Message id being handled by the calling thread, 0 outside a handler.
  static uint32_t CurrentMessage();

 private:
  struct Ticket;
  struct Item {
    uint64_t seq; // order among all channels of a thread
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    std::shared_ptr<Ticket> ticket; // null for a post
  };
  // What a waiting sender still needs after the channel is gone.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv; // queue changed or an answer arrived
    std::deque<Item> queue;
    bool closed = false;
    std::function<void()> waker;
  };
  void Deliver(Item& item);
  bool FrontSeq(uint64_t& seq) const;
  friend uint32_t PumpOneMessage();

  MessageHandler handler_;
  Clock& clock_;
  std::thread::id owner_;
  std::shared_ptr<Shared> shared_;
  int observer_ = 0;
};

// One pending message of the calling thread is dispatched: through the hook the application
// installed for this thread (the Qt event loop), else from the oldest message of the channels the
// thread owns. Returns the message id (1 for a hook that did something without telling), 0 when
// nothing was pending.
uint32_t PumpOneMessage();

// Installs the calling thread's pump hook (nullptr removes it) and returns the one it replaces,
// so that a stretch of waits may pump in a way of its own and then put the old hook back. The
// hook returns what PumpOneMessage returns.
std::function<uint32_t()> SetThreadPumpHook(std::function<uint32_t()> hook);

} // namespace qv
