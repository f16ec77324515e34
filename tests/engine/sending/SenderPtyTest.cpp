// The fax sender on a real serial device: the software modem program on a pseudo-terminal, the
// port with its dispatcher thread, the system clock and the component's channel pumped here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "SoftModemProcess.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/FaxSender.h"
#include "engine/session/FaxSession.h"
#include "platform/ComPort.h"
#include "platform/MessageChannel.h"
#include "tests/engine/rigs/SenderRig.h"

namespace {

using namespace qv;

TEST(SenderOnPty, Class1CallThroughTermios) {
  qvtest::TempDir dir;
  const std::string pbm =
      qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu5.pbm", 100, "page.pbm");
  const std::string fax = qvtest::MakeApf(dir, {pbm}, false, "fax.apf");
  softmodem::SoftModemProcess program;
  const std::string slave = program.Start(std::string(QV_TOOLS_DIR) + "/softmodem",
                                          {"--receive", dir.File("rx.tif"), "--timeout", "60"},
                                          dir.File("softmodem.log"));
  ASSERT_FALSE(slave.empty());
  // The variable carries the pty's path and has to be set before port 9 is opened below; its name
  // ends in the same number that SetComNumber gets.
  setenv("QUORVELLE_COM9", slave.c_str(), 1);
  bool finished = false;
  int16_t code = 1;
  bool given = false;
  int32_t maxBytes = 0;
  TFaxSenderRec* rec = nullptr;
  {
    TQvComPort port;
    port.SetComNumber(9);
    port.SetOpen(true);
    // The handler takes rec by reference while it is still null. CreateSender fills it before the
    // session starts, and the handler reads it only for status and query messages.
    MessageChannel channel([&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
      if (msg == WM_FAXFINISH) {
        finished = true;
        // code starts at 1, so a session that never reports its finish cannot pass the check for 0
        // at the end.
        code = AsErrorCode(static_cast<int64_t>(w));
      }
      if (msg == WM_FAXSTATUS) {
        // The component's progress queries, from this thread while the dispatcher runs steps.
        uint16_t total = 0, current = 0;
        int32_t bytes = 0, length = 0;
        GetPageProgress(*rec, total, current, bytes, length);
        StationIdText id;
        GetRemoteStation(*rec, id);
        // The largest count is kept, because a later report may show a smaller one and the test
        // only needs one taken during the data.
        maxBytes = std::max(maxBytes, bytes);
      }
      // One fax is handed over; a further query gets 0, so the session has nothing more to send.
      if (msg == WM_FAXQUERYNEXT && !given) {
        given = true;
        return StoreNextFax(*rec, "1234", fax, "") ? 1 : 0;
      }
      return 0;
    });
    ASSERT_EQ(CreateSender(rec, "PTY TEST", port.Handle(), &channel), 0);
    rec->Session->FaxClass = fcClass1;
    rec->HeaderLine = "$P/$N";
    RunSession(*rec, SenderSessionInit, SenderStep);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < limit) {
      // Each wait ends after 100 ms at the latest, so the 60 second limit is checked even when no
      // message comes.
      channel.WaitForMessage(TheSystemClock().NowMs() + 100);
      channel.DispatchAll();
    }
    // The record is freed last, after the channel and the port are closed, because the handler
    // dereferences it.
    channel.Close();
    port.SetOpen(false);
    FreeSender(rec);
  }
  unsetenv("QUORVELLE_COM9");
  const softmodem::ProgramResult result = program.Finish(10);
  EXPECT_TRUE(finished);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(result.code, 0) << result.text;
  EXPECT_EQ(result.pagesRx, 1);
  EXPECT_EQ(result.underruns, 0) << result.output;
  EXPECT_EQ(result.badRows, 0) << result.output;
  EXPECT_GT(maxBytes, 0); // a status report came while the page's data flowed
}

} // namespace
