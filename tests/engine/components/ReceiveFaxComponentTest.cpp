// The receive component end to end: the soft modem's far machine rings and sends two pages, the
// component names the file, takes the call and logs it; FaxFile names the file during the log
// event of the call's end and is empty afterwards. Also a refused call and the defaults.
#include "engine/components/ReceiveFaxComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FaxPages.h"
#include "SoftModem.h"
#include "SoftModemLine.h"
#include "engine/receiving/ReceivedFileNames.h"
#include "platform/ComPort.h"
#include "platform/QvException.h"
#include "platform/SerialBackendMemory.h"
#include "tests/engine/rigs/ReceiverRig.h"

namespace {

using namespace qv;
using class2modem::test::Page;

// A receive component wired to a soft modem in its sending role, with everything on one manual
// clock. Nothing moves until Run turns the loop, so each test can still set or replace handlers
// after construction.
struct SoftModemReceive {
  explicit SoftModemReceive(int pages)
      : scope(clock), line(std::make_shared<SerialBackendMemory>()), port(clock) {
    std::vector<Page> sent;
    for (int i = 0; i < pages; ++i)
      sent.push_back(class2modem::test::PatternPage(100, i + 1));
    // The far machine's pages are written to the file before the modem is built from the options
    // that name it.
    softmodem::Options o;
    o.role = softmodem::Role::Send;
    o.file = dir.File("far.tif");
    EXPECT_TRUE(class2modem::test::WriteG3Tiff(o.file, sent, false));
    modem = std::make_unique<softmodem::SoftModem>(o);
    wire = std::make_unique<softmodem::SoftModemLine>(*modem, *line, clock);
    port.SetBackend(line);
    port.SetDispatchMode(DispatchMode::kManual);
    fax = std::make_unique<TQvReceiveFax>(clock);
    fax->SetComPort(&port);
    port.SetOpen(true);
    fax->SetFaxClass(fcClass1);
    fax->SetStationID("QUORVELLE RX");
    fax->SetDestinationDir(dir.Path());
    // One call is enough to end the session, which brings the finish event Run waits for.
    fax->SetOneFax(true);
    // The file name is noted during the event itself, because FaxFile is already empty once the
    // session is over.
    fax->SetOnFaxLog([this](TQvCustomAbstractFax& cp, TFaxLogCode code) {
      journal.push_back("log " + std::to_string(code) + " " + cp.FaxFile());
    });
    fax->SetOnFaxError([this](TQvCustomAbstractFax&, int code) {
      journal.push_back("error " + std::to_string(code));
    });
    fax->SetOnFaxFinish([this](TQvCustomAbstractFax&, int code) {
      journal.push_back("finish " + std::to_string(code));
      finished = true;
    });
  }
  // The component goes first, while the port it uses and the journal its handlers write to still
  // exist; only then is the port closed.
  ~SoftModemReceive() {
    fax.reset();
    port.SetOpen(false);
  }
  // Each turn handles the port's pending events, then the component's messages, and then moves the
  // clock 20 ms. The limit is in simulated time: 600000 ms are at most 30000 turns. False means no
  // finish event came within it. The finished flag is not reset here, so a rig serves one session.
  bool Run(int64_t limitMs = 600000) {
    const int64_t until = clock.NowMs() + limitMs;
    while (!finished && clock.NowMs() < until) {
      port.DispatchPending();
      fax->Channel().DispatchAll();
      clock.Advance(20);
    }
    return finished;
  }

  qvtest::TempDir dir;
  ManualClock clock;
  ScopedDefaultClock scope;
  std::shared_ptr<SerialBackendMemory> line;
  std::unique_ptr<softmodem::SoftModem> modem;
  std::unique_ptr<softmodem::SoftModemLine> wire;
  TQvComPort port;
  std::unique_ptr<TQvReceiveFax> fax;
  std::vector<std::string> journal;
  bool finished = false;
};

TEST(ReceiveFaxComponent, OneCallThroughTheSoftModemNamedAndLogged) {
  SoftModemReceive call(2);
  bool accepted = false;
  // The flag arrives already true, so a handler that leaves it alone takes the call.
  call.fax->SetOnFaxAccept([&](TQvCustomAbstractFax&, bool& accept) {
    EXPECT_TRUE(accept);
    accepted = true;
  });
  call.fax->BeginReceiving();
  ASSERT_TRUE(call.Run());
  const std::string file = call.dir.File("FAX0001.APF");
  EXPECT_TRUE(accepted);
  // Both log events carry the full name, and the finish comes after them with code 0.
  EXPECT_EQ(call.journal, (std::vector<std::string>{"log 4 " + file, "log 5 " + file, "finish 0"}));
  EXPECT_EQ(call.fax->FaxFile(), "");
  const qvtest::ReceivedFile f = qvtest::ReadReceivedFile(file);
  EXPECT_TRUE(f.valid);
  EXPECT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(call.fax->RemoteStation(), "REMOTE SENDER");
}

TEST(ReceiveFaxComponent, NamedByItsEvent) {
  SoftModemReceive call(1);
  const std::string mine = call.dir.File("mine.apf");
  // The handler's text is used as the whole path, without the destination folder or extension
  // being added.
  call.fax->SetOnFaxName([&](TQvCustomAbstractFax&, std::string& name) {
    EXPECT_EQ(name, ""); // the current FaxFile
    name = mine;
  });
  call.fax->BeginReceiving();
  ASSERT_TRUE(call.Run());
  EXPECT_EQ(call.journal, (std::vector<std::string>{"log 4 " + mine, "log 5 " + mine, "finish 0"}));
  EXPECT_EQ(qvtest::ReadReceivedFile(mine).pages.size(), 1u);
  // A name from the event replaces the automatic one, so no numbered file may appear beside it.
  EXPECT_FALSE(qv::FileExistsNotDir(call.dir.File("FAX0001.APF")));
}

// A refused call is skipped and makes no file; the component then ends the session itself.
TEST(ReceiveFaxComponent, RefusedCallIsSkipped) {
  SoftModemReceive call(1);
  call.fax->SetOnFaxAccept([](TQvCustomAbstractFax&, bool& accept) { accept = false; });
  // This replaces the rig's own log handler, so it has to write the journal entry itself before it
  // aborts.
  call.fax->SetOnFaxLog([&](TQvCustomAbstractFax& cp, TFaxLogCode code) {
    call.journal.push_back("log " + std::to_string(code) + " " + cp.FaxFile());
    if (code == lcReceiveSkipped)
      cp.AbortSession();
  });
  call.fax->BeginReceiving();
  ASSERT_TRUE(call.Run());
  // The refusal is reported as an error first and logged second. The log entry ends in a space
  // because no file was named, and the finish carries the abort's code, not the refusal's.
  EXPECT_EQ(call.journal, (std::vector<std::string>{"error -6011", "log 6 ", "finish -6005"}));
  EXPECT_FALSE(qv::FileExistsNotDir(call.dir.File("FAX0001.APF")));
}

TEST(ReceiveFaxComponent, Defaults) {
  TQvReceiveFax fax;
  EXPECT_EQ(fax.FaxClass(), fcDetect);
  EXPECT_EQ(fax.AnswerOnRing(), 1);
  EXPECT_FALSE(fax.FaxAndData());
  EXPECT_FALSE(fax.OneFax());
  EXPECT_FALSE(fax.ConstantStatus());
  EXPECT_EQ(fax.DestinationDir(), "");
  EXPECT_EQ(fax.FaxFileExt(), "APF");
  EXPECT_TRUE(fax.IsReceiver());
  EXPECT_EQ(fax.SendDetails(), nullptr);
  // Without a port the start is refused by an exception, before any session exists.
  EXPECT_THROW(fax.BeginReceiving(), EPortNotAssigned);
}

} // namespace
