// The port on a line in memory under the manual clock, with manual dispatch: every trigger is
// delivered on the test's own thread, so each case runs the same way every time.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"
#include "platform/MessageChannel.h"
#include "platform/QvException.h"
#include "platform/SerialBackendMemory.h"
#include "tests/platform/ComPortTestSupport.h"

namespace {

using namespace qv;
using qvtest::Handler1;
using qvtest::Handler2;
using qvtest::TriggerLog;

// Each test gets its own clock, memory line and open port. The port is built on the clock, so the
// clock must stay declared above it: members are made in this order and destroyed in reverse,
// which ends the port first.
class MemoryPort : public ::testing::Test {
 protected:
  // The trigger log is reached through Get() and outlives the single test. Handlers write to it
  // and run the actions stored in it, so it is reset on both sides of a test.
  void SetUp() override {
    TriggerLog::Get().Reset();
    port.SetBackend(line);
    // Without this call a dispatcher thread delivers the triggers; in manual mode they wait until
    // the test calls DispatchPending.
    port.SetDispatchMode(DispatchMode::kManual);
    port.SetOpen(true);
    h = port.Handle();
    // Zero is what a closed port reports as its handle. A fatal failure here keeps the test body
    // from running.
    ASSERT_NE(h, 0);
  }
  void TearDown() override { TriggerLog::Get().Reset(); }

  // Takes bytes until PortReadChar reports something other than 0. That is normally an empty
  // buffer, but a bad handle ends the loop the same way and gives an empty string.
  std::string ReadAll() {
    std::string s;
    uint8_t ch;
    while (PortReadChar(h, ch) == 0)
      s += static_cast<char>(ch);
    return s;
  }

  ManualClock clock;
  std::shared_ptr<SerialBackendMemory> line = std::make_shared<SerialBackendMemory>();
  TQvComPort port{clock};
  // The handle belongs to one opening. A test that closes and reopens the port has to fetch it
  // again.
  uint16_t h = 0;
};

TEST_F(MemoryPort, BytesGoBothWaysInOrder) {
  EXPECT_EQ(PortWriteText(h, "AT"), 0);
  EXPECT_EQ(PortWriteChar(h, '\r'), 0);
  // Output stays queued until the peer takes it, so two bytes of text and the return count as 3
  // used of the 8192.
  EXPECT_EQ(PortOutUsed(h), 3);
  EXPECT_EQ(PortOutFree(h), 8192 - 3);
  EXPECT_EQ(line->PeerReadAll(), "AT\r");
  EXPECT_EQ(PortOutUsed(h), 0);

  uint8_t ch = 0;
  EXPECT_FALSE(PortDataWaiting(h));
  EXPECT_EQ(PortReadChar(h, ch), errBufferIsEmpty);
  EXPECT_EQ(line->PeerWrite("\r\nOK\r\n"), 6u);
  EXPECT_TRUE(PortDataWaiting(h));
  EXPECT_EQ(ReadAll(), "\r\nOK\r\n");
}

TEST_F(MemoryPort, WritesAreWholeOrRefused) {
  // 8000 of the 8192 bytes leave 192 free. A block of 193 is then one too many and is refused,
  // while 192 fill the buffer to the last byte.
  std::vector<uint8_t> block(8000, 'x');
  EXPECT_EQ(PortWriteBlock(h, block.data(), block.size()), 0);
  EXPECT_EQ(PortOutFree(h), 192);
  EXPECT_EQ(PortWriteBlock(h, block.data(), 193), errOutputBufferTooSmall);
  EXPECT_EQ(PortOutUsed(h), 8000); // nothing of the refused block was queued
  EXPECT_EQ(PortWriteBlock(h, block.data(), 192), 0);
  EXPECT_EQ(PortWriteChar(h, 'y'), errOutputBufferTooSmall);
  EXPECT_EQ(PortOutFree(h), 0);
  PortFlushOutput(h);
  EXPECT_EQ(PortOutUsed(h), 0);
  // The flush dropped the queued bytes instead of sending them, so the peer has nothing to read.
  EXPECT_EQ(line->PeerPending(), 0u);
}

TEST_F(MemoryPort, FlushInputDropsUnreadInput) {
  line->PeerWrite("garbage");
  PortFlushInput(h);
  EXPECT_FALSE(PortDataWaiting(h));
}

TEST_F(MemoryPort, ABadHandleDoesNothing) {
  // A number other than the handle of the open port; the cast keeps the sum within 16 bits.
  const uint16_t bad = static_cast<uint16_t>(h + 1000);
  uint8_t ch;
  EXPECT_EQ(PortWriteChar(bad, 'a'), errBadHandle);
  EXPECT_EQ(PortReadChar(bad, ch), errBadHandle);
  EXPECT_FALSE(PortDataWaiting(bad));
  // Arming through a bad port handle answers with the trigger error, unlike the calls around it,
  // which answer errBadHandle.
  EXPECT_EQ(PortArmTimerTrigger(bad, 1, 1, true), errBadTriggerHandle);
  EXPECT_EQ(PortAddTriggerHandler(bad, 0, Handler1, true), errBadHandle);
  EXPECT_EQ(line->PeerReadAll(), "");
}

TEST_F(MemoryPort, DataTriggerCarriesThePortAndFiresWhileBytesAreRead) {
  // The call returns the trigger number that a handler later sees for incoming data.
  ASSERT_EQ(PortSetAvailLevel(h, 1), kDataTrigger);
  ASSERT_EQ(PortAddTriggerHandler(h, 0, Handler1, true), 0);
  // Reads one byte per call: the trigger comes again for the rest.
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall&) {
    uint8_t ch;
    PortReadChar(h, ch);
  });
  line->PeerWrite("abc");
  // One pass makes three calls: the handler takes one byte each time, leaving two, then one, then
  // none.
  EXPECT_EQ(port.DispatchPending(), 3);
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.msg, WM_PORTDATAAVAIL);
    EXPECT_EQ(c.trigger, kDataTrigger);
    // The port is read from lParam by PortOfLParam, and the low 16 bits are zero for a data
    // trigger.
    EXPECT_EQ(PortOfLParam(c.lParam), h);
    EXPECT_EQ(c.lParam & 0xFFFF, 0);
  }
  EXPECT_EQ(port.DispatchPending(), 0);
}

TEST_F(MemoryPort, AHandlerThatReadsNothingIsCalledAgainOnlyForNewInput) {
  PortSetAvailLevel(h, 1);
  PortAddTriggerHandler(h, 0, Handler1, true);
  line->PeerWrite("a");
  EXPECT_EQ(port.DispatchPending(), 1);
  EXPECT_EQ(port.DispatchPending(), 0); // no spinning on an unread byte
  line->PeerWrite("b");
  EXPECT_EQ(port.DispatchPending(), 1);
}

// With a level of 4, three waiting bytes raise nothing; the fourth reaches the level and gives one
// call for the four together.
TEST_F(MemoryPort, AvailLevelHoldsTheTriggerBack) {
  PortSetAvailLevel(h, 4);
  PortAddTriggerHandler(h, 0, Handler1, true);
  line->PeerWrite("abc");
  EXPECT_EQ(port.DispatchPending(), 0);
  line->PeerWrite("d");
  EXPECT_EQ(port.DispatchPending(), 1);
}

// During a data call PortDataWaiting counts down the bytes that call was made for, not what the
// buffer holds. The usual loop of "while data is waiting, read" therefore ends even if the device
// keeps sending.
TEST_F(MemoryPort, DataWaitingInsideADataCallCountsThatCallsBytes) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  std::string got;
  bool moreArrived = false;
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall&) {
    while (PortDataWaiting(h)) {
      uint8_t ch;
      PortReadChar(h, ch);
      got += static_cast<char>(ch);
      // The extra bytes are sent once, right after the first read. The first call still reads "bc"
      // and stops, with "XY" in the buffer for the second call.
      if (!moreArrived) {
        moreArrived = true;
        line->PeerWrite("XY"); // arrives while the call reads
      }
    }
  });
  line->PeerWrite("abc");
  EXPECT_EQ(port.DispatchPending(), 2);
  EXPECT_EQ(got, "abcXY");
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 2u); // the first call stopped at its own three bytes
}

TEST_F(MemoryPort, TimerFiresOnceAtItsTick) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  ASSERT_GT(t, 0);
  ASSERT_EQ(PortArmTimerTrigger(h, t, 18, true), 0);
  // A tick counts as 55 ms, so 18 ticks fall due at 990 ms. At 989 nothing may fire; the next
  // millisecond brings the call.
  clock.Advance(18 * 55 - 1);
  EXPECT_EQ(port.DispatchPending(), 0);
  clock.Advance(1);
  EXPECT_EQ(port.DispatchPending(), 1);
  clock.Advance(10000);
  EXPECT_EQ(port.DispatchPending(), 0); // one-shot
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].msg, WM_PORTTIMER);
  EXPECT_EQ(calls[0].trigger, static_cast<uint32_t>(t));
}

TEST_F(MemoryPort, ReArmingRestartsTheTimerAndDisarmingStopsIt) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 10, true); // due at 550
  clock.AdvanceTo(300);
  PortArmTimerTrigger(h, t, 10, true); // now due at 850
  clock.AdvanceTo(849);
  EXPECT_EQ(port.DispatchPending(), 0);
  clock.AdvanceTo(850);
  EXPECT_EQ(port.DispatchPending(), 1);
  PortArmTimerTrigger(h, t, 1, true);
  // The last argument false withdraws the timer. It was due at 905, and the clock then passes that
  // point without a call.
  PortArmTimerTrigger(h, t, 1, false);
  clock.Advance(1000);
  EXPECT_EQ(port.DispatchPending(), 0);
}

TEST_F(MemoryPort, TimersFireInDeadlineOrderAfterData) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int a = PortNewTimerTrigger(h);
  const int b = PortNewTimerTrigger(h);
  // Timer a is due at 275 ms and b at 110, so b goes first although it was armed second. The data
  // goes before both, although it arrived last.
  PortArmTimerTrigger(h, a, 5, true);
  PortArmTimerTrigger(h, b, 2, true);
  clock.Advance(1000);
  line->PeerWrite("z");
  EXPECT_EQ(port.DispatchPending(), 3);
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].msg, WM_PORTDATAAVAIL);
  EXPECT_EQ(calls[1].trigger, static_cast<uint32_t>(b));
  EXPECT_EQ(calls[2].trigger, static_cast<uint32_t>(a));
}

TEST_F(MemoryPort, TriggerSlotsRunOutAndDeletedHandlesAreBad) {
  std::vector<int> handles;
  for (int i = 0; i < kMaxTriggers; ++i) {
    // Timers and status triggers draw on the same slots. Even entries are status triggers and odd
    // ones timers, so handles[0] is a status trigger and handles[1] a timer in the checks below.
    const int t = i % 2 ? PortNewTimerTrigger(h) : PortNewStatusTrigger(h, kStatusOutFree);
    ASSERT_GT(t, 0);
    handles.push_back(t);
  }
  EXPECT_EQ(PortNewTimerTrigger(h), errNoMoreTriggers);
  EXPECT_EQ(PortNewStatusTrigger(h, kStatusOutUsed), errNoMoreTriggers);
  PortDeleteTrigger(h, handles[1]);
  EXPECT_EQ(PortArmTimerTrigger(h, handles[1], 1, true), errBadTriggerHandle);
  EXPECT_EQ(PortArmStatusTrigger(h, handles[0], 1, true), 0);
  EXPECT_EQ(PortArmTimerTrigger(h, handles[0], 1, true), errBadTriggerHandle); // a status one
  // Zero is no trigger handle: those given out above are greater than 0.
  EXPECT_EQ(PortArmTimerTrigger(h, 0, 1, true), errBadTriggerHandle);
  EXPECT_GT(PortNewTimerTrigger(h), 0); // the freed slot is used again
}

TEST_F(MemoryPort, OutFreeTriggerWaitsForRoom) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewStatusTrigger(h, kStatusOutFree);
  // Filling the whole buffer puts the free room at 0, so the trigger cannot already be satisfied
  // when it is armed.
  std::vector<uint8_t> block(8192, 0);
  PortWriteBlock(h, block.data(), block.size());
  PortArmStatusTrigger(h, t, 4096, true);
  EXPECT_EQ(port.DispatchPending(), 0);
  uint8_t buf[4000];
  line->PeerRead(buf, sizeof buf);
  EXPECT_EQ(port.DispatchPending(), 0); // 4000 free
  line->PeerRead(buf, 96);
  EXPECT_EQ(port.DispatchPending(), 1); // 4096 free
  // Free room rises to 8096, still above the level, but the trigger went off once and was not
  // armed again.
  line->PeerRead(buf, sizeof buf);
  EXPECT_EQ(port.DispatchPending(), 0); // one-shot
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].msg, WM_PORTSTATUS);
  EXPECT_EQ(calls[0].trigger, static_cast<uint32_t>(t));
}

// The trigger fires when the used count is at or below its level, so level 0 means an empty
// buffer. Arming checks the present state too: a sender that arms after the last byte has left
// would otherwise wait for a change that does not come.
TEST_F(MemoryPort, OutUsedTriggerFiresWhenDrainedAndAtOnceWhenAlreadySo) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewStatusTrigger(h, kStatusOutUsed);
  PortArmStatusTrigger(h, t, 0, true);
  EXPECT_EQ(port.DispatchPending(), 1); // empty already
  PortWriteText(h, "page data");
  PortArmStatusTrigger(h, t, 0, true);
  EXPECT_EQ(port.DispatchPending(), 0);
  line->PeerReadAll();
  EXPECT_EQ(port.DispatchPending(), 1);
}

TEST_F(MemoryPort, SuspendedDispatchCollectsInputAndDeliversLater) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 1, true);
  // Starts as true so that the check for false proves the call stored the earlier state.
  bool old = true;
  PortSuspendDispatch(h, old, true);
  EXPECT_FALSE(old);
  line->PeerWrite("OK");
  clock.Advance(100);
  EXPECT_EQ(port.DispatchPending(), 0);
  uint8_t ch;
  EXPECT_EQ(PortReadChar(h, ch), 0); // readable while suspended
  EXPECT_EQ(ch, 'O');
  PortSuspendDispatch(h, old, false);
  EXPECT_TRUE(old);
  // The "K" left in the buffer raises one data call, and the timer that fell due at 55 ms adds the
  // second. Suspending delays expiries, it does not lose them.
  EXPECT_EQ(port.DispatchPending(), 2); // the rest of the data, then the timer
}

TEST_F(MemoryPort, AHandlerRemovedInsideItsCallIsNotCalledAgain) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  PortAddTriggerHandler(h, 0, Handler2, true);
  TriggerLog::Get().SetAction(
      2, [&](const qvtest::TriggerCall&) { PortRemoveTriggerHandler(h, 0, Handler2); });
  const int a = PortNewTimerTrigger(h);
  const int b = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, a, 1, true);
  PortArmTimerTrigger(h, b, 2, true);
  clock.Advance(1000);
  // The result counts triggers, not handler calls. The first timer reaches both handlers and the
  // second only the remaining one, so two triggers make three log entries.
  EXPECT_EQ(port.DispatchPending(), 2); // both timers in one pass
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].handler, 2); // newest first
  EXPECT_EQ(calls[1].handler, 1);
  EXPECT_EQ(calls[2].handler, 1); // the removed one missed the second timer
}

// The reply arrives together with its time-out: the data call sends the next command and
// re-arms the time limit, so the old expiry must not reach the handler.
TEST_F(MemoryPort, ATimerReArmedEarlierInThePassDoesNotFireStale) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int timeout = PortNewTimerTrigger(h);
  // Expires together with the first timer but is deleted, not re-armed, so that both ways of
  // withdrawing an expiry are covered.
  const int gone = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, timeout, 10, true);
  PortArmTimerTrigger(h, gone, 10, true);
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall& c) {
    if (c.msg != WM_PORTDATAAVAIL)
      return;
    uint8_t ch;
    // Empties the buffer, so that no further data call follows in this pass.
    while (PortReadChar(h, ch) == 0) {
    }
    PortArmTimerTrigger(h, timeout, 10, true);
    PortDeleteTrigger(h, gone);
  });
  clock.Advance(550);
  line->PeerWrite("OK\r\n");
  EXPECT_EQ(port.DispatchPending(), 1); // the data only; both expiries were withdrawn
  // Re-arming happened at 550 ms, so the new limit is 1100. This step stops at 1099 and the next
  // one reaches it.
  clock.Advance(549);
  EXPECT_EQ(port.DispatchPending(), 0);
  clock.Advance(1);
  EXPECT_EQ(port.DispatchPending(), 1);
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].msg, WM_PORTTIMER);
  EXPECT_EQ(calls[1].trigger, static_cast<uint32_t>(timeout));
}

TEST_F(MemoryPort, SuspendingInsideAPassHoldsTheRestForTheResume) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  // Due at 55 ms and so already expired when the pass starts. The data call comes first and
  // suspends dispatch before the timer's turn.
  PortArmTimerTrigger(h, t, 1, true);
  bool old;
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall& c) {
    if (c.msg == WM_PORTDATAAVAIL)
      PortSuspendDispatch(h, old, true);
  });
  clock.Advance(100);
  line->PeerWrite("x");
  EXPECT_EQ(port.DispatchPending(), 1);
  EXPECT_EQ(TriggerLog::Get().Count(), 1u);
  TriggerLog::Get().SetAction(1, nullptr);
  PortSuspendDispatch(h, old, false);
  // The byte is still unread, but the handler has been called for it once and no new input came,
  // so the timer is the one trigger left.
  EXPECT_EQ(port.DispatchPending(), 1); // the held timer
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].msg, WM_PORTTIMER);
}

// A handler that throws reaches the caller of DispatchPending, and the port keeps dispatching.
TEST_F(MemoryPort, AHandlerThatThrowsLeavesDispatchingWorking) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  TriggerLog::Get().SetAction(
      1, [](const qvtest::TriggerCall&) { throw std::runtime_error("handler failed"); });
  const int t = PortNewTimerTrigger(h);
  // Zero ticks make the timer due at once, without moving the clock.
  PortArmTimerTrigger(h, t, 0, true);
  EXPECT_THROW(port.DispatchPending(), std::runtime_error);
  TriggerLog::Get().SetAction(1, nullptr);
  PortArmTimerTrigger(h, t, 0, true);
  EXPECT_EQ(port.DispatchPending(), 1);
  // The log notes a call before running its action, so the call that threw is counted as well.
  EXPECT_EQ(TriggerLog::Get().Count(), 2u);
}

// Under manual dispatch too a handler may close its port: the pass ends there.
TEST_F(MemoryPort, AHandlerMayCloseItsPortDuringManualDispatch) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall&) { port.SetOpen(false); });
  const int a = PortNewTimerTrigger(h);
  const int b = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, a, 1, true);
  PortArmTimerTrigger(h, b, 2, true);
  clock.Advance(1000);
  // Both timers had expired by 1000 ms. The first call closes the port, and the second expiry is
  // dropped with it.
  EXPECT_EQ(port.DispatchPending(), 1);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(TriggerLog::Get().Count(), 1u);
}

TEST_F(MemoryPort, PassOnFalseHidesOlderHandlers) {
  PortAddTriggerHandler(h, 0, Handler1, true);
  // The newest handler is called first. Its last argument, false, stops the trigger there, so
  // Handler1 does not see it.
  PortAddTriggerHandler(h, 0, Handler2, false);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 0, true);
  EXPECT_EQ(port.DispatchPending(), 1);
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].handler, 2);
}

TEST_F(MemoryPort, UserDataSlotsOneToTen) {
  int a = 0, b = 0;
  PortSetUserData(h, &a, 1);
  PortSetUserData(h, &b, 10);
  PortSetUserData(h, &b, 11); // no such slot
  void* p = nullptr;
  PortGetUserData(h, p, 1);
  EXPECT_EQ(p, &a);
  PortGetUserData(h, p, 10);
  EXPECT_EQ(p, &b);
  // The pointer still holds the address of b, so a null here shows that an unset slot overwrites
  // the caller's variable. The same goes for slot 0, which is out of range.
  PortGetUserData(h, p, 2);
  EXPECT_EQ(p, nullptr);
  PortGetUserData(h, p, 0);
  EXPECT_EQ(p, nullptr);
}

TEST_F(MemoryPort, ObeyingXoffHoldsOutputAndHidesTheFlowCharacters) {
  // The two levels matter for sending XOFF; for obeying alone they are left at zero.
  ASSERT_EQ(PortSoftwareFlowOn(h, 0, 0, sfObeyXoff), 0);
  line->PeerWrite(std::string(1, static_cast<char>(kXoff)));
  PortWriteText(h, "data");
  EXPECT_EQ(line->PeerReadAll(), "");
  EXPECT_EQ(PortOutUsed(h), 4);
  // The XON between the two letters releases the held output and is taken out of the input, which
  // leaves "AB" for the reader.
  line->PeerWrite(std::string("A") + static_cast<char>(kXon) + "B");
  EXPECT_EQ(line->PeerReadAll(), "data");
  EXPECT_EQ(ReadAll(), "AB");
  // Off: XON/XOFF are data again.
  PortSoftwareFlowOff(h);
  line->PeerWrite(std::string(1, static_cast<char>(kXoff)));
  EXPECT_EQ(ReadAll(), std::string(1, static_cast<char>(kXoff)));
  PortWriteText(h, "more");
  EXPECT_EQ(line->PeerReadAll(), "more");
}

TEST_F(MemoryPort, SendingXoffAtTheFullLevelAndXonAtTheResumeLevel) {
  ASSERT_EQ(PortSoftwareFlowOn(h, 6144, 2048, sfSendXoff), 0);
  // One byte below the full level of 6144, so no XOFF may go out yet.
  std::string chunk(6143, 'd');
  line->PeerWrite(chunk);
  EXPECT_EQ(line->PeerReadAll(), "");
  line->PeerWrite("d");
  EXPECT_EQ(line->PeerReadAll(), std::string(1, static_cast<char>(kXoff)));
  uint8_t ch;
  // Reads 4095 of the 6144 bytes. At 2049 the device stays stopped; one more read reaches 2048 and
  // sends the XON.
  for (int i = 0; i < 6144 - 2049; ++i)
    PortReadChar(h, ch);
  EXPECT_EQ(line->PeerReadAll(), ""); // 2049 left
  PortReadChar(h, ch);
  EXPECT_EQ(line->PeerReadAll(), std::string(1, static_cast<char>(kXon)));
}

TEST_F(MemoryPort, SoftwareFlowOffReleasesADeviceWeStopped) {
  PortSoftwareFlowOn(h, 10, 2, sfSendXoff);
  line->PeerWrite(std::string(10, 'd'));
  EXPECT_EQ(line->PeerReadAll(), std::string(1, static_cast<char>(kXoff)));
  // Ten bytes reached the full level and none were read, so the resume level of 2 was not met.
  // Switching off has to send the XON itself, or the device would stay stopped.
  PortSoftwareFlowOff(h);
  EXPECT_EQ(line->PeerReadAll(), std::string(1, static_cast<char>(kXon)));
}

TEST_F(MemoryPort, BaudChangeKeepsQueuedOutputAndSettings) {
  PortWriteText(h, "queued");
  ASSERT_EQ(PortSetBaudOnly(h, 9600), 0);
  EXPECT_EQ(PortSetBaudOnly(h, 12345), errBaudrate);
  int32_t baud = 0;
  // The variables start with values other than those expected, so the checks show that the call
  // filled them in.
  ParityMode parity = pOdd;
  int data = 0, stop = 0;
  PortGetLineSettings(h, baud, parity, data, stop);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(parity, pNone);
  EXPECT_EQ(data, 8);
  EXPECT_EQ(stop, 1);
  EXPECT_EQ(line->Baud(), 9600);
  EXPECT_EQ(line->PeerReadAll(), "queued");
}

// The engine changes the rate through the handle; the component reports it and keeps it when
// another line setting changes.
TEST_F(MemoryPort, ARateSetThroughTheHandleIsTheComponentsRate) {
  ASSERT_EQ(PortSetBaudOnly(h, 9600), 0);
  EXPECT_EQ(port.Baud(), 9600);
  // Changing parity makes the component set the line again. If it still held its earlier rate, it
  // would undo the 9600 set through the handle.
  port.SetParity(pNone);
  EXPECT_EQ(line->Baud(), 9600);
  port.SetOpen(false);
  EXPECT_EQ(port.Baud(), 9600); // and the next opening starts at it
}

TEST_F(MemoryPort, ModemLinesAndCarrier) {
  EXPECT_TRUE(line->Dtr()); // raised by opening
  // The first flag is DTR and the second RTS.
  PortSetModemLines(h, false, true);
  EXPECT_FALSE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  EXPECT_FALSE(PortCarrierDetect(h));
  line->SetCarrier(true);
  EXPECT_TRUE(PortCarrierDetect(h));
}

// A peer that could not send everything hears when the host made room again.
TEST_F(MemoryPort, ThePeerHearsWhenAFullInputBufferHasRoomAgain) {
  // The peer's write may be partial: of 8202 bytes it takes the 8192 that fit. Writes from the
  // host are whole or refused.
  EXPECT_EQ(line->PeerWrite(std::string(8192 + 10, 'x')), 8192u);
  int told = 0;
  line->SetOnHostOutput([&] { ++told; });
  uint8_t ch;
  ASSERT_EQ(PortReadChar(h, ch), 0);
  EXPECT_EQ(told, 1);
  ASSERT_EQ(PortReadChar(h, ch), 0);
  EXPECT_EQ(told, 1); // only the first room counts
  // The hook refers to a local of this test, while the fixture's line lives on after the body
  // ends.
  line->SetOnHostOutput(nullptr);
}

TEST_F(MemoryPort, HardwareFlowStopsTakingInputAtBufferFull) {
  // The flow options and levels are set while the port is closed and take effect with the new
  // opening, which also needs a new handle.
  port.SetOpen(false);
  port.SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
  port.SetBufferFull(100);
  port.SetBufferResume(10);
  port.SetOpen(true);
  h = port.Handle();
  EXPECT_EQ(line->PeerWrite(std::string(150, 'x')), 100u);
  EXPECT_EQ(line->PeerWrite("y"), 0u);
  uint8_t ch;
  // The line stops at 100 bytes and stays held until the count falls to 10. After 89 reads 11
  // remain; the ninetieth lets input in again.
  for (int i = 0; i < 89; ++i)
    PortReadChar(h, ch);
  EXPECT_EQ(line->PeerWrite("y"), 0u); // 11 left: still held
  PortReadChar(h, ch);
  EXPECT_EQ(line->PeerWrite("y"), 1u);
}

TEST_F(MemoryPort, WaitForTextSeesTheAnswerOrTimesOutInTicks) {
  // Plays the modem: it runs when the host sends, takes the command and answers with an echo and a
  // lower-case "ok", which the wait below accepts because its last argument ignores case.
  line->SetOnHostOutput([&] {
    if (line->PeerReadAll() == "AT\r")
      line->PeerWrite("AT\r\r\nok\r\n");
  });
  port.SendText("AT\r");
  EXPECT_TRUE(port.WaitForText("OK", 18, false, true));
  line->SetOnHostOutput(nullptr);
  const int64_t start = clock.NowMs();
  EXPECT_FALSE(port.WaitForText("OK", 18, false, true));
  // Nobody else moves the clock here. The wait itself carries it to the limit, 18 ticks or 990 ms,
  // without taking real time.
  EXPECT_EQ(clock.NowMs() - start, 18 * 55);
  line->PeerWrite("ok");
  EXPECT_FALSE(port.WaitForText("OK", 1, false, false)); // case counts
}

TEST_F(MemoryPort, PortWaitForInputLetsASimulatorAnswer) {
  int served = 0;
  // The hook runs while the wait is idle. Three rounds of 20 ms put the answer at 60 ms, and the
  // wait ends there, long before its limit.
  clock.SetIdleHook([&](int64_t) {
    clock.Advance(20);
    if (++served == 3)
      line->PeerWrite("OK\r\n");
  });
  EXPECT_TRUE(PortWaitForInput(h, clock.NowMs() + 10000));
  EXPECT_EQ(clock.NowMs(), 60);
  clock.SetIdleHook(nullptr);
}

TEST_F(MemoryPort, SendTextRaisesWhenItDoesNotFitOrThePortIsClosed) {
  // Leaves two bytes free, one too few for "ATZ".
  std::vector<uint8_t> block(8190, 0);
  PortWriteBlock(h, block.data(), block.size());
  try {
    port.SendText("ATZ");
    FAIL() << "no exception";
  } catch (const EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), errOutputBufferTooSmall);
  }
  port.SetOpen(false);
  EXPECT_THROW(port.SendText("AT"), EPortOpenError);
  EXPECT_EQ(port.Handle(), 0);
  EXPECT_EQ(PortWriteChar(h, 'a'), errBadHandle); // the old handle is gone
}

TEST_F(MemoryPort, TheLineIsTakenExclusively) {
  TQvComPort second(clock);
  // Both ports use the same line object, which the fixture's port already holds open.
  second.SetBackend(line);
  try {
    second.SetOpen(true);
    FAIL() << "no exception";
  } catch (const EPortOpenError& e) {
    EXPECT_EQ(e.ErrorCode(), errHardware);
  }
  EXPECT_FALSE(second.Open());
}

// The dispatch mode is left as it is, so the port delivers on a thread of its own and the test has
// to wait for the calls.
TEST(MemoryPortThreaded, HandlersRunOnTheDispatcherThread) {
  TriggerLog::Get().Reset();
  ManualClock clock;
  auto line = std::make_shared<SerialBackendMemory>();
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 2, true);
  clock.Advance(110);
  // Waiting for the timer call before the peer writes fixes the order; otherwise data could be
  // delivered ahead of the timer.
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  line->PeerWrite("x");
  ASSERT_TRUE(TriggerLog::Get().WaitFor(2));
  ASSERT_TRUE(port.Core()->WaitDispatchIdle(kNoDeadline));
  auto calls = TriggerLog::Get().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].msg, WM_PORTTIMER);
  EXPECT_EQ(calls[1].msg, WM_PORTDATAAVAIL);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].thread, calls[1].thread);
  // The port is closed before the log is reset, so that the dispatcher does not go on calling into
  // it.
  port.SetOpen(false);
  TriggerLog::Get().Reset();
}

} // namespace

namespace {

// The dispatcher sleeps with no timer armed; a timer armed then must still wake it in time.
TEST(MemoryPortThreaded, ATimerArmedWhileTheDispatcherSleepsFires) {
  TriggerLog::Get().Reset();
  auto line = std::make_shared<SerialBackendMemory>();
  TQvComPort port(TheSystemClock());
  port.SetBackend(line);
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  TheSystemClock().DelayMs(30); // the dispatcher is asleep by now
  // Nobody moves this clock by hand, so the arming has to wake the thread. One tick is 55 ms, far
  // within the limit of the wait.
  PortArmTimerTrigger(h, t, 1, true);
  EXPECT_TRUE(TriggerLog::Get().WaitFor(1, 2000));
  port.SetOpen(false);
  TriggerLog::Get().Reset();
}

} // namespace

namespace {

// A handler may close and free its own port: the rest of the pass is dropped and the port's
// insides live until the dispatcher thread has let go of them.
TEST(MemoryPortThreaded, AHandlerMayFreeItsOwnPort) {
  TriggerLog::Get().Reset();
  ManualClock clock;
  auto line = std::make_shared<SerialBackendMemory>();
  auto port = std::make_unique<TQvComPort>(clock);
  port->SetBackend(line);
  // Tracing is on so that the close made from inside the handler also goes through writing the
  // trace.
  port->SetTracing(tlOn);
  port->SetTraceName("/dev/null");
  port->SetOpen(true);
  const uint16_t h = port->Handle();
  // A weak pointer watches the port's insides without keeping them alive.
  std::weak_ptr<ComPortCore> core = port->Core();
  // Runs on the dispatcher thread, in the middle of a call made by the very port it destroys.
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall&) { port.reset(); });
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int a = PortNewTimerTrigger(h);
  const int b = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, a, 1, true);
  PortArmTimerTrigger(h, b, 2, true);
  line->PeerWrite("x");
  clock.Advance(1000); // data and both timers in one pass
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1));
  // The log counts the call before the handler has returned, and the thread lets go of the core
  // later still, so the test polls for up to 5000 rounds.
  for (int i = 0; i < 5000 && !core.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(core.expired());
  EXPECT_EQ(TriggerLog::Get().Count(), 1u);
  EXPECT_FALSE(line->IsOpen());
  EXPECT_EQ(PortWriteChar(h, 'a'), errBadHandle);
  TriggerLog::Get().Reset();
}

} // namespace

namespace {

// The cancel road: the user-interface thread waits for the session's lock while the handler,
// holding it, sends a message to that very thread. The send gives up at its limit, the handler
// returns, and the user-interface thread then works the port without waiting on any port lock.
TEST(MemoryPortThreaded, ACancelWaitingForTheSessionLockIsBounded) {
  TriggerLog::Get().Reset();
  ManualClock clock;
  std::mutex sessionLock;
  // Starts as true, so that false at the end proves the answer function ran and its claim was
  // refused.
  bool claimed = true;
  MessageChannel channel(
      [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        claimed = MessageChannel::ClaimAnswer();
        return 1;
      },
      clock);
  auto line = std::make_shared<SerialBackendMemory>();
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  // Holds -1 until the send has returned, then 1 for an answer or 0 when it gave up.
  std::atomic<int> sendResult{-1};
  TriggerLog::Get().SetAction(1, [&](const qvtest::TriggerCall&) {
    std::lock_guard<std::mutex> g(sessionLock);
    PortWriteText(h, "ATH\r");
    sendResult = channel.Send(0x7EA1, 0, 0, 1000) ? 1 : 0;
  });
  PortAddTriggerHandler(h, 0, Handler1, true);
  const int t = PortNewTimerTrigger(h);
  PortArmTimerTrigger(h, t, 0, true);
  // The handler holds the session's lock and waits for this thread's answer.
  for (int i = 0; i < 5000 && channel.Pending() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A pending message proves that the handler is inside Send and so holds the session's lock.
  ASSERT_EQ(channel.Pending(), 1u);
  // The time limit runs on the manual clock, and this thread is about to block on the lock.
  // Another thread has to move the clock, or neither side would get on.
  std::thread limit([&] { clock.Advance(1000); });
  {
    // Gets the lock once the handler has left its scope, so the result of the send is already
    // stored when it is checked.
    std::lock_guard<std::mutex> g(sessionLock); // the cancel
    EXPECT_EQ(sendResult.load(), 0);
    PortDeleteTrigger(h, t);
    PortRemoveTriggerHandler(h, 0, Handler1);
    // The four bytes of "ATH\r" are still queued, since no peer reads them.
    EXPECT_EQ(PortOutUsed(h), 4);
  }
  limit.join();
  EXPECT_TRUE(channel.DispatchOne()); // delivered late ...
  EXPECT_FALSE(claimed);              // ... and its answer refused
  port.SetOpen(false);
  TriggerLog::Get().Reset();
}

} // namespace

namespace {

// A session starts by sending its first command and only then registers its handler: a reply
// that came in between, while no handler listened, still reaches the handler.
TEST(MemoryPortThreaded, InputThatCameBeforeTheHandlerReachesIt) {
  TriggerLog::Get().Reset();
  ManualClock clock;
  auto line = std::make_shared<SerialBackendMemory>();
  // Plays the modem: the reply is in the input buffer as soon as the host has sent the dial
  // command, before a handler exists.
  line->SetOnHostOutput([&] {
    if (line->PeerReadAll() == "ATD\r")
      line->PeerWrite("CONNECT\r\n");
  });
  TQvComPort port(clock);
  port.SetBackend(line);
  port.SetOpen(true);
  const uint16_t h = port.Handle();
  PortSetAvailLevel(h, 1);
  ASSERT_EQ(PortWriteText(h, "ATD\r"), 0);
  // Makes sure the dispatcher has dealt with the arrival while nobody listened. Without this wait
  // the handler might be registered in time and the case would not be tested.
  ASSERT_TRUE(port.Core()->WaitDispatchIdle(kNoDeadline)); // the dispatcher saw the reply
  EXPECT_TRUE(PortDataWaiting(h));
  // No further input comes after this line, so adding the handler must itself raise the trigger
  // for the bytes already waiting.
  PortAddTriggerHandler(h, 0, Handler1, true);
  ASSERT_TRUE(TriggerLog::Get().WaitFor(1, 5000));
  EXPECT_EQ(TriggerLog::Get().Calls()[0].msg, WM_PORTDATAAVAIL);
  port.SetOpen(false);
  line->SetOnHostOutput(nullptr);
  TriggerLog::Get().Reset();
}

} // namespace
