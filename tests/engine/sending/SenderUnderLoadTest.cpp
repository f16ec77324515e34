// One fax sent again and again through faxtool and the softmodem program on their own ptys,
// many calls at once on a busy machine: the far machine gets every page exact, the modem never
// runs dry, and every call puts the same bytes on the line. A sender stopped by the scheduler
// in the middle of a page (SIGSTOP for half a second) still keeps the modem fed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoftModemProcess.h"
#include "tests/engine/rigs/SenderRig.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using qv::softmodem::ProgramResult;
using qv::softmodem::SoftModemProcess;

constexpr int kRuns = 50;
constexpr int kAtOnce = 10;

std::string ReadText(const std::string& name) {
  const std::vector<uint8_t> b = qvtest::ReadBytes(name);
  return std::string(b.begin(), b.end());
}

// The bytes the host wrote, from a port trace (its Tx rows).
std::string SentBytes(const std::string& trace) {
  std::string out;
  // Reading starts behind the first line break, so the trace's first line is never taken for a
  // row.
  size_t pos = trace.find('\n');
  while (pos != std::string::npos && pos + 1 < trace.size()) {
    // Without a closing line break end is npos: substr then takes the rest of the text, and pos =
    // npos ends the loop after this line.
    const size_t end = trace.find('\n', pos + 1);
    const std::string line = trace.substr(pos + 1, end - pos - 1);
    pos = end;
    // A row's hex area is 16 cells of three characters from column 10, 48 in all; a shorter line
    // cannot hold it and is passed over.
    if (line.rfind("Tx ", 0) != 0 || line.size() < 10 + 48)
      continue;
    // Each cell is one character and then two hex digits, so the cell at 10 has its digits at 11
    // and 12 and the last one, at 55, at 56 and 57. Two blanks mark the end of a row that is not
    // full.
    for (size_t at = 10; at + 3 <= 10 + 48; at += 3) {
      const std::string hex = line.substr(at + 1, 2);
      if (hex == "  ")
        break;
      out += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  return out;
}

// StartModem fills dir and pty, which SendArgs needs; far, sent and out hold nothing until Finish
// has run.
struct Call {
  std::string dir;
  SoftModemProcess modem;
  std::string pty;
  ProgramResult far;
  std::string sent;
  std::string out;
};

// The program's path comes first, so the list also serves as a complete argv for posix_spawn. The
// trace goes to the name that Finish reads back.
std::vector<std::string> SendArgs(const Call& run, const std::string& apf) {
  return {qvtest::kFaxtool,
          "send",
          "--port",
          run.pty,
          "--class",
          "1",
          "--bps",
          "9600",
          "--trace",
          run.dir + "/port.trace",
          "--number",
          "1",
          apf};
}

// Call this only when the sender has ended, because the trace and the output are read once and a
// running sender could still add to them.
void Finish(Call& run) {
  run.far = run.modem.Finish(20);
  run.sent = SentBytes(ReadText(run.dir + "/port.trace"));
  run.out = ReadText(run.dir + "/out.txt");
}

class SenderUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    pbm_ = qvtest::CropPbm(dir_, std::string(QV_ITU_DIR) + "/itu4.pbm", 600, "page.pbm");
    apf_ = qvtest::MakeApf(dir_, {pbm_}, true, "fax.apf");
  }
  void StartModem(Call& run, int n, bool verbose = false) {
    run.dir = dir_.File("run" + std::to_string(n));
    ASSERT_EQ(mkdir(run.dir.c_str(), 0700), 0);
    run.pty = run.modem.Start(
        std::string(QV_TOOLS_DIR) + "/softmodem",
        verbose ? std::vector<std::string>{"--receive", run.dir + "/far.tif", "--timeout", "120",
                                           "--verbose"}
                : std::vector<std::string>{"--receive", run.dir + "/far.tif", "--timeout", "120"},
        run.dir + "/softmodem.log");
    ASSERT_FALSE(run.pty.empty());
  }
  void ExpectExact(const Call& run, const std::string& name) {
    EXPECT_EQ(run.far.code, 0) << name << ": " << run.far.output << run.out;
    EXPECT_EQ(run.far.pagesRx, 1) << name;
    EXPECT_EQ(run.far.underruns, 0) << name << ": " << run.far.output;
    EXPECT_EQ(run.far.badRows, 0) << name << ": " << run.far.output;
    const std::vector<qvtest::PbmImage> far = qvtest::TiffPages(run.dir + "/far.tif");
    qvtest::ExpectPagesBelowHeader(far, {pbm_}, 8); // the blank lines at the top
  }

  qvtest::TempDir dir_;
  std::string pbm_, apf_;
};

TEST_F(SenderUnderLoad, FiftyCallsPutTheSameBytesOnTheLine) {
  std::vector<std::unique_ptr<Call>> runs;
  for (int first = 0; first < kRuns; first += kAtOnce) {
    std::vector<std::thread> senders;
    for (int n = first; n < first + kAtOnce && n < kRuns; ++n) {
      // Each Call has its own allocation: the vector may move its pointers as it grows, but the
      // references held by the running threads stay valid.
      runs.push_back(std::make_unique<Call>());
      Call& run = *runs.back();
      StartModem(run, n);
      if (HasFatalFailure())
        return;
      senders.emplace_back([this, &run] {
        qvtest::RunProgram(SendArgs(run, apf_), "", run.dir + "/out.txt", run.dir + "/err.txt");
      });
    }
    for (std::thread& t : senders)
      t.join();
    // The batch just joined begins at index first: with first = 10 these are runs 10 to 19.
    for (size_t n = static_cast<size_t>(first); n < runs.size(); ++n)
      Finish(*runs[n]);
  }
  for (size_t n = 0; n < runs.size(); ++n) {
    const std::string name = "run " + std::to_string(n);
    ExpectExact(*runs[n], name);
    // Without a minimum size, traces that gave no bytes at all would count as equal below.
    EXPECT_GT(runs[n]->sent.size(), 1000u) << name;
    // Run 0 is the reference for the others. EXPECT_TRUE on the comparison keeps the binary
    // strings out of a failure message.
    EXPECT_TRUE(runs[n]->sent == runs[0]->sent) << name << " put other bytes on the line";
  }
}

TEST_F(SenderUnderLoad, SenderStoppedMidPageKeepsTheModemFed) {
  Call run;
  StartModem(run, 0, true);
  // An ASSERT inside StartModem leaves only that function, so the test has to stop here itself.
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> args = SendArgs(run, apf_);
  std::vector<char*> argv;
  // argv points into the strings of args, which therefore must stay unchanged and alive until the
  // spawn; the null added below ends the list.
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The sender is spawned directly because the signals below need its pid. Only its standard
  // output is sent to a file.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outName = run.dir + "/out.txt";
  posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The far machine's second image carrier (after the training check's) is the page: a little
  // into its data, while the host still writes, the sender stops.
  const std::string carrierUp = "Non-ECM signal status is Carrier up";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const std::string log = ReadText(run.dir + "/softmodem.log");
    const size_t first = log.find(carrierUp);
    // Searching again from first + 1 finds the second carrier message. The loop also ends at the
    // 60 second limit, and the later checks then judge the call.
    if ((first != std::string::npos && log.find(carrierUp, first + 1) != std::string::npos) ||
        std::chrono::steady_clock::now() > limit)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The child is not reaped before waitpid below, so the pid still belongs to it even if it has
  // already exited.
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGCONT);
  int status = 0;
  // Without WUNTRACED this returns for the child's end, not for its stop.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(outName);
  Finish(run);
  ExpectExact(run, "stopped sender");
}

} // namespace
