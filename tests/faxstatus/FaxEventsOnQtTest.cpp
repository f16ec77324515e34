// A fax component's events on the Qt event loop: a session on a port with its own dispatcher
// thread runs its events on the test's (UI) thread while Qt's loop runs, and calls still queued
// when the pump has gone do nothing.
#include "engine/faxstatus/FaxEventsOnQt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/engine/rigs/ScriptedFax.h"

namespace {

using namespace qv;

TEST(FaxEventsOnQt, EventsRunOnTheUiThreadFromQtsLoop) {
  qvtest::ThreadedLine modem(true);
  qvtest::ScriptedFax fax(false);
  fax.SetComPort(&modem.port);
  InstallQtFaxPumpHook();
  auto events = std::make_unique<FaxEventsOnQt>(fax);
  const std::thread::id ui = std::this_thread::get_id();
  int statuses = 0;
  bool elsewhere = false;
  int finish = 1;
  fax.SetOnFaxStatus([&](TQvCustomAbstractFax&, bool, bool) {
    ++statuses;
    elsewhere = elsewhere || std::this_thread::get_id() != ui;
  });
  fax.SetOnFaxFinish([&](TQvCustomAbstractFax&, int code) { finish = code; });
  fax.Begin();
  QElapsedTimer timer;
  timer.start();
  while (finish == 1 && timer.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(finish, 0);
  EXPECT_GE(statuses, 4);
  EXPECT_FALSE(elsewhere);
  // A report queued after the pump went is left in the channel.
  events.reset();
  SetThreadPumpHook(nullptr);
  fax.Channel().Post(WM_FAXERROR, 1, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(fax.Channel().Pending(), 1u);
}

} // namespace
