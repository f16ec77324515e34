#include "platform/SafeWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"

namespace qv {

namespace {

std::atomic<unsigned> gTempCounter{0};

int16_t Fail(int err, FileOp op) {
  return static_cast<int16_t>(-FileErrorFromErrno(err, op));
}

std::string BaseOfPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets from open(0666): 0666 less the process's umask.
mode_t DefaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

} // namespace

std::string FolderOfPath(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

int16_t SyncFolder(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Fail(errno, FileOp::OpenRead);
  int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && err != EINVAL && err != EROFS)
    return Fail(err, FileOp::Write);
  return 0;
}

int16_t CreateExclusive(PosixFile& file, const std::string& name) {
  file.Close();
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return errno == EEXIST ? errFileExists : Fail(errno, FileOp::Create);
  file = PosixFile::Adopt(fd);
  return 0;
}

SafeWriteFile::~SafeWriteFile() {
  Discard();
}

void SafeWriteFile::Discard() {
  file_.Close();
  if (!temp_.empty())
    ::unlink(temp_.c_str());
  temp_.clear();
}

int16_t SafeWriteFile::Begin(const std::string& target) {
  Discard();
  if (target.empty())
    return errFileNotFound;
  mode_t mode = DefaultMode();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return errAccessDenied;
    mode = st.st_mode & 07777;
  }
  const std::string folder = FolderOfPath(target);
  const std::string prefix = (folder == "." && target.find('/') == std::string::npos)
                                 ? std::string()
                                 : target.substr(0, target.find_last_of('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + "." + BaseOfPath(target) + "." + std::to_string(::getpid()) +
                             "." + std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return Fail(errno, FileOp::Create);
    }
    ::fchmod(fd, mode); // open's mode is cut by the umask; keep the replaced file's own
    file_ = PosixFile::Adopt(fd);
    temp_ = name;
    target_ = target;
    return 0;
  }
  return errAccessDenied;
}

int16_t SafeWriteFile::Commit() {
  if (temp_.empty() || !file_.IsOpen()) {
    Discard();
    return errBadHandle;
  }
  if (::fsync(file_.Descriptor()) != 0) {
    const int16_t rc = Fail(errno, FileOp::Write);
    Discard();
    return rc;
  }
  if (int16_t rc = file_.Close(); rc != 0) {
    Discard();
    return rc;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int16_t rc = Fail(errno, FileOp::Create);
    Discard();
    return rc;
  }
  temp_.clear();
  return SyncFolder(FolderOfPath(target_));
}

int16_t WriteFileSafely(const std::string& target, const void* data, size_t n) {
  SafeWriteFile out;
  if (int16_t rc = out.Begin(target); rc != 0)
    return rc;
  if (int16_t rc = out.File().WriteAll(data, n); rc != 0)
    return rc;
  return out.Commit();
}

} // namespace qv
