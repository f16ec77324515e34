#include "platform/UucpLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/ErrorCodes.h"
#include "platform/PortErrno.h"

namespace qv {

namespace {

// The process id in a lock file: ASCII (the usual form) or a 4-byte binary number (old
// programs). 0 when the file says nothing usable.
long ReadLockPid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return 0;
  char buf[32] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
    int32_t bin;
    std::memcpy(&bin, buf, 4);
    return bin;
  }
  if (n <= 0)
    return 0;
  return std::strtol(buf, nullptr, 10);
}

bool ProcessRuns(long pid) {
  if (pid <= 0)
    return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The lock files this process holds. A file with our process id that is not among them was
// left by an earlier run that had the same id (a restarted container, a reused id).
std::mutex gHeldMu;
std::set<std::string>& HeldPaths() {
  static std::set<std::string> held;
  return held;
}

bool HeldByUs(const std::string& path) {
  std::lock_guard<std::mutex> g(gHeldMu);
  return HeldPaths().count(path) != 0;
}

bool HolderRuns(const std::string& path, long pid) {
  if (pid == ::getpid())
    return HeldByUs(path);
  return ProcessRuns(pid);
}

} // namespace

std::string UucpLockName(const std::string& device) {
  std::string rest = device;
  if (rest.rfind("/dev/", 0) == 0)
    rest = rest.substr(5);
  for (char& c : rest)
    if (c == '/')
      c = '_';
  return "LCK.." + rest;
}

int UucpLock::Acquire(const std::string& device, std::string& errorText, const std::string& dir) {
  Release();
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(dir.c_str(), W_OK) != 0)
    return 0;
  const std::string path = dir + "/" + UucpLockName(device);
  const pid_t me = ::getpid();
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(me));

  // Write the whole file under a temporary name, then link it into place: another program never
  // sees a lock file without its process id, and exactly one of two racing programs wins.
  const std::string temp = dir + "/LTMP." + std::to_string(me);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int err = errno;
      errorText = "cannot write a lock file in " + dir + ": " + std::strerror(err);
      return PortOpenErrorCode(err);
    }
    const bool written =
        ::write(fd, content, std::strlen(content)) == static_cast<ssize_t>(std::strlen(content));
    ::close(fd);
    if (!written) {
      ::unlink(temp.c_str());
      errorText = "cannot write the lock file " + temp;
      return errHardware;
    }
    const int rc = ::link(temp.c_str(), path.c_str());
    const int err = errno;
    ::unlink(temp.c_str());
    if (rc == 0) {
      path_ = path;
      std::lock_guard<std::mutex> g(gHeldMu);
      HeldPaths().insert(path_);
      return 0;
    }
    if (err != EEXIST) {
      errorText = "cannot create the lock file " + path + ": " + std::strerror(err);
      return PortOpenErrorCode(err);
    }
    const long holder = ReadLockPid(path);
    if (HolderRuns(path, holder)) {
      errorText = device + " is locked by process " + std::to_string(holder) + " (" + path + ")";
      return errHardware;
    }
    ::unlink(path.c_str()); // stale: its process is gone
  }
  errorText = "cannot take the lock file " + path;
  return errHardware;
}

void UucpLock::Release() {
  if (path_.empty())
    return;
  // Only our own lock is removed, even if someone replaced the file meanwhile.
  if (ReadLockPid(path_) == ::getpid())
    ::unlink(path_.c_str());
  {
    std::lock_guard<std::mutex> g(gHeldMu);
    HeldPaths().erase(path_);
  }
  path_.clear();
}

} // namespace qv
