// In-process tests of the software modem: the host side is driven byte by byte in simulated time.
#include "SoftModem.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::softmodem {
namespace {

// Advances in small steps until the modem's output holds `want` or `ms` have passed.
std::string WaitFor(SoftModem& m, const std::string& want, int ms, std::string* seen) {
  for (int t = 0; t <= ms; t += 20) {
    *seen += m.Read();
    if (seen->find(want) != std::string::npos) {
      return want;
    }
    m.Advance(20);
  }
  return *seen;
}

std::string Command(SoftModem& m, const std::string& cmd, const std::string& want, int ms = 2000) {
  std::string seen;
  m.Write(cmd.data(), cmd.size());
  return WaitFor(m, want, ms, &seen);
}

TEST(SoftModem, AnswersBasicCommands) {
  SoftModem m(Options{});
  EXPECT_EQ(Command(m, "ATE0\r", "OK"), "OK");
  EXPECT_EQ(Command(m, "AT+FCLASS=1\r", "OK"), "OK");
  EXPECT_TRUE(m.HostHasTurn());
  EXPECT_TRUE(m.ClearToSend());
}

}  // namespace
}  // namespace qv::softmodem
