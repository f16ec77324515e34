#pragma once
// UUCP lock files ("LCK..ttyS0" holding the owner's process id as ten ASCII digits and a line
// feed), the convention by which getty, other fax programs and terminal programs keep off a
// modem that someone uses. A lock whose process no longer runs is stale and taken over.
#include <string>

namespace qv {

// Lock file name of a device: the path below /dev with '/' turned into '_': /dev/ttyS0 gives
// LCK..ttyS0, /dev/pts/3 gives LCK..pts_3.
std::string UucpLockName(const std::string& device);

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock of device in dir. 0 when taken, and also when dir does not exist or is not
  // writable (then nobody can lock there and we take nothing); -2005 when a running process
  // holds it (errorText names it); another -2xxx code when the file cannot be written.
  int Acquire(const std::string& device, std::string& errorText,
              const std::string& dir = "/var/lock");
  // Removes the lock file when we hold it.
  void Release();
  bool Held() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

} // namespace qv
