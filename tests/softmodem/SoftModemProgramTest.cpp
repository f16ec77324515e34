// The softmodem program's own edges: arguments, the link it makes, the end of a run.
#include "SoftModemProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace qv::softmodem {
namespace {

const std::string kSoftModem = std::string(QV_TOOLS_DIR) + "/softmodem";

// Puts the process id in the name, so test programs running at the same time do not share files.
std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + "/smprog_" + std::to_string(getpid()) + "_" + name;
}

TEST(SoftModemProgram, BadArgumentsAreAUsageError) {
  const std::string log = Scratch("usage.log");
  // The cases are no arguments, an option without its value, two modes at once, three bad values
  // and an unknown option.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--receive"},
                                             {"--receive", "a.tif", "--send", "b.tif"},
                                             {"--send", "b.tif", "--modems", "v34"},
                                             {"--send", "b.tif", "--pace", "fast"},
                                             {"--send", "b.tif", "--hangup-after", "soon"},
                                             {"--send", "b.tif", "--frobnicate"}}) {
    std::vector<std::string> argv{kSoftModem};
    argv.insert(argv.end(), args.begin(), args.end());
    // 2 is kept apart from the 1 that a failed run gives, and from RunProgram's own -1 for a
    // program that did not start or was killed.
    EXPECT_EQ(RunProgram(argv, log, 10), 2) << (args.empty() ? "" : args.back());
  }
  unlink(log.c_str());
}

TEST(SoftModemProgram, LinkReplacesAnOldLinkButNeverAFile) {
  const std::string link = Scratch("modem");
  const std::string log = Scratch("link.log");
  // symlink fails when the name is taken, so anything left there goes first.
  unlink(link.c_str());
  ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0); // stale link of an earlier run
  {
    SoftModemProcess p;
    std::string pty = p.Start(kSoftModem, {"--receive", Scratch("rx.tif"), "--link", link}, log);
    ASSERT_FALSE(pty.empty());
    // readlink adds no terminating null; the zeroed array and the size less one make sure of it.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), pty);
    ProgramResult r = p.Finish(10);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1); // stopped before any call
    EXPECT_EQ(r.code, -6) << r.output;
    EXPECT_EQ(r.text, "stopped");
  }
  struct stat st {};
  // lstat looks at the link itself, whereas stat would also fail for a link that merely points
  // nowhere.
  EXPECT_NE(lstat(link.c_str(), &st), 0); // removed at the end

  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the program starts.
  std::ofstream(link) << "precious";
  SoftModemProcess p;
  // No PTY line comes, so Start returns an empty string, but the object still holds the process
  // and Wait can read its exit code.
  EXPECT_EQ(p.Start(kSoftModem, {"--receive", Scratch("rx.tif"), "--link", link}, log), "");
  ProgramResult r = p.Wait(10);
  EXPECT_EQ(r.exitCode, 1);
  std::ifstream in(link);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "precious");
  unlink(link.c_str());
  unlink(log.c_str());
}

// A stop must end the run at once with its RESULT line whenever it comes: right after the PTY
// line, while the program waits for the host, and with SIGTERM ignored by whoever started it.
TEST(SoftModemProgram, SigtermAlwaysEndsTheRunWithItsResult) {
  const std::string log = Scratch("sigterm.log");
  // The remainder of i by 3 picks the case: 0 stops right after the PTY line, 1 after a pause, 2
  // with the signals ignored. Twelve rounds run each case four times.
  for (int i = 0; i < 12; ++i) {
    SoftModemProcess p;
    std::vector<std::string> args{"--receive", Scratch("rx.tif")};
    std::string pty;
    if (i % 3 == 2) {
      // Spawn puts the signals back to their defaults, so the shell has to ignore them again, and
      // exec passes that on. Exec also keeps the process id, so the SIGTERM from Finish reaches
      // the softmodem and not a shell around it.
      std::string cmd = "trap '' TERM INT HUP; exec '" + kSoftModem + "' \"$@\"";
      // After -c and the command, the next word becomes $0, so "sh" fills that place and "$@"
      // holds only the softmodem's arguments.
      std::vector<std::string> sh{"-c", cmd, "sh"};
      sh.insert(sh.end(), args.begin(), args.end());
      pty = p.Start("sh", sh, log);
    } else {
      pty = p.Start(kSoftModem, args, log);
    }
    ASSERT_FALSE(pty.empty()) << i;
    if (i % 3 == 1) {
      usleep(100 * 1000); // well into its wait for the host
    }
    ProgramResult r = p.Finish(10);
    ASSERT_TRUE(r.exited) << i;
    EXPECT_EQ(r.exitCode, 1) << i;
    ASSERT_TRUE(r.haveResult) << i << ": " << r.output;
    EXPECT_EQ(r.text, "stopped") << i;
  }
  unlink(log.c_str());
}

TEST(SoftModemProgram, TimeOutEndsARunNobodyUses) {
  SoftModemProcess p;
  const std::string log = Scratch("timeout.log");
  ASSERT_FALSE(
      p.Start(kSoftModem, {"--send", Scratch("none.tif"), "--timeout", "0.5"}, log).empty());
  ProgramResult r = p.Wait(10);
  // The program's limit is 0.5 s and Wait allows 10, so a true value here shows that it stopped by
  // itself.
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.code, -6);
  EXPECT_EQ(r.text, "timed out");
  unlink(log.c_str());
}

// Covers the text of several words, the optional fields both absent and present, and the lines
// that must be refused.
TEST(SoftModemProgram, ResultLineParses) {
  ProgramResult r;
  ASSERT_TRUE(ParseResultLine("RESULT 49 The call dropped prematurely pages_tx=0 pages_rx=2 "
                              "bit_rate=9600 call_seconds=12.5",
                              &r));
  EXPECT_EQ(r.code, 49);
  EXPECT_EQ(r.text, "The call dropped prematurely");
  EXPECT_EQ(r.pagesRx, 2);
  EXPECT_EQ(r.bitRate, 9600);
  EXPECT_DOUBLE_EQ(r.callSeconds, 12.5);
  EXPECT_EQ(r.badRows, -1); // not reported
  // The same result object is used again, so this also shows that the -1 values are replaced.
  ASSERT_TRUE(ParseResultLine("RESULT 0 OK pages_tx=0 pages_rx=1 bit_rate=14400 "
                              "call_seconds=9.0 bad_rows=3 underruns=0",
                              &r));
  EXPECT_EQ(r.text, "OK");
  EXPECT_EQ(r.badRows, 3);
  EXPECT_EQ(r.underruns, 0);
  // Refused because three of the four required fields are absent.
  EXPECT_FALSE(ParseResultLine("RESULT 0 OK pages_tx=1", &r));
  // All the required names are there, but bit_rate has no value.
  EXPECT_FALSE(ParseResultLine("RESULT 0 OK pages_tx=0 pages_rx=1 bit_rate= call_seconds=1", &r));
  EXPECT_FALSE(ParseResultLine("PTY /dev/pts/3", &r));
}

} // namespace
} // namespace qv::softmodem
