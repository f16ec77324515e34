#pragma once
// Runs peer programs for the tests without a shell: arguments are passed as they are, so no file
// name is ever parsed as shell syntax. No test framework here, so that the tools can use it too.
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qvtest {

// Runs a program with arguments (no shell), optionally with stdin, stdout and stderr redirected
// to files; returns its exit status, or -1 when it could not be run or was killed.
// A non-empty folder is the program's working folder; relative redirections are taken there too.
inline int RunProgram(const std::vector<std::string>& argv, const std::string& stdinFile = "",
                      const std::string& stdoutFile = "", const std::string& stderrFile = "",
                      const std::string& folder = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!stdinFile.empty())
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
  if (!stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  if (!stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one conversion step of a peer: argv reading stdinFile (or its own arguments) and writing
// stdoutFile, with its messages discarded. True when it exited with 0.
inline bool RunPeer(const std::vector<std::string>& argv, const std::string& stdinFile,
                    const std::string& stdoutFile) {
  return RunProgram(argv, stdinFile, stdoutFile, "/dev/null") == 0;
}

// Starts a program (no shell) with its stdout on a pipe, for a test that reads what it prints while
// it runs (and may kill it); returns its pid, or -1, and the pipe's read end.
inline pid_t StartWithStdoutPipe(const std::vector<std::string>& argv, int& readEnd) {
  int fds[2];
  if (::pipe(fds) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  readEnd = fds[0];
  return pid;
}

// The words of a space-separated option list ("-L -r 5"), for building argv from a table.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// argv joined from pieces, each a word list.
inline std::vector<std::string> Argv(std::initializer_list<std::vector<std::string>> pieces) {
  std::vector<std::string> argv;
  for (const auto& p : pieces)
    argv.insert(argv.end(), p.begin(), p.end());
  return argv;
}

// One step of making a fixture with peer programs: argv, reading in (or nothing) and writing out
// (or nothing), names relative to the folder the steps run in.
struct PeerStep {
  std::vector<std::string> argv;
  std::string in;
  std::string out;
};

// Runs the steps one after the other in folder, messages discarded; false at the first that
// fails.
inline bool RunPeerSteps(const std::string& folder, const std::vector<PeerStep>& steps) {
  for (const auto& s : steps)
    if (RunProgram(s.argv, s.in, s.out, "/dev/null", folder) != 0)
      return false;
  return true;
}

} // namespace qvtest
