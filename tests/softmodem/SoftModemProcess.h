#pragma once
// Starts the standalone `softmodem` program for a test and collects its outcome: for tests that
// drive a host program (or the engine) through the pseudo-terminal.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::softmodem {

struct ProgramResult {
  bool exited = false; // the program ended by itself within the time allowed
  int exitCode = -1;
  bool haveResult = false; // a RESULT line was printed
  int code = 0;
  std::string text;
  int pagesTx = 0;
  int pagesRx = 0;
  int bitRate = 0;
  double callSeconds = 0;
  int badRows = -1;   // rows the far machine found bad (-1: not reported)
  int underruns = -1; // the modem's transmit buffer running dry in host data (-1: not reported)
  std::string output; // everything it printed on stdout
};

// Parses "RESULT <code> <text> pages_tx=N pages_rx=N bit_rate=N call_seconds=S [bad_rows=N]
// [underruns=N]"; false if the line is not one.
bool ParseResultLine(const std::string& line, ProgramResult* r);

class SoftModemProcess {
 public:
  SoftModemProcess() = default;
  ~SoftModemProcess(); // kills the program if it still runs
  SoftModemProcess(const SoftModemProcess&) = delete;
  SoftModemProcess& operator=(const SoftModemProcess&) = delete;

  // Runs `program` with `args`, its stderr going to `logFile` (empty: inherited), and waits up
  // to `startSeconds` for the "PTY <path>" line. Returns the slave path, or "" on failure.
  std::string Start(const std::string& program, const std::vector<std::string>& args,
                    const std::string& logFile = {}, double startSeconds = 10);
  // Waits up to `seconds` for the program to end (killing it after that) and reads its outcome.
  ProgramResult Wait(double seconds);
  // For a host that is done: asks the program to end now (SIGTERM; it still prints its RESULT,
  // which keeps the call's outcome when the call was over) and waits as Wait does.
  ProgramResult Finish(double seconds);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// Runs a program to its end with stdout and stderr going to `logFile`; kills it after `seconds`.
// Returns its exit code, or -1 if it had to be killed or did not start.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile, double seconds);

} // namespace qv::softmodem
