/*
 * Checks a message queue that carries calls between threads. Post queues and returns, while Send
 * from another thread queues and waits until the handler has answered, the time limit passes or
 * the channel closes. DispatchOne and DispatchAll run the handler on the thread that calls them.
 * Tests with a second thread first wait for Pending to show the message, since only then is the
 * order of the steps that follow fixed, and a ManualClock moves the time limit by hand.
 */
#include "platform/MessageChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using qv::ManualClock;
using qv::MessageChannel;

// Waits (really) until cond holds; the channel's senders run on threads of their own.
template <class F> bool Eventually(F cond) {
  // Gives up after 5000 sleeps of at least 1 ms, so a broken channel fails the test instead of
  // hanging it. The call after the loop covers a condition that came true during the last sleep.
  for (int i = 0; i < 5000; ++i) {
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

TEST(MessageChannel, PostsAndSendsShareOneFifo) {
  ManualClock clock;
  std::vector<uint32_t> seen;
  MessageChannel ch(
      [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
        seen.push_back(msg);
        return static_cast<intptr_t>(w * 2);
      },
      clock);
  intptr_t answer = 0;
  std::atomic<bool> answered{false};
  std::thread engine([&] {
    ch.Post(1, 0, 0);
    // Blocks this thread until the second DispatchOne below, so message 3 cannot be queued before
    // message 2 is answered. The answer is 21 * 2 = 42.
    answered = ch.Send(2, 21, 0, 1000, &answer);
    ch.Post(3, 0, 0); // a posted finish after the send
  });
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 2; }));
  EXPECT_TRUE(ch.DispatchOne());
  EXPECT_TRUE(ch.DispatchOne());
  // The engine thread needs time to wake from Send and post message 3; without this wait
  // DispatchAll could find an empty queue and return 0.
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 1; }));
  EXPECT_EQ(ch.DispatchAll(), 1);
  engine.join();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_FALSE(ch.DispatchOne());
}

TEST(MessageChannel, SendFromTheOwnerThreadIsADirectCall) {
  int calls = 0;
  MessageChannel ch([&](uint32_t, uintptr_t, intptr_t l) -> intptr_t {
    ++calls;
    EXPECT_TRUE(MessageChannel::ClaimAnswer());
    return l + 1;
  });
  ch.Post(9, 0, 0); // queued before, still queued after
  intptr_t r = 0;
  // The thread that made the channel is the one sending, so the handler runs inside Send. Waiting
  // on the queue would block the only thread that empties it. The limit of 0 does not matter here,
  // and message 9 is not handled on the way.
  EXPECT_TRUE(ch.Send(5, 0, 41, 0, &r));
  EXPECT_EQ(r, 42);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ch.Pending(), 1u);
}

TEST(MessageChannel, ALateAnswerIsNotClaimed) {
  ManualClock clock;
  int state = 0; // the sender's state that the answer would write
  // Starts as true so that the false expected below must have been written by the handler.
  bool claimed = true;
  MessageChannel ch(
      [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        claimed = MessageChannel::ClaimAnswer();
        if (claimed)
          state = 7;
        return 1;
      },
      clock);
  std::atomic<int> result{-1};
  std::thread engine([&] { result = ch.Send(0x7EA1, 0, 0, 1000, nullptr) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 1; }));
  // Only Advance moves this clock, so exactly 1 ms of the limit is left. The real sleep after it
  // gives the sender a chance to return too early, which the next check would catch.
  clock.Advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(result.load(), -1); // still waiting at 999 ms
  clock.Advance(1);
  engine.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(ch.DispatchOne()); // the message still arrives ...
  EXPECT_FALSE(claimed);         // ... but may not answer
  EXPECT_EQ(state, 0);
}

TEST(MessageChannel, AClaimedAnswerIsWaitedForPastTheTimeOut) {
  ManualClock clock;
  std::atomic<bool> inHandler{false};
  std::atomic<bool> release{false};
  MessageChannel ch(
      [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        EXPECT_TRUE(MessageChannel::ClaimAnswer());
        // Set after the claim, so the clock jump below surely comes once the answer is claimed.
        // Set earlier, the time-out could win and the test would fail now and then.
        inHandler = true;
        while (!release)
          std::this_thread::yield();
        return 5;
      },
      clock);
  intptr_t r = 0;
  std::atomic<int> result{-1};
  std::thread engine([&] { result = ch.Send(1, 0, 0, 1000, &r) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 1; }));
  std::thread ui([&] { ch.DispatchOne(); }); // stands in for the owner thread's loop
  ASSERT_TRUE(Eventually([&] { return inHandler.load(); }));
  clock.Advance(5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(result.load(), -1);
  // Must come before the joins: the handler spins on this flag, and the sender waits for the
  // handler.
  release = true;
  ui.join();
  engine.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(r, 5);
}

TEST(MessageChannel, AClosedChannelFailsAtOnce) {
  MessageChannel ch([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  ch.Close();
  EXPECT_FALSE(ch.Post(1, 0, 0));
  // Starts as true, so the false must come from Send.
  std::atomic<bool> ok{true};
  std::thread t([&] { ok = ch.Send(1, 0, 0, 60000); });
  t.join();
  EXPECT_FALSE(ok.load());
}

TEST(MessageChannel, ClosingReleasesAWaitingSender) {
  MessageChannel ch([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  std::atomic<int> result{-1};
  std::thread t([&] { result = ch.Send(1, 0, 0, 600000) ? 1 : 0; });
  // Makes sure the message is queued before Close; otherwise Send could meet a channel already
  // closed, which is a different case.
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 1; }));
  ch.Close();
  t.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(MessageChannel, AHandlerMayRunANestedLoop) {
  std::vector<int> order;
  MessageChannel* self = nullptr;
  MessageChannel ch([&](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    order.push_back(static_cast<int>(msg));
    if (msg == 1) {
      // A message box: its loop keeps the channel going.
      while (self->DispatchOne()) {
      }
      order.push_back(10);
    }
    return 0;
  });
  // The handler needs the channel's address, which does not exist while the lambda is being
  // written. It is filled in before the first message can be dispatched.
  self = &ch;
  ch.Post(1, 0, 0);
  ch.Post(2, 0, 0);
  ch.Post(3, 0, 0);
  // DispatchAll counts only the messages it took itself. The mark 10 comes after 3 because the
  // handler of message 1 ends last.
  EXPECT_EQ(ch.DispatchAll(), 1); // the nested loop took 2 and 3
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 10}));
}

TEST(MessageChannel, WakerHearsEveryQueuedMessage) {
  std::atomic<int> wakes{0};
  MessageChannel ch([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  ch.SetWaker([&] { ++wakes; });
  std::thread t([&] {
    ch.Post(1, 0, 0);
    ch.Post(2, 0, 0);
  });
  t.join();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(PumpOneMessage, TakesTheOldestMessageOfTheThreadsChannels) {
  std::vector<int> order;
  MessageChannel a([&](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
    order.push_back(static_cast<int>(m));
    return 0;
  });
  MessageChannel b([&](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
    order.push_back(static_cast<int>(m));
    return 0;
  });
  std::thread t([&] {
    a.Post(1, 0, 0);
    b.Post(2, 0, 0);
    a.Post(3, 0, 0);
  });
  t.join();
  // The return value is the number of the message handled, or 0 when nothing waits. Age counts
  // across both channels: emptying a before b would give 1, 3, 2.
  EXPECT_EQ(qv::PumpOneMessage(), 1u);
  EXPECT_EQ(qv::PumpOneMessage(), 2u);
  EXPECT_EQ(qv::PumpOneMessage(), 3u);
  EXPECT_EQ(qv::PumpOneMessage(), 0u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PumpOneMessage, AThreadHookTakesOver) {
  int hookCalls = 0;
  qv::SetThreadPumpHook([&]() -> uint32_t {
    ++hookCalls;
    return 0x42B;
  });
  EXPECT_EQ(qv::PumpOneMessage(), 0x42Bu);
  // The hook holds a reference to the local hookCalls and would outlast this test, so it has to be
  // removed. The pump then looks at the channels again, as the unchanged count shows.
  qv::SetThreadPumpHook(nullptr);
  EXPECT_EQ(qv::PumpOneMessage(), 0u);
  EXPECT_EQ(hookCalls, 1);
}

} // namespace

namespace {

// A handler that throws through a direct call leaves the thread outside any handler.
TEST(MessageChannel, AHandlerThatThrowsLeavesNoHandlerBehind) {
  qv::MessageChannel ch([](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    EXPECT_NE(qv::MessageChannel::CurrentMessage(), 0u);
    throw std::runtime_error("handler failed");
  });
  // The first throw passes through a direct call and the second through a queued message; the
  // current message must return to 0 on both ways out.
  EXPECT_THROW(ch.Send(0x7EA6, 0, 0, 1000), std::runtime_error);
  EXPECT_EQ(qv::MessageChannel::CurrentMessage(), 0u);
  ch.Post(0x7EA2, 0, 0);
  EXPECT_THROW(ch.DispatchOne(), std::runtime_error);
  EXPECT_EQ(qv::MessageChannel::CurrentMessage(), 0u);
}

} // namespace

namespace {

// The longest limit a caller can give means no limit.
TEST(MessageChannel, TheLongestLimitWaitsForTheAnswer) {
  ManualClock clock(1000);
  qv::MessageChannel ch([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 3; }, clock);
  intptr_t r = 0;
  std::atomic<bool> ok{false};
  // The clock starts at 1000, so a deadline computed as 1000 plus this limit would not fit in
  // int64_t and could look long past.
  std::thread engine([&] { ok = ch.Send(1, 0, 0, std::numeric_limits<int64_t>::max(), &r); });
  ASSERT_TRUE(Eventually([&] { return ch.Pending() == 1; }));
  EXPECT_TRUE(ch.DispatchOne());
  engine.join();
  EXPECT_TRUE(ok.load());
  EXPECT_EQ(r, 3);
}

} // namespace

namespace {

// The handler of a sent message may free its own channel (a window closing itself): the
// sender is released and nothing touches the freed channel.
TEST(MessageChannel, AHandlerMayFreeItsOwnChannel) {
  ManualClock clock;
  std::unique_ptr<qv::MessageChannel> ch;
  ch = std::make_unique<qv::MessageChannel>(
      [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        ch.reset();
        return 1;
      },
      clock);
  // The handler empties ch, so both threads need a plain pointer. The test does not use it again
  // once DispatchOne has returned.
  qv::MessageChannel* raw = ch.get();
  std::atomic<int> result{-1};
  std::thread engine([&] { result = raw->Send(0x7EA2, 0, 0, 1000) ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return raw->Pending() == 1; }));
  EXPECT_TRUE(raw->DispatchOne());
  engine.join();
  EXPECT_NE(result.load(), -1); // released: answered or not, as the race went
  EXPECT_EQ(ch, nullptr);
}

} // namespace
