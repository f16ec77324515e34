#pragma once
// The real program as a user meets it: a desktop of its own for one test (an Xvfb server on a
// display it picks itself, the openbox window manager, a private session bus with the AT-SPI
// accessibility bus), the program started on it as scripts/run starts it (from this build), keys
// and clicks sent by xdotool, and the windows read back through AT-SPI as a screen reader reads
// them (python3-pyatspi, atspi_tree.py beside this file).
//
//   apptest::AppHome home;                        // the program folder ($QUORVELLE_HOME)
//   apptest::X11Desktop desk;
//   ASSERT_TRUE(desk.Ready()) << desk.Why();
//   pid_t pid = desk.StartProgram();              // quorvelle, no arguments
//   QJsonObject app = desk.WaitFor([](const QJsonObject& a) {   // polls the accessible tree
//     return !apptest::Find(a, "push button", "Send").isEmpty(); });
//   desk.Click(apptest::Find(app, "push button", "Exit"));       // xdotool: move and click
//   desk.Xdotool({"key", "ctrl+s"});
//   int rc = desk.WaitExit(pid, 5000);             // exit status, -1 still running or killed
//
// Every object is its own: the display, the buses and $XDG_RUNTIME_DIR are private to it, so such
// tests run in parallel under ctest -j. Every process it started (the program included) is ended
// when it goes; each runs in a process group of its own and dies with the test process.
// Tests that use it are named *X11* (label x11).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace apptest {

#ifndef QV_PROGRAM
#define QV_PROGRAM ""
#endif

// The first accessible (depth first) of that role whose name is name ("" for any name).
inline QJsonObject Find(const QJsonObject& node, const QString& role, const QString& name = {}) {
  if (node.value("role").toString() == role && (name.isEmpty() || node.value("name") == name))
    return node;
  for (const auto& child : node.value("children").toArray()) {
    QJsonObject hit = Find(child.toObject(), role, name);
    if (!hit.isEmpty())
      return hit;
  }
  return {};
}

inline bool HasState(const QJsonObject& node, const QString& state) {
  return node.value("states").toArray().contains(state);
}

// A table's cells under one header: the column's texts, top to bottom.
inline std::vector<std::string> ColumnTexts(const QJsonObject& table, const QString& header) {
  std::vector<std::string> out;
  const QJsonArray columns = table.value("columns").toArray();
  const int c = static_cast<int>(columns.toVariantList().indexOf(header));
  if (c < 0)
    return out;
  for (const auto& row : table.value("rows").toArray())
    out.push_back(row.toArray().at(c).toString().toStdString());
  return out;
}

class X11Desktop {
 public:
  X11Desktop() { Begin(); }
  ~X11Desktop() {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it)
      End(*it);
  }
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool Ready() const { return why_.empty(); }
  const std::string& Why() const { return why_; }
  const std::string& Display() const { return display_; }

  // Starts a program on this desktop with the desktop's environment (and extra "NAME=value"
  // entries); its output goes to a log file in the desktop's folder. The pid, or -1.
  pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
              const std::string& log = "") {
    std::vector<std::string> env = Environment();
    for (const auto& e : extra)
      Put(env, e);
    const std::string out = log.empty() ? dir_.Path() + "/" + Base(argv[0]) + ".log" : log;
    const pid_t pid = Spawn(argv, env, out, -1);
    if (pid > 0)
      started_.push_back(pid);
    return pid;
  }

  // The program as scripts/run starts it: the build's quorvelle, reading $QUORVELLE_HOME.
  pid_t StartProgram(const std::vector<std::string>& args = {},
                     const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {QV_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return Start(argv, extra, dir_.Path() + "/quorvelle." + std::to_string(++programs_) + ".log");
  }
  // What the n-th started program wrote (1 for the first).
  std::string ProgramLog(int n = 1) const {
    return ReadFile(dir_.Path() + "/quorvelle." + std::to_string(n) + ".log");
  }

  // The exit status of a started process, waiting up to ms; -1 while it runs or when killed.
  int WaitExit(pid_t pid, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        Forget(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (r < 0 || std::chrono::steady_clock::now() > end)
        return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool Running(pid_t pid) const { return kill(pid, 0) == 0 && !Reaped(pid); }

  // Runs xdotool with arguments on this display; its exit status, and what it printed.
  int Xdotool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv, out);
  }

  // A click in the middle of an accessible's extents.
  bool Click(const QJsonObject& node, int button = 1) {
    if (node.isEmpty() || node.value("w").toInt() <= 0)
      return false;
    const int x = node.value("x").toInt() + node.value("w").toInt() / 2;
    const int y = node.value("y").toInt() + node.value("h").toInt() / 2;
    return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                    std::to_string(button)}) == 0;
  }

  // The accessible tree of the application named appName, waiting up to seconds for it to
  // appear; empty when it does not.
  QJsonObject AccessibleTree(const std::string& appName = "Quorvelle", double seconds = 20) {
    std::string out;
    if (RunToEnd(
            {"/usr/bin/python3", SupportDir() + "atspi_tree.py", appName, std::to_string(seconds)},
            &out) != 0)
      return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  }

  // Reads the tree again until pred holds (or ms passed); the last tree read.
  QJsonObject WaitFor(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000,
                      const std::string& appName = "Quorvelle") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QJsonObject tree;
    do {
      tree = AccessibleTree(appName, ms / 1000.0);
      if (!tree.isEmpty() && pred(tree))
        return tree;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return tree;
  }

  // The environment every process on this desktop gets.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      env.emplace_back(*e);
    Put(env, "DISPLAY=" + display_);
    Put(env, "DBUS_SESSION_BUS_ADDRESS=" + bus_);
    Put(env, "XDG_RUNTIME_DIR=" + runtime_);
    Put(env, "QT_QPA_PLATFORM=xcb");
    Put(env, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    Put(env, "NO_AT_BRIDGE=0");
    // Qt and the X libraries keep caches for the whole run; leaks are checked in the unit tests.
    Put(env, "ASAN_OPTIONS=detect_leaks=0");
    return env;
  }

  const qvtest::TempDir& Dir() const { return dir_; }

 private:
  void Begin() {
    runtime_ = dir_.Path() + "/runtime";
    if (::mkdir(runtime_.c_str(), 0700) != 0) {
      why_ = "no runtime folder";
      return;
    }
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    if (::pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    const pid_t x = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                           "1280x1024x24", "-nolisten", "tcp"},
                          Base(), dir_.Path() + "/Xvfb.log", fds[1]);
    ::close(fds[1]);
    if (x > 0)
      started_.push_back(x);
    const std::string number = ReadLine(fds[0], 10000);
    ::close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start: " + ReadFile(dir_.Path() + "/Xvfb.log");
      return;
    }
    display_ = ":" + number;
    // A private session bus; its address comes on the pipe.
    if (::pipe(fds) != 0) {
      why_ = "no pipe";
      return;
    }
    const pid_t bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--print-address=" + std::to_string(fds[1])},
                            Base(), dir_.Path() + "/dbus.log", fds[1]);
    ::close(fds[1]);
    if (bus > 0)
      started_.push_back(bus);
    bus_ = ReadLine(fds[0], 10000);
    ::close(fds[0]);
    if (bus_.empty()) {
      why_ = "no session bus: " + ReadFile(dir_.Path() + "/dbus.log");
      return;
    }
    // The server takes clients once it answers; a server that died says why in its log.
    if (!Poll([this] { return Xdotool({"getdisplaygeometry"}) == 0; }, 10000)) {
      why_ = "Xvfb on " + display_ + " does not answer: " + ReadFile(dir_.Path() + "/Xvfb.log");
      return;
    }
    // The accessibility bus, started now so that the program finds it at once.
    Start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, {},
          dir_.Path() + "/at-spi.log");
    // The window manager, tried again when it could not take over the screen in time.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const pid_t wm = Start({"openbox", "--sm-disable"}, {}, dir_.Path() + "/openbox.log");
      if (Poll([this] { return Xdotool({"get_desktop"}) == 0; }, 10000)) {
        why_.clear();
        return;
      }
      why_ = "openbox did not start: " + ReadFile(dir_.Path() + "/openbox.log");
      End(wm);
      Forget(wm);
    }
  }

  // Calls ready until it holds or ms passed.
  static bool Poll(const std::function<bool()>& ready, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::vector<std::string> Base() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      env.emplace_back(*e);
    Put(env, "XDG_RUNTIME_DIR=" + runtime_);
    return env;
  }

  static void Put(std::vector<std::string>& env, const std::string& entry) {
    const std::string key = entry.substr(0, entry.find('=') + 1);
    for (auto& e : env)
      if (e.compare(0, key.size(), key) == 0) {
        e = entry;
        return;
      }
    env.push_back(entry);
  }

  static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  static std::string SupportDir() {
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/') + 1);
  }

  static std::string ReadFile(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
      return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
      out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

  // One line from a pipe (without its end), waiting up to ms.
  static std::string ReadLine(int fd, int ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < end) {
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n == 1) {
        if (c == '\n')
          return line;
        line += c;
      } else if (n == 0) {
        return line;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return {};
  }

  // fork and exec with a given environment, in a process group of its own, killed when the
  // test process dies. keepFd stays open in the child (the pipe a server reports on).
  static pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& out, int keepFd) {
    std::vector<char*> args, envp;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent)
        ::_exit(127);
      ::dup2(nullFd, 0);
      if (outFd >= 0) {
        ::dup2(outFd, 1);
        ::dup2(outFd, 2);
      }
      if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    if (outFd >= 0)
      ::close(outFd);
    if (nullFd >= 0)
      ::close(nullFd);
    return pid;
  }

  int RunToEnd(const std::vector<std::string>& argv, std::string* out) {
    const std::string file = dir_.Path() + "/run." + std::to_string(++runs_) + ".out";
    const pid_t pid = Spawn(argv, Environment(), file, -1);
    if (pid < 0)
      return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out != nullptr)
      *out = ReadFile(file);
    ::unlink(file.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void End(pid_t pid) {
    if (Reaped(pid))
      return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ::kill(-pid, SIGKILL); // whatever it started itself
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  void Forget(pid_t pid) { reaped_.push_back(pid); }
  bool Reaped(pid_t pid) const {
    for (pid_t p : reaped_)
      if (p == pid)
        return true;
    return false;
  }

  qvtest::TempDir dir_;
  std::string runtime_;
  std::string display_;
  std::string bus_;
  std::string why_;
  std::vector<pid_t> started_;
  std::vector<pid_t> reaped_;
  int runs_ = 0;
  int programs_ = 0;
};

} // namespace apptest
