// The single-instance check of the real program, without a window manager (offscreen).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/mainwindow/SingleInstance.h"
#include "tests/app/AppHome.h"
#include "tests/app/mainwindow/FaxTablesFixture.h"
#include "tests/support/ProgramRunner.h"

namespace {

#ifndef QV_PROGRAM
#define QV_PROGRAM ""
#endif

// The exit status of pid within ms, or -1 while it still runs.
int ExitWithin(pid_t pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

pid_t StartProgram() {
  int out = -1;
  const pid_t pid = qvtest::StartWithStdoutPipe({QV_PROGRAM}, out);
  if (out >= 0)
    close(out);
  return pid;
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::filesystem::exists(path);
}

TEST(SingleInstance, ALockLeftByAKilledCopyIsTakenOver) {
  apptest::AppHome home;
  apptest::WriteSettingsWithPort(home.Home());
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The copies' own exit status is what counts here, not what Qt keeps until the end.
  const std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const pid_t first = StartProgram();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForFile(home.Home() + "quorvelle.lock"));
  ASSERT_TRUE(WaitForFile(home.Home() + "QVREC.DBF"));
  // A second copy while the first runs ends at once with 0.
  const pid_t second = StartProgram();
  EXPECT_EQ(ExitWithin(second, 10000), 0);
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(home.Home() + "quorvelle.lock"));
  // The next start takes the lock over and stays.
  const pid_t third = StartProgram();
  EXPECT_EQ(ExitWithin(third, 2000), -1);
  kill(third, SIGTERM);
  ExitWithin(third, 5000);
  kill(third, SIGKILL);
  waitpid(third, nullptr, 0);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

TEST(SingleInstance, NamesDifferByFolder) {
  EXPECT_NE(qv::SingleInstance::ServerName("/home/a/Quorvelle/"),
            qv::SingleInstance::ServerName("/home/b/Quorvelle/"));
  EXPECT_EQ(qv::SingleInstance::ServerName("/home/a/Quorvelle/"),
            qv::SingleInstance::ServerName("/home/a/Quorvelle"));
}

} // namespace
