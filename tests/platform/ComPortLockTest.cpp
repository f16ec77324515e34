#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ErrorCodes.h"
#include "platform/UucpLock.h"

namespace {

using qv::UucpLock;

class LockDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qv-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Content(const std::string& name) {
    std::ifstream f(dir / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST(UucpLockName, FollowsTheDevicePathBelowDev) {
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/ttyUSB1", "LCK..ttyUSB1"},
      {"/dev/pts/3", "LCK..pts_3"},
      {"/tmp/modem", "LCK.._tmp_modem"},
  };
  for (const auto& [device, name] : cases)
    EXPECT_EQ(qv::UucpLockName(device), name) << device;
}

TEST_F(LockDir, HoldsOurProcessIdInTheUsualForm) {
  UucpLock lock;
  std::string text;
  ASSERT_EQ(lock.Acquire("/dev/ttyS0", text, dir.string()), 0) << text;
  EXPECT_TRUE(lock.Held());
  char want[16];
  std::snprintf(want, sizeof want, "%10d\n", static_cast<int>(::getpid()));
  EXPECT_EQ(Content("LCK..ttyS0"), want);
  lock.Release();
  EXPECT_FALSE(std::filesystem::exists(dir / "LCK..ttyS0"));
  // No temporary file is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(LockDir, ALiveHolderMakesThePortBusy) {
  UucpLock first, second;
  std::string text;
  ASSERT_EQ(first.Acquire("/dev/ttyS1", text, dir.string()), 0);
  EXPECT_EQ(second.Acquire("/dev/ttyS1", text, dir.string()), qv::errHardware);
  EXPECT_NE(text.find(std::to_string(::getpid())), std::string::npos) << text;
  EXPECT_FALSE(second.Held());
  second.Release(); // must not remove the other's lock
  EXPECT_TRUE(std::filesystem::exists(dir / "LCK..ttyS1"));
  // Another program's lock (ASCII pid of a running process: our parent here).
  std::ofstream(dir / "LCK..ttyS2") << "     " << ::getppid() << "\n";
  EXPECT_EQ(second.Acquire("/dev/ttyS2", text, dir.string()), qv::errHardware);
}

TEST_F(LockDir, AStaleLockIsTakenOver) {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status;
  ::waitpid(child, &status, 0); // its pid now names no process
  std::ofstream(dir / "LCK..ttyS3") << "      " << child << "\n";
  UucpLock lock;
  std::string text;
  ASSERT_EQ(lock.Acquire("/dev/ttyS3", text, dir.string()), 0) << text;
  EXPECT_NE(Content("LCK..ttyS3").find(std::to_string(::getpid())), std::string::npos);
  // An empty or unreadable lock says nothing about a holder either.
  lock.Release();
  std::ofstream(dir / "LCK..ttyS4") << "";
  EXPECT_EQ(lock.Acquire("/dev/ttyS4", text, dir.string()), 0);
}

// A lock an earlier run left behind under the process id we happen to have now is stale too:
// only a lock this process took itself means the port is ours already.
TEST_F(LockDir, OurOwnProcessIdLeftByAnEarlierRunIsStale) {
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  std::ofstream(dir / "LCK..ttyS5") << content;
  UucpLock lock;
  std::string text;
  EXPECT_EQ(lock.Acquire("/dev/ttyS5", text, dir.string()), 0) << text;
  EXPECT_TRUE(lock.Held());
  UucpLock second;
  EXPECT_EQ(second.Acquire("/dev/ttyS5", text, dir.string()), qv::errHardware);
  lock.Release();
  EXPECT_FALSE(std::filesystem::exists(dir / "LCK..ttyS5"));
}

TEST_F(LockDir, NoLockWithoutAWritableFolder) {
  UucpLock lock;
  std::string text;
  EXPECT_EQ(lock.Acquire("/dev/ttyS0", text, (dir / "missing").string()), 0);
  EXPECT_FALSE(lock.Held());
}

} // namespace
