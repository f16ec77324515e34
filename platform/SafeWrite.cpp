#include "platform/SafeWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The target's name as the temporary name carries it: cut so that the dot, the process number,
// the counter and ".tmp" still fit into a name of 255 bytes.
constexpr size_t kTempBaseMax = 200;

// The file a write to name really replaces: a symbolic link that leads to a file stands for that
// file (writing through it used to change the file, not the link); any other name stands for
// itself.
std::string FileBehindLink(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr)
    return name; // a dangling link: nothing is lost when the link itself is replaced
  std::string resolved = real;
  std::free(real);
  return resolved;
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

int16_t SafeWriteFile::Begin(const std::string& name) {
  Discard();
  if (name.empty())
    return errFileNotFound;
  const std::string target = FileBehindLink(name);
  // A new file gets 0666 less the umask from open itself (asking for the umask would change it
  // for a moment under the other threads); a replaced file keeps its own mode.
  mode_t mode = 0666;
  bool keepMode = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return errAccessDenied;
    // A file its owner made read-only is not to be replaced, as an open for writing would refuse.
    if (::access(target.c_str(), W_OK) != 0)
      return errAccessDenied;
    mode = st.st_mode & 07777;
    keepMode = true;
  }
  const std::string folder = FolderOfPath(target);
  const std::string prefix = (folder == "." && target.find('/') == std::string::npos)
                                 ? std::string()
                                 : target.substr(0, target.find_last_of('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = prefix + "." + BaseOfPath(target).substr(0, kTempBaseMax) + "." +
                             std::to_string(::getpid()) + "." +
                             std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
    int fd;
    do {
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return Fail(errno, FileOp::Create);
    }
    if (keepMode)
      ::fchmod(fd, mode); // open's mode is cut by the umask; keep the replaced file's own
    file_ = PosixFile::Adopt(fd);
    temp_ = temp;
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
