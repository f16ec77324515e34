// The fax receiver on a real serial device: the softmodem program on a pseudo-terminal with its
// far machine ringing and sending, the port with its own dispatcher thread and the system clock,
// the component's side on the test thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FaxPages.h"
#include "SoftModemProcess.h"
#include "engine/receiving/FaxReceiver.h"
#include "engine/receiving/ReceivedFileNames.h"
#include "engine/session/FaxSession.h"
#include "platform/ComPort.h"
#include "platform/MessageChannel.h"
#include "tests/engine/rigs/ReceiverRig.h"

namespace {

using namespace qv;
using class2modem::test::Page;

// Runs one Class 1 call from a separate softmodem process into the receiver over a
// pseudo-terminal, then checks the file and the process's own result. The environment variable
// leads COM port 8 to the terminal, so it is set before the port opens. Session messages pass
// through the channel to the test thread, whose loop dispatches them until the finish message or
// the time limit.
TEST(ReceiverOnPty, OneCallThroughTheTermiosPath) {
  qvtest::TempDir dir;
  const std::vector<Page> pages = {class2modem::test::PatternPage(100, 3)};
  ASSERT_TRUE(class2modem::test::WriteG3Tiff(dir.File("far.tif"), pages, true));
  softmodem::SoftModemProcess program;
  const std::string slave =
      program.Start(std::string(QV_TOOLS_DIR) + "/softmodem",
                    {"--send", dir.File("far.tif"), "--timeout", "60"}, dir.File("softmodem.log"));
  ASSERT_FALSE(slave.empty());
  setenv("QUORVELLE_COM8", slave.c_str(), 1);
  std::vector<std::string> files;
  bool finished = false;
  // Starts at a value other than the expected 0, so only a finish message can make it pass.
  int16_t finishCode = 1;
  TFaxReceiverRec* rec = nullptr;
  {
    // The handler captures rec by reference because the channel must exist before CreateReceiver,
    // which takes its address and fills rec.
    MessageChannel channel([&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
      if (msg == WM_FAXQUERYNAME) {
        files.push_back(NextCounterName(*rec->Session));
        StoreFileName(*rec, files.back());
      } else if (msg == WM_FAXQUERYACCEPT) {
        return 1;
      } else if (msg == WM_FAXFINISH) {
        finished = true;
        // The message parameter is unsigned, so it is cast to a signed type before the error code
        // is taken from it.
        finishCode = AsErrorCode(static_cast<int64_t>(w));
      }
      return 0;
    });
    TQvComPort port;
    port.SetComNumber(8);
    port.SetOpen(true);
    ASSERT_EQ(CreateReceiver(rec, "QUORVELLE PTY", port.Handle(), &channel), 0);
    rec->Session->FaxClass = fcClass1;
    rec->Session->DestinationDir = dir.Path();
    rec->OneFax = true;
    RunSession(*rec, ReceiverSessionInit, ReceiverStep);
    const int64_t until = DefaultClock().NowMs() + 60000;
    while (!finished && DefaultClock().NowMs() < until) {
      // Waits at most 100 ms at a time, so the 60 s limit is checked even when no message comes.
      channel.WaitForMessage(DefaultClock().NowMs() + 100);
      channel.DispatchAll();
    }
    if (!finished)
      CancelSession(*rec);
    // The handler and the port's thread both work with the receiver, so the channel and port are
    // closed before it is freed.
    channel.Close();
    port.SetOpen(false);
    FreeReceiver(rec);
  }
  unsetenv("QUORVELLE_COM8");
  softmodem::ProgramResult r = program.Finish(10);
  // Checked only after the cleanup, so that a timed-out call still frees the receiver and ends the
  // process.
  ASSERT_TRUE(finished);
  EXPECT_EQ(finishCode, 0);
  ASSERT_EQ(files.size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(files[0]);
  ASSERT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_TRUE(class2modem::test::DecodeLineData(dir.File("decoded.tif"), f.pages[0].data, 100) ==
              pages[0]);
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.pagesTx, 1);
}

} // namespace
