#pragma once
// A CUPS scheduler of the test's own: its configuration, spool, cache, state, logs and socket in
// a folder of the test, one cups-pdf queue whose PDF files land in that folder too, stopped and
// removed with the object. Nothing of the machine's own scheduler is used or changed.
//
//   PrivateCupsd cups(dir.Path());
//   if (!cups.Missing().empty()) GTEST_SKIP() << cups.Missing();
//   ASSERT_TRUE(cups.Start()) << cups.Log();
//   ... print to cups.Queue(), find the file in cups.PdfFolder() ...
//
// cupsd runs as the test's user (root in CI) and drops to its "lp" user for the filters, so the
// folders are made readable for it. The cups-pdf backend is installed for root alone (mode 0700),
// which cupsd takes as "run me as root"; it reads its settings only from the system's
// configuration folder, as "cups-pdf-<instance>.conf" for the device "cups-pdf:/<instance>", so
// that one small file (named after the queue, removed again) is the only thing written outside
// the test's folder.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>

#include "tests/support/ProgramRunner.h"

extern char** environ;

namespace printertest {

class PrivateCupsd {
 public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  static constexpr const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
  static constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";
  static constexpr const char* kCupsPdfConfigFolder = "/etc/cups";

  explicit PrivateCupsd(const std::string& folder)
      : root_(folder + "/cups"), queue_("qvtest" + std::to_string(::getpid())) {}
  ~PrivateCupsd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    std::error_code ec;
    if (!instanceConfig_.empty())
      std::filesystem::remove(instanceConfig_, ec);
    ::unsetenv("CUPS_SERVER");
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Why this machine cannot run the scheduler; empty when it can.
  static std::string Missing() {
    if (::access(kCupsd, X_OK) != 0)
      return std::string("no CUPS scheduler (") + kCupsd + ") on this machine";
    return {};
  }

  const std::string& Queue() const { return queue_; }
  std::string PdfFolder() const { return root_ + "/pdf"; }
  std::string Socket() const { return root_ + "/cups.sock"; }
  // The scheduler's and the backend's logs, for a failure message.
  std::string Log() const {
    std::string all;
    for (const std::string& name : std::vector<std::string>{
             "/log/stdout", "/log/lpadmin", "/log/error_log", "/log/cups-pdf-" + queue_ + "_log"}) {
      std::ifstream in(root_ + name);
      all += std::string(name) + ":\n" +
             std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  // Writes the configuration, starts cupsd, waits for its socket and adds the queue; this
  // process's CUPS calls then go to it.
  bool Start() {
    namespace fs = std::filesystem;
    for (const char* sub : {"conf/ppd", "spool/tmp", "cache", "state", "log", "pdf", "cups-pdf"})
      fs::create_directories(root_ + "/" + sub);
    // lp, the filters' user, walks into the spool and reads the job's files.
    for (fs::path p = root_; p != p.parent_path() && p != fs::temp_directory_path();
         p = p.parent_path())
      fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(root_ + "/spool/tmp", fs::perms::all | fs::perms::sticky_bit);
    Write("conf/cupsd.conf", "Listen " + Socket() +
                                 "\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                                 "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                 "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                 "    Order deny,allow\n  </Limit>\n</Policy>\n");
    Write("conf/cups-files.conf",
          "ServerRoot " + root_ + "/conf\nRequestRoot " + root_ + "/spool\nTempDir " + root_ +
              "/spool/tmp\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nErrorLog " +
              root_ + "/log/error_log\nAccessLog " + root_ + "/log/access_log\nPageLog " + root_ +
              "/log/page_log\nSystemGroup root\n");
    instanceConfig_ = std::string(kCupsPdfConfigFolder) + "/cups-pdf-" + queue_ + ".conf";
    std::ofstream config(instanceConfig_);
    config << "Out " << PdfFolder() << "\nAnonDirName " << PdfFolder() << "\nSpool " << root_
           << "/cups-pdf\nLog " << root_ << "/log\nGrp root\n";
    config.close();
    if (!config)
      return false;

    const std::string out = root_ + "/log/stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string conf = root_ + "/conf/cupsd.conf";
    const std::string files = root_ + "/conf/cups-files.conf";
    const char* argv[] = {kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    const int rc = posix_spawn(&pid_, kCupsd, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    if (!WaitForSocket())
      return false;
    ::setenv("CUPS_SERVER", Socket().c_str(), 1);
    cupsSetServer(Socket().c_str());
    return qvtest::RunProgram(
               {"lpadmin", "-p", queue_, "-E", "-v", "cups-pdf:/" + queue_, "-P", kPpd}, "",
               root_ + "/log/lpadmin", root_ + "/log/lpadmin") == 0;
  }

  // The job's state as the scheduler gives it; 0 when it has no such job.
  ipp_jstate_t JobState(int id) const {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = static_cast<ipp_jstate_t>(0);
    for (int i = 0; i < n; ++i)
      if (jobs[i].id == id)
        state = jobs[i].state;
    cupsFreeJobs(n, jobs);
    return state;
  }

 private:
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ + "/" + name) << text;
  }

  bool WaitForSocket() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return false; // it refused its configuration: the log says why
      }
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      Socket().copy(addr.sun_path, sizeof addr.sun_path - 1);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (up)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string root_;
  std::string queue_;
  std::string instanceConfig_;
  pid_t pid_ = -1;
};

} // namespace printertest
