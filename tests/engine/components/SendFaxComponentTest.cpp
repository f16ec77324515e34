// The send component end to end: one fax through the Class 1 soft modem with spandsp's fax
// machine on the far end, its events in order; the component's own fax once per BeginSending;
// an OnFaxNext without a fax; the property defaults and the DialRetryWait range; and the
// component destroyed mid-page, on the manual clock and with a dispatcher thread on a pty.
#include "engine/components/SendFaxComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoftModem.h"
#include "SoftModemLine.h"
#include "SoftModemProcess.h"
#include "engine/session/FaxLog.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/ComPort.h"
#include "platform/QvException.h"
#include "platform/SerialBackendMemory.h"
#include "tests/engine/rigs/SenderRig.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qvtest::TempDir;

const std::string kItu = QV_ITU_DIR;

// A send component on the soft modem in process, on the manual clock.
struct SoftModemSend {
  SoftModemSend() : scope(clock), line(std::make_shared<SerialBackendMemory>()), port(clock) {
    softmodem::Options o;
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    modem = std::make_unique<softmodem::SoftModem>(o);
    wire = std::make_unique<softmodem::SoftModemLine>(*modem, *line, clock);
    port.SetBackend(line);
    port.SetDispatchMode(DispatchMode::kManual);
    fax = std::make_unique<TQvSendFax>(clock);
    fax->SetComPort(&port);
    port.SetOpen(true);
    fax->SetFaxClass(fcClass1);
    fax->SetStationID("QUORVELLE TEST");
    fax->SetHeaderLine("$D $T  $I  Page $P of $N");
    fax->SetOnFaxStatus([this](TQvCustomAbstractFax& cp, bool first, bool last) {
      if (first || last || journal.empty() ||
          journal.back() != "status " + std::to_string(cp.ProgressCode()))
        journal.push_back(std::string(first  ? "first "
                                      : last ? "last "
                                             : "") +
                          "status " + std::to_string(cp.ProgressCode()));
    });
    fax->SetOnFaxLog([this](TQvCustomAbstractFax& cp, TFaxLogCode code) {
      journal.push_back("log " + std::to_string(code) + (cp.FaxFile().empty() ? "" : " file"));
    });
    fax->SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) {
      journal.push_back("finish " + std::to_string(code));
      finished = true;
      finishCode = code;
    });
  }
  ~SoftModemSend() {
    fax.reset();
    port.SetOpen(false);
  }
  std::string OnePageFax() {
    const std::string pbm = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 200, "page.pbm");
    return qvtest::MakeApf(dir, {pbm}, false, "one.apf");
  }
  void Step() {
    port.DispatchPending();
    fax->Channel().DispatchAll();
    clock.Advance(20);
  }
  bool Run(int64_t limitMs = 600000) {
    const int64_t until = clock.NowMs() + limitMs;
    while (!finished && clock.NowMs() < until)
      Step();
    return finished;
  }

  TempDir dir;
  ManualClock clock;
  ScopedDefaultClock scope;
  std::shared_ptr<SerialBackendMemory> line;
  std::unique_ptr<softmodem::SoftModem> modem;
  std::unique_ptr<softmodem::SoftModemLine> wire;
  TQvComPort port;
  std::unique_ptr<TQvSendFax> fax;
  std::vector<std::string> journal;
  bool finished = false;
  int finishCode = 1;
};

TEST(SendFaxComponent, OneFaxThroughTheSoftModemWithItsEventsInOrder) {
  SoftModemSend call;
  TQvFaxLog log;
  log.SetFaxHistoryName(call.dir.File("fax.his"));
  call.fax->SetFaxLog(&log);
  call.fax->SetPhoneNumber("5551234");
  call.fax->SetFaxFile(call.OnePageFax());
  call.fax->BeginSending();
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.finishCode, 0);
  EXPECT_TRUE(call.modem->Outcome().success);
  EXPECT_EQ(call.modem->Outcome().pagesRx, 1);
  EXPECT_EQ(call.modem->Outcome().underruns, 0);
  EXPECT_EQ(call.modem->Outcome().badRows, 0);
  const auto& j = call.journal;
  ASSERT_GE(j.size(), 5u);
  EXPECT_EQ(j.front(), "first status 1");
  EXPECT_EQ(j.back(), "finish 0");
  EXPECT_EQ(j[j.size() - 2], "last status 43");
  // The sender's order: the fax taken on (log 1) before dialling, the remote's ID, the page,
  // the fax done (log 2, its status report right after), the last report, the finish.
  auto at = [&](const std::string& e) { return std::find(j.begin(), j.end(), e) - j.begin(); };
  EXPECT_LT(at("log 1 file"), at("status 2"));
  EXPECT_LT(at("status 2"), at("status 41"));
  EXPECT_LT(at("status 41"), at("status 4"));
  EXPECT_LT(at("status 4"), at("log 2 file"));
  EXPECT_EQ(at("status 43"), at("log 2 file") + 1);
  EXPECT_EQ(std::count_if(j.begin(), j.end(),
                          [](const std::string& e) { return e[0] == 'l' && e[1] == 'o'; }),
            2);
  EXPECT_EQ(call.fax->RemoteStation().empty(), false);
  const std::vector<uint8_t> b = qvtest::ReadBytes(call.dir.File("fax.his"));
  const std::string history(b.begin(), b.end());
  EXPECT_NE(history.find(" to 5551234 started at "), std::string::npos) << history;
  EXPECT_NE(history.find(" finished OK at "), std::string::npos) << history;
  // Without OnFaxNext the component's fax goes once per BeginSending: none now.
}

// Properties set while a session runs (here from another thread, as a user interface may) take
// effect with the next session: the session reads only its own copies, taken when it starts,
// and what it does to them (its ID upper-cased for the wire) never shows in the property.
TEST(SendFaxComponent, PropertiesSetDuringASessionAreTheNextSessions) {
  SoftModemSend call;
  call.fax->SetStationID("quorvelle test");
  call.fax->SetPhoneNumber("5551234");
  call.fax->SetFaxFile(call.OnePageFax());
  call.fax->BeginSending();
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int i = 0; !stop; ++i) {
      const std::string n = std::to_string(i % 10);
      call.fax->SetStationID("changed " + n);
      call.fax->SetHeaderLine("header " + n);
      call.fax->SetDialPrefix(n);
      call.fax->SetFaxFileExt("x" + n);
      std::this_thread::yield();
    }
  });
  const bool ended = call.Run();
  stop = true;
  ui.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(call.finishCode, 0);
  EXPECT_EQ(call.modem->Outcome().pagesRx, 1);
  // The last values set stand, as they were set.
  EXPECT_EQ(call.fax->StationID().rfind("changed ", 0), 0u);
  EXPECT_EQ(call.fax->HeaderLine().rfind("header ", 0), 0u);
  EXPECT_EQ(call.fax->FaxFileExt().rfind("x", 0), 0u);
  // Without a change the property reads back as set, not as the session sent it.
  call.fax->SetStationID("quorvelle test");
  call.finished = false;
  call.fax->SetFaxFile(call.OnePageFax());
  call.fax->BeginSending();
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.fax->StationID(), "quorvelle test");
}

TEST(SendFaxComponent, AnEmptyNextFaxEndsTheSessionAtOnce) {
  SoftModemSend call;
  int asked = 0;
  call.fax->SetOnFaxNext(
      [&](TQvCustomAbstractFax&, std::string& phone, std::string&, std::string&) {
        ++asked;
        phone.clear();
      });
  call.fax->BeginSending();
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.finishCode, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(call.modem->Outcome().success);
}

TEST(SendFaxComponent, DefaultsAndTheDialRetryWaitRange) {
  TQvSendFax fax;
  EXPECT_EQ(fax.FaxClass(), fcUnknown);
  EXPECT_TRUE(fax.DetectBusy());
  EXPECT_TRUE(fax.ToneDial());
  EXPECT_FALSE(fax.BlindDial());
  EXPECT_EQ(fax.DialWait(), 60);
  EXPECT_EQ(fax.DialAttempts(), 3);
  EXPECT_EQ(fax.DialRetryWait(), 60);
  EXPECT_EQ(fax.MaxSendCount(), 50);
  EXPECT_EQ(fax.BufferMinimum(), 1000);
  EXPECT_EQ(fax.StatusInterval(), 1);
  EXPECT_EQ(fax.DesiredBPS(), 9600);
  EXPECT_FALSE(fax.DesiredECM());
  EXPECT_EQ(fax.FaxFileExt(), "APF");
  EXPECT_EQ(fax.DialAttempt(), 1);
  fax.SetModemInit("s7=60");
  EXPECT_EQ(fax.ModemInit(), "ATS7=60");
  // 3599 s is 65525 ticks, the longest wait the 16-bit count holds; longer waits are held as it.
  fax.SetDialRetryWait(3599);
  EXPECT_EQ(fax.DialRetryWait(), 3599);
  fax.SetDialRetryWait(3600);
  EXPECT_EQ(fax.DialRetryWait(), 3599);
  fax.SetDialRetryWait(65535);
  EXPECT_EQ(fax.DialRetryWait(), 3599);
  fax.SetDialRetryWait(0);
  EXPECT_EQ(fax.DialRetryWait(), 0);
  TQvComPort port;
  fax.SetComPort(&port);
  port.SetOutSize(4096);
  EXPECT_THROW(fax.BeginSending(), EOutputBufferTooSmall);
}

TEST(SendFaxComponent, DestroyedMidPageOnTheManualClock) {
  SoftModemSend call;
  call.fax->SetPhoneNumber("5551234");
  call.fax->SetFaxFile(call.OnePageFax());
  call.fax->BeginSending();
  for (int i = 0; i < 100000 && call.fax->ProgressCode() != prgSendingData && !call.finished; ++i)
    call.Step();
  ASSERT_EQ(call.fax->ProgressCode(), prgSendingData);
  call.fax.reset();
  EXPECT_FALSE(call.port.Open());
  EXPECT_FALSE(call.modem->Outcome().success);
}

TEST(SendFaxComponent, DestroyedMidPageWithADispatcherThread) {
  TempDir dir;
  softmodem::SoftModemProcess modem;
  const std::string pty =
      modem.Start(std::string(QV_TOOLS_DIR) + "/softmodem",
                  {"--receive", dir.File("far.tif"), "--timeout", "60"}, dir.File("softmodem.log"));
  ASSERT_FALSE(pty.empty());
  const std::string pbm = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 0, "page.pbm");
  const std::string apf = qvtest::MakeApf(dir, {pbm}, true, "page.apf");
  TQvComPort port;
  auto fax = std::make_unique<TQvSendFax>();
  fax->SetComPort(&port);
  port.SetComNumber(1);
  port.SetDevicePath(pty);
  port.SetOpen(true);
  fax->SetFaxClass(fcClass1);
  fax->SetPhoneNumber("5551234");
  fax->SetFaxFile(apf);
  std::atomic<bool> midPage{false};
  bool finished = false;
  fax->SetOnFaxStatus([&](TQvCustomAbstractFax& cp, bool, bool) {
    midPage = midPage || (cp.ProgressCode() == prgSendingData && cp.PageBytesDone() > 0);
  });
  fax->SetOnFaxFinish([&](TQvCustomAbstractFax&, int) { finished = true; });
  fax->BeginSending();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!midPage && !finished && std::chrono::steady_clock::now() < limit) {
    fax->Channel().WaitForMessage(TheSystemClock().NowMs() + 50);
    fax->Channel().DispatchAll();
  }
  ASSERT_TRUE(midPage);
  const auto before = std::chrono::steady_clock::now();
  fax.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
  EXPECT_FALSE(port.Open());
  const softmodem::ProgramResult r = modem.Finish(20);
  EXPECT_NE(r.code, 0);
}

} // namespace
