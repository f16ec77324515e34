// The first start of the real program under a real X server with a window manager, driven by
// xdotool as a user would: the preferences open with their notice, once, and the notice takes
// the keys typed while it shows; Accept writes the port to QV.INI.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/AppHome.h"
#include "tests/viewer/XvfbServer.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program started on the X server, ended with SIGTERM when the object goes.
class XProgram {
 public:
  XProgram(const std::vector<std::string>& argv, const std::string& display,
           const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = extraEnv;
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("LSAN_OPTIONS=detect_leaks=0");
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      const std::string key = v.substr(0, v.find('=') + 1);
      bool replaced = false;
      for (const std::string& mine : env)
        replaced = replaced || mine.compare(0, key.size(), key) == 0;
      if (!replaced)
        env.push_back(v);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~XProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  XProgram(const XProgram&) = delete;
  XProgram& operator=(const XProgram&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

class FirstRun : public ::testing::Test {
 protected:
  // The ids of the windows whose title is exactly title.
  std::string Windows(const std::string& title) {
    const std::string out = home_.Dir().File("xdotool.out");
    x_.Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, out);
    return ReadAll(out);
  }
  bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }
  void Keys(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(x_.Run(argv), 0);
  }

  apptest::AppHome home_;
  viewtest::XvfbServer x_;
};

TEST_F(FirstRun, TheNoticeComesOnceBeforeThePreferencesTakeInputX11) {
  ASSERT_TRUE(x_.Running());
  std::filesystem::create_directories(home_.Home());
  XProgram wm({"openbox", "--sm-disable"}, x_.Display(), {});
  ASSERT_TRUE(wm.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XProgram program({std::string(QV_TOOLS_DIR) + "/../../app/quorvelle"}, x_.Display(),
                   {"QUORVELLE_HOME=" + home_.Home()});
  ASSERT_TRUE(program.Started());

  ASSERT_TRUE(WaitFor([&] { return !Windows("Information").empty(); }, 60))
      << "no first-run notice";
  EXPECT_FALSE(Windows("Preferences").empty()) << "the notice belongs to the open preferences";
  // Typed while the notice shows: the notice takes it, not the preferences behind.
  Keys({"type", "--delay", "20", "zz"});
  Keys({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] { return Windows("Information").empty(); }, 10));
  // The name field has the focus; Enter accepts.
  Keys({"type", "--delay", "20", "Ann"});
  Keys({"key", "Return"});
  const std::string ini = home_.Home() + "QV.INI";
  ASSERT_TRUE(WaitFor([&] { return ReadAll(ini).find("ComPort=0") != std::string::npos; }, 10))
      << ReadAll(ini);
  EXPECT_NE(ReadAll(ini).find("Name=Ann"), std::string::npos) << ReadAll(ini);
  EXPECT_EQ(ReadAll(ini).find("zz"), std::string::npos) << ReadAll(ini);
  EXPECT_TRUE(Windows("Preferences").empty());
  EXPECT_TRUE(Windows("Information").empty()) << "the notice comes once";
}

} // namespace
