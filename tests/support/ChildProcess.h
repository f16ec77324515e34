#pragma once
// A child process that the test holds on to: started with pipes on its standard input and
// output, read line by line, ended by closing its input or by a signal.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qvtest {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ChildProcess() {
    CloseInput();
    Wait();
    if (stdout_ >= 0)
      ::close(stdout_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of its output (without the newline); empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (::read(stdout_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }
  void CloseInput() {
    if (stdin_ >= 0)
      ::close(stdin_);
    stdin_ = -1;
  }
  void Kill() {
    if (pid_ > 0)
      ::kill(pid_, SIGKILL);
  }
  // Its exit status, or -1 when a signal ended it.
  int Wait() {
    if (pid_ <= 0)
      return status_;
    int st = 0;
    if (::waitpid(pid_, &st, 0) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid_ = -1;
    return status_;
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  int status_ = -1;
};

} // namespace qvtest
