/*
 * Takes and drops flock locks on files kept beside a table: the name functions give the path,
 * Acquire opens it and keeps the descriptor in fd_, and closing that descriptor gives up the lock.
 */
#include "xbase/TableLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/FileIo.h"
#include "xbase/XbaseErrors.h"

namespace qv {

std::string LockFileFor(const std::string& tablePath) {
  return tablePath + ".lck";
}
std::string WriteLockFileFor(const std::string& tablePath) {
  return tablePath + ".wlk";
}

int16_t TableLock::Acquire(const std::string& lockFile, Mode mode) {
  // A lock already held is dropped first, so a failed Acquire leaves nothing held.
  Release();
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return static_cast<int16_t>(-FileErrorFromErrno(errno, FileOp::Create));
  const int op = mode == Mode::kShared      ? LOCK_SH | LOCK_NB
                 : mode == Mode::kExclusive ? LOCK_EX | LOCK_NB
                                            : LOCK_EX;
  int rc = 0;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? errTableInUse
                              : static_cast<int16_t>(-FileErrorFromErrno(err, FileOp::OpenRead));
  }
  fd_ = fd;
  return 0;
}

void TableLock::Release() {
  if (fd_ >= 0) {
    ::close(fd_); // closing drops the flock
    fd_ = -1;
  }
}

} // namespace qv
