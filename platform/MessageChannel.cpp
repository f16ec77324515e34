/*
 * Delivers messages to a handler on the thread that created the channel. Post queues an item and
 * returns, while Send from another thread queues one with a ticket and waits for the answer or its
 * deadline. The owner thread takes items off the queue through DispatchOne, DispatchAll or
 * PumpOneMessage, and Deliver runs the handler without holding the queue lock. Queue, closed flag
 * and condition variable sit in a shared block that waiting senders keep alive.
 */
#include "platform/MessageChannel.h"

#include <algorithm>
#include <map>
#include <vector>

namespace qv {

// A send waits in state kWaiting; the handler's claim and the sender's give-up race for it with
// one compare-exchange each, so exactly one of them wins.
struct MessageChannel::Ticket {
  enum State : int { kWaiting, kClaimed, kAnswered, kAbandoned };
  std::atomic<int> state{kWaiting};
  // Not atomic: it is written before state becomes kAnswered and read only after the sender has
  // seen that state.
  intptr_t result = 0;
};

namespace {

// One counter for all channels, so the numbers give an order of arrival across their queues.
std::atomic<uint64_t> gSeq{1};

struct HandlerFrame {
  MessageChannel* channel;
  uint32_t msg;
  void* ticket; // MessageChannel::Ticket*, null for a post or a direct call
};
// A stack, because a handler can send or pump and so start another handler on the same thread; the
// last frame is the innermost.
thread_local std::vector<HandlerFrame> tFrames;

thread_local std::function<uint32_t()> tPumpHook;

// Channels by owner thread, for PumpOneMessage.
std::mutex gRegistryMu;
std::multimap<std::thread::id, MessageChannel*>& Registry() {
  static std::multimap<std::thread::id, MessageChannel*> r;
  return r;
}

} // namespace

MessageChannel::MessageChannel(MessageHandler handler, Clock& clock)
    : handler_(std::move(handler)), clock_(clock), owner_(std::this_thread::get_id()),
      shared_(std::make_shared<Shared>()) {
  // The observer holds only a weak pointer, so a clock callback that comes after the channel is
  // gone finds nothing and does nothing.
  std::weak_ptr<Shared> weak = shared_;
  observer_ = clock_.AddObserver([weak] {
    if (auto s = weak.lock()) {
      std::lock_guard<std::mutex> g(s->mu);
      s->cv.notify_all();
    }
  });
  std::lock_guard<std::mutex> g(gRegistryMu);
  Registry().emplace(owner_, this);
}

MessageChannel::~MessageChannel() {
  {
    // Leaves the registry first, so PumpOneMessage cannot pick a channel that is being torn down.
    // A thread may own several channels, hence the search for this one among its entries.
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto range = Registry().equal_range(owner_);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == this) {
        Registry().erase(it);
        break;
      }
  }
  clock_.RemoveObserver(observer_);
  Close();
}

void MessageChannel::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> g(shared_->mu);
    shared_->closed = true;
    // The items are swapped out and destroyed only after the lock is released.
    dropped.swap(shared_->queue);
    shared_->cv.notify_all();
  }
  // Waiting senders see closed and return false.
}

void MessageChannel::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> g(shared_->mu);
  shared_->waker = std::move(waker);
}

size_t MessageChannel::Pending() const {
  std::lock_guard<std::mutex> g(shared_->mu);
  return shared_->queue.size();
}

bool MessageChannel::FrontSeq(uint64_t& seq) const {
  std::lock_guard<std::mutex> g(shared_->mu);
  if (shared_->queue.empty())
    return false;
  seq = shared_->queue.front().seq;
  return true;
}

bool MessageChannel::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> g(shared_->mu);
    if (shared_->closed)
      return false;
    shared_->queue.push_back(Item{gSeq.fetch_add(1), msg, wParam, lParam, nullptr});
    // Copied under the lock but called after it, so a waker that calls back into the channel does
    // not deadlock.
    waker = shared_->waker;
    shared_->cv.notify_all();
  }
  if (waker)
    waker();
  return true;
}

bool MessageChannel::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam, int64_t timeoutMs,
                          intptr_t* result) {
  // Queueing here would block the very thread that has to dispatch the message, so the handler is
  // called directly. Such a call overtakes queued messages and ignores the timeout.
  if (IsOwnerThread()) {
    {
      std::lock_guard<std::mutex> g(shared_->mu);
      if (shared_->closed)
        return false;
    }
    // The frame goes also when the handler throws.
    struct Frame {
      Frame(MessageChannel* ch, uint32_t m) { tFrames.push_back({ch, m, nullptr}); }
      ~Frame() { tFrames.pop_back(); }
    } frame(this, msg);
    const intptr_t r = handler_(msg, wParam, lParam);
    if (result)
      *result = r;
    return true;
  }

  auto shared = shared_; // a waiting sender outlives the channel safely
  auto ticket = std::make_shared<Ticket>();
  Clock& clock = clock_;
  // With now = 1000, a timeout of 500 gives 1500 and a negative one gives 1000. Comparing with
  // kNoDeadline - now avoids the overflow that adding a huge timeout would cause.
  const int64_t now = clock.NowMs();
  // A limit beyond the clock's range is no limit.
  const int64_t deadline =
      timeoutMs >= kNoDeadline - now ? kNoDeadline : now + std::max<int64_t>(timeoutMs, 0);
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> g(shared->mu);
    if (shared->closed)
      return false;
    shared->queue.push_back(Item{gSeq.fetch_add(1), msg, wParam, lParam, ticket});
    waker = shared->waker;
    shared->cv.notify_all();
  }
  if (waker)
    waker();

  std::unique_lock<std::mutex> lock(shared->mu);
  // Closing ends the wait only for a ticket nobody has claimed; a claimed one will still be
  // answered.
  auto answered = [&] {
    return ticket->state.load() == Ticket::kAnswered ||
           (shared->closed && ticket->state.load() == Ticket::kWaiting);
  };
  clock.WaitUntil(lock, shared->cv, deadline, answered);
  // Giving up does not take the item off the queue: its handler may still run later, and
  // ClaimAnswer then tells it that nobody waits.
  int expected = Ticket::kWaiting;
  if (ticket->state.compare_exchange_strong(expected, Ticket::kAbandoned))
    return false;
  // The handler claimed the answer before the time ran out: it is writing it now.
  shared->cv.wait(lock, [&] { return ticket->state.load() == Ticket::kAnswered; });
  if (result)
    *result = ticket->result;
  return true;
}

void MessageChannel::Deliver(Item& item) {
  // The handler may free this channel; what the sender waits on outlives it.
  const std::shared_ptr<Shared> shared = shared_;
  tFrames.push_back({this, item.msg, item.ticket.get()});
  intptr_t r = 0;
  try {
    r = handler_(item.msg, item.wParam, item.lParam);
  } catch (...) {
    // A throwing handler still releases its sender: Send returns true with the ticket's initial
    // result 0, and the exception goes on to the dispatching caller.
    tFrames.pop_back();
    if (item.ticket) {
      int expected = Ticket::kWaiting;
      if (!item.ticket->state.compare_exchange_strong(expected, Ticket::kAnswered))
        if (expected == Ticket::kClaimed)
          item.ticket->state.store(Ticket::kAnswered);
      std::lock_guard<std::mutex> g(shared->mu);
      shared->cv.notify_all();
    }
    throw;
  }
  tFrames.pop_back();
  if (!item.ticket)
    return;
  item.ticket->result = r;
  int expected = Ticket::kWaiting;
  // On failure expected holds the state that was found. A claimed ticket is completed with a plain
  // store, since its sender can no longer give up; an abandoned one is left as it is.
  if (!item.ticket->state.compare_exchange_strong(expected, Ticket::kAnswered)) {
    if (expected == Ticket::kClaimed)
      item.ticket->state.store(Ticket::kAnswered);
  }
  // Taking the lock before notifying closes the gap in which a sender has checked the state but is
  // not yet asleep, and would miss the wake-up.
  std::lock_guard<std::mutex> g(shared->mu);
  shared->cv.notify_all();
}

bool MessageChannel::DispatchOne() {
  Item item;
  {
    std::lock_guard<std::mutex> g(shared_->mu);
    if (shared_->queue.empty())
      return false;
    // Taken out before the handler runs, so the handler can post to this channel or dispatch from
    // it.
    item = std::move(shared_->queue.front());
    shared_->queue.pop_front();
  }
  Deliver(item);
  return true;
}

// Messages posted by the handlers along the way are delivered and counted as well.
int MessageChannel::DispatchAll() {
  int n = 0;
  while (DispatchOne())
    ++n;
  return n;
}

// False when the deadline passes and also when the channel is closed, since Close empties the
// queue.
bool MessageChannel::WaitForMessage(int64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(shared_->mu);
  return clock_.WaitUntil(lock, shared_->cv, deadlineMs, [&] {
    return !shared_->queue.empty() || shared_->closed;
  }) && !shared_->queue.empty();
}

// Applies to the innermost handler on this thread. True for a waiting sender means it now stays
// until the result is there, even past its deadline. Posts, direct calls and code outside a
// handler get true as well.
bool MessageChannel::ClaimAnswer() {
  if (tFrames.empty())
    return true;
  auto* ticket = static_cast<Ticket*>(tFrames.back().ticket);
  if (!ticket)
    return true;
  int expected = Ticket::kWaiting;
  if (ticket->state.compare_exchange_strong(expected, Ticket::kClaimed))
    return true;
  // A second claim by the same handler finds kClaimed and succeeds again; an abandoned ticket
  // gives false.
  return expected == Ticket::kClaimed;
}

uint32_t MessageChannel::CurrentMessage() {
  return tFrames.empty() ? 0 : tFrames.back().msg;
}

uint32_t PumpOneMessage() {
  if (tPumpHook)
    return tPumpHook();
  MessageChannel* best = nullptr;
  uint64_t bestSeq = 0;
  {
    std::lock_guard<std::mutex> g(gRegistryMu);
    auto range = Registry().equal_range(std::this_thread::get_id());
    for (auto it = range.first; it != range.second; ++it) {
      uint64_t seq;
      // Picks the channel whose front item is oldest: with fronts numbered 7 and 5, the one with 5
      // goes first.
      if (it->second->FrontSeq(seq) && (!best || seq < bestSeq)) {
        best = it->second;
        bestSeq = seq;
      }
    }
  }
  if (!best)
    return 0;
  MessageChannel::Item item;
  {
    std::lock_guard<std::mutex> g(best->shared_->mu);
    // Checked again because no lock was held since FrontSeq, and a Close on another thread may
    // have emptied the queue.
    if (best->shared_->queue.empty())
      return 0;
    item = std::move(best->shared_->queue.front());
    best->shared_->queue.pop_front();
  }
  // Message number 0 is reported as 1, because 0 tells the caller that nothing was delivered.
  const uint32_t msg = item.msg ? item.msg : 1;
  best->Deliver(item);
  return msg;
}

std::function<uint32_t()> SetThreadPumpHook(std::function<uint32_t()> hook) {
  // Affects the calling thread only. The swap hands back the previous hook, so a caller can
  // restore it afterwards.
  std::swap(tPumpHook, hook);
  return hook;
}

} // namespace qv
