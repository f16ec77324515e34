#pragma once
// A private X server (Xvfb) for the tests that need a real one, on a display number the server
// picks itself; stopped with the object. Programs run under it get DISPLAY and the xcb platform.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/codec/PbmSupport.h"

namespace viewtest {

class XvfbServer {
 public:
  XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd",   fd,          "-screen",
                                     "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n')
        break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty())
      display_ = ":" + number;
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }

  // Runs a program on this server (as qvtest::RunProgram does) and returns its exit status.
  int Run(const std::vector<std::string>& argv, const std::string& stdoutFile = "") const {
    const std::string oldPlatform = Env("QT_QPA_PLATFORM");
    const std::string oldDisplay = Env("DISPLAY");
    const std::string oldLeaks = Env("LSAN_OPTIONS");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", display_.c_str(), 1);
    // The system libraries behind the xcb platform keep memory to the end.
    setenv("LSAN_OPTIONS", "suppressions=" QV_TESTDATA_DIR "/../viewer/x11-leaks.supp", 1);
    const int rc = qvtest::RunProgram(argv, "", stdoutFile, "/dev/null");
    Restore("QT_QPA_PLATFORM", oldPlatform);
    Restore("DISPLAY", oldDisplay);
    Restore("LSAN_OPTIONS", oldLeaks);
    return rc;
  }

 private:
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(1, '=') + v : "";
  }
  static void Restore(const char* name, const std::string& old) {
    if (old.empty()) {
      unsetenv(name);
    } else {
      setenv(name, old.c_str() + 1, 1);
    }
  }

  pid_t pid_ = -1;
  std::string display_;
};

} // namespace viewtest
