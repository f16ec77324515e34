#pragma once
// Lines for the modem tests: a fax modem program on a pseudo-terminal, a pseudo-terminal on
// which nobody answers, and one that another process holds locked.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SoftModemProcess.h"

namespace apptest {

// `softmodem` (Class 1) or `class2modem` (Class 2 and 2.0) from the test tools, its far fax
// machine ready to receive into tif; it stays for a minute, across the host's openings.
class ModemProgram {
 public:
  ModemProgram(const std::string& program, const std::string& tif) {
    slave_ = process_.Start(std::string(QV_TOOLS_DIR) + "/" + program,
                            {"--receive", tif, "--timeout", "60"}, tif + ".log");
  }
  ~ModemProgram() { process_.Finish(5); }
  const std::string& Slave() const { return slave_; }

 private:
  qv::softmodem::SoftModemProcess process_;
  std::string slave_;
};

// A pseudo-terminal whose master side the test keeps and never answers on.
class SilentPty {
 public:
  SilentPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      slave_ = ::ptsname(master_);
  }
  ~SilentPty() {
    if (master_ >= 0)
      ::close(master_);
  }
  SilentPty(const SilentPty&) = delete;
  SilentPty& operator=(const SilentPty&) = delete;
  const std::string& Slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// A pseudo-terminal whose slave another process has open and locked, as a program using the
// port would.
class HeldPty {
 public:
  HeldPty() {
    int ready[2];
    if (pty_.Slave().empty() || ::pipe(ready) != 0)
      return;
    holder_ = ::fork();
    if (holder_ == 0) {
      const int fd = ::open(pty_.Slave().c_str(), O_RDWR | O_NOCTTY);
      const char c = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c = 'n';
    held_ = holder_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~HeldPty() { Release(); }
  // The other process ends; the line stays.
  void Release() {
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
      holder_ = -1;
    }
  }
  HeldPty(const HeldPty&) = delete;
  HeldPty& operator=(const HeldPty&) = delete;
  bool Held() const { return held_; }
  const std::string& Slave() const { return pty_.Slave(); }

 private:
  SilentPty pty_;
  pid_t holder_ = -1;
  bool held_ = false;
};

} // namespace apptest
