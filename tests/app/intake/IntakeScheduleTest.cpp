// The intake waits for a file-preparing command or a long operation that lets messages run, and
// then runs once, however many activations asked for it meanwhile.
#include "app/intake/IntakeSchedule.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/faxfiles/FileCommandBusy.h"
#include "platform/YieldHook.h"

namespace {

void RunEventsFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(IntakeSchedule, RunsAtOnceWhenNothingHoldsItBack) {
  int runs = 0;
  qv::IntakeSchedule intake([&] { ++runs; });
  intake.Request();
  intake.Request();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(intake.Pending());
}

TEST(IntakeSchedule, WaitsForAFileCommandThenRunsOnce) {
  int runs = 0;
  qv::IntakeSchedule intake([&] { ++runs; });
  {
    qv::FileCommandBusy busy;
    ASSERT_TRUE(busy.Entered());
    for (int i = 0; i < 3; ++i)
      intake.Request();
    RunEventsFor(50);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(intake.Pending());
  }
  EXPECT_EQ(runs, 0); // not inside the command's handler
  RunEventsFor(50);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(intake.Pending());
}

TEST(IntakeSchedule, WaitsWhileALongOperationLetsMessagesRun) {
  int runs = 0;
  qv::IntakeSchedule intake([&] { ++runs; });
  const qv::YieldHook old = qv::SetYieldHook([&] {
    intake.Request(); // an activation taken from inside the operation
    QCoreApplication::processEvents();
    return false;
  });
  for (int i = 0; i < 5; ++i)
    qv::YieldMessage();
  qv::SetYieldHook(old);
  EXPECT_EQ(runs, 0);
  RunEventsFor(300);
  EXPECT_EQ(runs, 1);
}

TEST(IntakeSchedule, AWaitingRunIsDroppedWithTheSchedule) {
  int runs = 0;
  {
    qv::IntakeSchedule intake([&] { ++runs; });
    qv::FileCommandBusy busy;
    intake.Request();
  }
  RunEventsFor(50);
  EXPECT_EQ(runs, 0);
}

} // namespace
