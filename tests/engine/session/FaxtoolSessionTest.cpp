// faxtool send and receive: the fax components on the soft modem's pty, driven from the command
// line, and the arguments they refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FaxPages.h"
#include "SoftModemProcess.h"
#include "tests/engine/rigs/ReceiverRig.h"
#include "tests/engine/rigs/SenderRig.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

using qvtest::TempDir;

// The bytes go into the string unchanged, so the searches in the tests can rely on exact line
// ends.
std::string ReadText(const std::string& name) {
  const std::vector<uint8_t> b = qvtest::ReadBytes(name);
  return std::string(b.begin(), b.end());
}

// The modem program has to start first, since the pty it opens is the port faxtool is given. The
// outcome is then checked from both ends: faxtool's exit code and output, and the far side's own
// page and error counts.
TEST(FaxtoolSend, SendsAFaxThroughTheSoftModem) {
  TempDir dir;
  qv::softmodem::SoftModemProcess modem;
  // An empty name means that the modem did not start; going on would hand faxtool an empty port.
  const std::string pty =
      modem.Start(std::string(QV_TOOLS_DIR) + "/softmodem",
                  {"--receive", dir.File("far.tif"), "--timeout", "60"}, dir.File("softmodem.log"));
  ASSERT_FALSE(pty.empty());
  const std::string pbm = qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu1.pbm", 300, "p.pbm");
  // The same crop goes in twice, so the fax has two pages, the count that both ends must report.
  const std::string apf = qvtest::MakeApf(dir, {pbm, pbm}, false, "two.apf");
  const int rc =
      qvtest::RunProgram({qvtest::kFaxtool, "send", "--port", pty, "--class", "1", "--header",
                          "$P/$N", "--station-id", "QV TEST", "--number", "5551234", apf},
                         "", dir.File("out.txt"), dir.File("err.txt"));
  const std::string out = ReadText(dir.File("out.txt"));
  EXPECT_EQ(rc, 0) << out << ReadText(dir.File("err.txt"));
  // A search with rfind from position 0 can match only at the very start: it gives 0 if the output
  // begins with this text and npos otherwise.
  EXPECT_EQ(out.rfind("STATUS 1 Initializing modem for fax processing\nLOG 1\n", 0), 0u) << out;
  // Reports that come late show the progress of their handling time: only the first is certain.
  EXPECT_NE(out.find("\nLOG 2\n"), std::string::npos) << out;
  // The last RESULT is taken, and the checks below start from it, so text printed earlier cannot
  // satisfy them.
  const size_t last = out.rfind("RESULT ");
  ASSERT_NE(last, std::string::npos) << out;
  // The 21 characters end with the "s" that starts the next field; what follows it is not compared
  // here.
  EXPECT_EQ(out.substr(last, 21), "RESULT 0 OK pages=2 s") << out;
  EXPECT_NE(out.find(" file=" + apf + "\n", last), std::string::npos) << out;
  const qv::softmodem::ProgramResult far = modem.Finish(20);
  EXPECT_EQ(far.pagesRx, 2);
  EXPECT_EQ(far.underruns, 0) << far.output;
  EXPECT_EQ(far.badRows, 0) << far.output;
}

// RTN over the softmodem program: to a middle page the page goes again and the fax succeeds;
// to the last page the far machine ends the call, and the fax fails as a refused page (-8079)
// with the page before it at the far end, never as a fault of the modem (-8071).
TEST(FaxtoolSend, PageRefusedByTheFarMachine) {
  // The number counts page sends, not pages. With "1" the sends are a (garbled), a again, then b,
  // so both pages arrive. With "2" page a arrives and the garbled send is b, the last page, so one
  // page remains.
  struct Case {
    const char* garbledSend;
    const char* result; // the start of faxtool's RESULT line
    int farPages;
  };
  // The space at the end of each expected text closes the number before it: "pages=2 " does not
  // match pages=20.
  const Case cases[] = {{"1", "RESULT 0 OK pages=2 ", 2}, {"2", "RESULT -8079 ", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("page send ") + c.garbledSend + " garbled");
    TempDir dir;
    qv::softmodem::SoftModemProcess modem;
    const std::string pty = modem.Start(
        std::string(QV_TOOLS_DIR) + "/softmodem",
        {"--receive", dir.File("far.tif"), "--timeout", "60", "--garble-page", c.garbledSend},
        dir.File("softmodem.log"));
    ASSERT_FALSE(pty.empty());
    const std::string a = qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu7.pbm", 400, "a.pbm");
    const std::string b = qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu8.pbm", 400, "b.pbm");
    const std::string apf = qvtest::MakeApf(dir, {a, b}, false, "two.apf");
    // The exit code is not looked at here; the RESULT line tells the two outcomes apart.
    qvtest::RunProgram(
        {qvtest::kFaxtool, "send", "--port", pty, "--class", "1", "--number", "1", apf}, "",
        dir.File("out.txt"), dir.File("err.txt"));
    const std::string out = ReadText(dir.File("out.txt"));
    const size_t last = out.rfind("RESULT ");
    ASSERT_NE(last, std::string::npos) << out;
    // Only as many characters as the expected text has are compared, so the rest of the line may
    // vary.
    EXPECT_EQ(out.substr(last, std::string(c.result).size()), c.result) << out;
    const qv::softmodem::ProgramResult far = modem.Finish(20);
    EXPECT_EQ(far.pagesRx, c.farPages) << far.output;
    // Without this check the first case could pass with no garbling at all, since a clean call
    // also ends with two pages.
    EXPECT_GT(far.badRows, 0) << "the garbled page was not found bad: " << far.output;
    EXPECT_EQ(far.underruns, 0) << far.output;
  }
}

// Here the roles are swapped: the modem program sends a two-page TIFF, and faxtool answers and
// stores it.
TEST(FaxtoolReceive, ReceivesACallIntoTheFolder) {
  TempDir dir;
  const std::string tif = dir.File("far.tif");
  // The TIFF has to be complete before the modem program is started with its name.
  ASSERT_TRUE(qv::class2modem::test::WriteG3Tiff(
      tif, {qv::class2modem::test::PatternPage(100, 1), qv::class2modem::test::PatternPage(60, 2)},
      false));
  qv::softmodem::SoftModemProcess modem;
  const std::string pty =
      modem.Start(std::string(QV_TOOLS_DIR) + "/softmodem", {"--send", tif, "--timeout", "60"},
                  dir.File("softmodem.log"));
  ASSERT_FALSE(pty.empty());
  const std::string rx = dir.File("rx");
  // The folder is made beforehand because faxtool refuses a missing one as a usage error, as
  // BadArgumentsAreUsageErrors checks.
  ASSERT_EQ(mkdir(rx.c_str(), 0755), 0);
  const int rc = qvtest::RunProgram(
      {qvtest::kFaxtool, "receive", "--port", pty, "--class", "1", "--dir", rx, "--rings", "1"}, "",
      dir.File("out.txt"), dir.File("err.txt"));
  const std::string out = ReadText(dir.File("out.txt"));
  EXPECT_EQ(rc, 0) << out << ReadText(dir.File("err.txt"));
  // The folder is new and empty, so the first fax stored in it gets number 0001.
  const std::string file = rx + "/FAX0001.APF";
  // The line breaks on both sides make this match a whole line, so a longer path or another log
  // code does not count.
  EXPECT_NE(out.find("\nLOG 4 " + file + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nLOG 5 " + file + "\n"), std::string::npos) << out;
  const size_t last = out.rfind("RESULT ");
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_EQ(out.substr(last, 21), "RESULT 0 OK pages=2 s") << out;
  // The 6 is the length of "file=" (5) plus the final line break, so this compares the very end of
  // the output: nothing may follow the RESULT line.
  EXPECT_EQ(out.substr(out.size() - file.size() - 6), "file=" + file + "\n") << out;
  // The pages are counted in the stored file too, so a correct report about an incomplete file
  // would still fail.
  EXPECT_EQ(qvtest::ReadReceivedFile(file).pages.size(), 2u);
  EXPECT_EQ(modem.Finish(20).pagesTx, 2);
}

// Exit code 2 stands for refused arguments, as opposed to 1 for a session that was started and
// failed, which the last check covers.
TEST(FaxtoolSession, BadArgumentsAreUsageErrors) {
  TempDir dir;
  const std::string pbm = qvtest::CropPbm(dir, std::string(QV_ITU_DIR) + "/itu1.pbm", 20, "p.pbm");
  const std::string apf = qvtest::MakeApf(dir, {pbm}, false, "one.apf");
  // A row that begins with "receive" is for that verb; the others are for send and leave the verb
  // out. Both an existing fax file and a missing one are used, so that a row with apf is refused
  // for its other arguments.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "/dev/null", "--class", "1", "--number", "1", dir.File("missing.apf")},
      {"--port", "/dev/null", "--class", "3", "--number", "1", apf},
      {"--port", "/dev/null", "--class", "1", apf},
      {"--class", "1", "--number", "1", apf},
      {"--port", "/dev/null", "--class", "1", "--number", "1", "--bps", "9000", apf},
      {"--port", "/dev/null", "--class", "1", "--number", "1", "--speed", "1", apf},
      {"--port", "/dev/null", "--class", "1", "--number", "1", apf, apf},
      {"--port", "/dev/null", "--class", "1", "--number"},
      {"receive", "--port", "/dev/null", "--class", "1", "--dir", dir.File("missing")},
      {"receive", "--port", "/dev/null", "--class", "1"},
      {"receive", "--port", "/dev/null", "--class", "1", "--dir", dir.Path(), "--rings", "0"},
      {"receive", "--port", "/dev/null", "--class", "1", "--dir", dir.Path(), "--calls", "x"},
      {"receive", "--port", "/dev/null", "--class", "1", "--dir", dir.Path(), apf},
  };
  // Each row is copied, because the leading "receive" is removed from it before the command line
  // is built.
  for (auto c : cases) {
    const std::string verb = c.front() == "receive" ? "receive" : "send";
    if (verb == "receive")
      c.erase(c.begin());
    std::vector<std::string> argv = {qvtest::kFaxtool, verb};
    argv.insert(argv.end(), c.begin(), c.end());
    EXPECT_EQ(qvtest::RunProgram(argv, "", "/dev/null", dir.File("err.txt")), 2)
        << qvtest::Words(ReadText(dir.File("err.txt"))).size() << " " << c.back();
    // The message must open with the program's name, so nothing may be printed before it.
    EXPECT_EQ(ReadText(dir.File("err.txt")).rfind("faxtool: ", 0), 0u);
  }
  // A device that is no modem: the session fails, and says so last.
  EXPECT_EQ(qvtest::RunProgram({qvtest::kFaxtool, "send", "--port", dir.File("nothing"), "--class",
                                "1", "--number", "1", apf},
                               "", dir.File("out.txt"), dir.File("err.txt")),
            1);
}

} // namespace
