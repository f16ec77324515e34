/*
 * Launches programs with posix_spawn, gathers their standard output through a pipe and turns a
 * RESULT line into a ProgramResult. Start spawns the program and reads until its first line is
 * complete; Wait goes on filling the same buffer until the program ends or time runs out, then
 * parses every line. Call Start first, then Wait or Finish once, because Wait gives up the process
 * id. RunProgram needs no pipe: it logs the output and returns just the exit code.
 */
#include "SoftModemProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace qv::softmodem {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// posix_spawn with stdout to `outFd` (or a file) and stderr to `logFile`.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, const std::string& outFile,
            const std::string& logFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // A descriptor wins over a file name; with neither, the child inherits this process's stdout.
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, outFd, STDOUT_FILENO);
  } else if (!outFile.empty()) {
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  if (!logFile.empty()) {
    // Append mode lets stdout and stderr share one file, as in RunProgram, without writing over
    // each other.
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  // These pointers lead into argv's strings, which stay unchanged until the spawn returns.
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  // The child starts with no signal blocked and the stop signals at their defaults, whatever
  // the test runner left in this process.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  // Ignored signals and the signal mask survive exec, so without this the SIGTERM from Finish
  // could be lost on the child.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    sigaddset(&stops, sig);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &stops);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Searches PATH for a name without a slash, such as "sh". The error comes as the return value,
  // and pid is then reset because its content is unspecified.
  if (posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits for `pid` up to `seconds`; kills it after that. Returns the wait status or -1.
int Reap(pid_t pid, double seconds, bool* exited) {
  auto t0 = Clock::now();
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      *exited = true;
      return status;
    }
    // An interrupted wait is tried again; other errors mean there is no child to wait for.
    if (r < 0 && errno != EINTR) {
      *exited = false;
      return -1;
    }
    if (SecondsSince(t0) > seconds) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
      waitpid(pid, &status, 0);
      *exited = false;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace

bool ParseResultLine(const std::string& line, ProgramResult* r) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word != "RESULT" || !(in >> r->code)) {
    return false;
  }
  std::vector<std::string> rest;
  while (in >> word) {
    rest.push_back(word);
  }
  // The text runs up to the first of the key=value fields.
  size_t tail = 0;
  // For "RESULT 49 The call dropped prematurely pages_tx=0 ..." the tail stops at 4, and those
  // four words become the text. Without pages_tx the tail reaches the end, no fields are collected
  // and the line is refused below.
  while (tail < rest.size() && rest[tail].rfind("pages_tx=", 0) != 0) {
    ++tail;
  }
  std::map<std::string, std::string> fields;
  for (size_t i = tail; i < rest.size(); ++i) {
    const size_t eq = rest[i].find('=');
    // A field with nothing after its equals sign, such as "bit_rate=", refuses the line, so the
    // number conversions below never get an empty string.
    if (eq == std::string::npos || eq + 1 == rest[i].size()) {
      return false;
    }
    fields[rest[i].substr(0, eq)] = rest[i].substr(eq + 1);
  }
  for (const char* key : {"pages_tx", "pages_rx", "bit_rate", "call_seconds"}) {
    if (fields.count(key) == 0) {
      return false;
    }
  }
  r->pagesTx = std::stoi(fields["pages_tx"]);
  r->pagesRx = std::stoi(fields["pages_rx"]);
  r->bitRate = std::stoi(fields["bit_rate"]);
  r->callSeconds = std::stod(fields["call_seconds"]);
  // The last two fields are optional, and -1 tells "not reported" from a reported 0.
  r->badRows = fields.count("bad_rows") ? std::stoi(fields["bad_rows"]) : -1;
  r->underruns = fields.count("underruns") ? std::stoi(fields["underruns"]) : -1;
  r->text.clear();
  for (size_t i = 0; i < tail; ++i) {
    r->text += (i ? " " : "") + rest[i];
  }
  r->haveResult = true;
  return true;
}

SoftModemProcess::~SoftModemProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) {
    close(out_);
  }
}

std::string SoftModemProcess::Start(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::string& logFile, double startSeconds) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(argv, fds[1], {}, logFile);
  // While this process held the write end, reads would never see end of file and the last loop in
  // Wait would hang.
  close(fds[1]);
  out_ = fds[0];
  if (pid_ < 0) {
    return {};
  }
  auto t0 = Clock::now();
  while (SecondsSince(t0) < startSeconds) {
    // A read may bring part of a line, so the search is repeated over all the output so far. "PTY
    // /dev/pts/3" gives "/dev/pts/3"; any other first line gives an empty string.
    size_t nl = output_.find('\n');
    if (nl != std::string::npos) {
      std::string first = output_.substr(0, nl);
      return first.rfind("PTY ", 0) == 0 ? first.substr(4) : std::string();
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[256];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) {
        // The output ended before a full line did. The process id is kept, so Wait can still
        // collect the exit code.
        return {};
      }
      output_.append(buf, static_cast<size_t>(n));
    }
  }
  return {};
}

ProgramResult SoftModemProcess::Wait(double seconds) {
  ProgramResult r;
  if (pid_ < 0) {
    return r;
  }
  // Drain stdout while waiting so that the program never blocks on a full pipe.
  auto t0 = Clock::now();
  int status = 0;
  for (;;) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[1024];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n > 0) {
        output_.append(buf, static_cast<size_t>(n));
        continue;
      }
    }
    pid_t w = waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      r.exited = true;
      break;
    }
    if (SecondsSince(t0) > seconds) {
      kill(pid_, SIGKILL);
      // Reaps the killed program but leaves r.exited false, which is how a caller tells it from
      // one that ended by itself.
      waitpid(pid_, &status, 0);
      break;
    }
  }
  // The child is reaped, so its number may be reused; clearing it keeps the destructor from
  // signalling another process.
  pid_ = -1;
  char buf[1024];
  ssize_t n;
  // The RESULT line may have been written after the last poll, just before the exit, so the rest
  // of the pipe is read here.
  while ((n = read(out_, buf, sizeof buf)) > 0) {
    output_.append(buf, static_cast<size_t>(n));
  }
  // A program ended by a signal keeps exitCode at -1 although exited is true.
  if (r.exited && WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  }
  r.output = output_;
  std::istringstream lines(output_);
  std::string line;
  while (std::getline(lines, line)) {
    // The PTY line is refused at its first word, and a later RESULT line replaces an earlier one.
    ParseResultLine(line, &r);
  }
  return r;
}

ProgramResult SoftModemProcess::Finish(double seconds) {
  // The check matters because kill with a pid of -1 would signal every process this user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
  }
  return Wait(seconds);
}

int RunProgram(const std::vector<std::string>& argv, const std::string& logFile, double seconds) {
  pid_t pid = Spawn(argv, -1, logFile, logFile);
  if (pid < 0) {
    return -1;
  }
  bool exited = false;
  int status = Reap(pid, seconds, &exited);
  // Being killed for time and dying from a signal both come back as -1.
  if (!exited || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

} // namespace qv::softmodem
