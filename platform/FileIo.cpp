/*
 * Turns POSIX file calls into results of 0 or a negated file error number, so callers need not
 * look at errno. OpenRead and Create store a descriptor in fd_, the reading, writing and seeking
 * methods work on it, and Close, a move or the destructor gives it up. An errno value becomes an
 * error number through Fail and FileErrorFromErrno, which also weigh the kind of operation.
 * RemoveFile and SameExistingFile work on names alone and need no open file.
 */
#include "platform/FileIo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/ErrorCodes.h"

namespace qv {

// Works in two stages: the first switch handles errno values with a meaning of their own, and what
// is left falls to a default chosen by op. EIO, for example, is not listed, so it gives
// ecDeviceRead for a read but ecAccessDenied for an open.
int16_t FileErrorFromErrno(int err, FileOp op) {
  switch (err) {
  case ENOENT:
    // Creating a file fails this way only when its folder is missing.
    return (op == FileOp::Create) ? ecPathNotFound : ecFileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return ecPathNotFound;
  case EMFILE:
  case ENFILE:
    return ecTooManyFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
  case ETXTBSY:
  case EBUSY:
  case EEXIST:
  case EROFS:
    return ecAccessDenied;
  case EBADF:
    return ecInvalidHandle;
  case ENOMEM:
    return ecOutOfMemory;
  case ENOSPC:
  case EFBIG:
#ifdef EDQUOT
  case EDQUOT:
#endif
    return ecDiskFull;
  case ESPIPE:
  // Only a seek gives these two a meaning here; for other operations they go on to the defaults
  // below.
  case EINVAL:
    if (op == FileOp::Seek)
      return ecSeekError;
    break;
  default:
    break;
  }
  switch (op) {
  case FileOp::Read:
    return ecDeviceRead;
  case FileOp::Write:
  case FileOp::Close:
    return ecDeviceWrite;
  case FileOp::Seek:
    return ecSeekError;
  default:
    return ecAccessDenied;
  }
}

namespace {

// Takes errno as an argument so that it is read right after the failing call, before another call
// can change it.
int16_t Fail(int err, FileOp op) {
  return static_cast<int16_t>(-FileErrorFromErrno(err, op));
}

} // namespace

PosixFile::~PosixFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

PosixFile::PosixFile(PosixFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number as if it
  // were still open.
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int16_t PosixFile::OpenRead(const std::string& name) {
  // A file still open is closed first and the result of that close is dropped. If the open then
  // fails, the object stays closed.
  if (fd_ >= 0)
    Close();
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Fail(errno, FileOp::OpenRead);
  // Opening a folder read-only succeeds on POSIX, so the folder has to be recognised and refused
  // afterwards.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -ecAccessDenied;
  }
  fd_ = fd;
  return 0;
}

int16_t PosixFile::Create(const std::string& name) {
  if (fd_ >= 0)
    Close();
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Fail(errno, FileOp::Create);
  fd_ = fd;
  return 0;
}

// Loops because read may deliver less than asked before the end, from a pipe for instance. After
// an error, got still counts the bytes that arrived before it.
int16_t PosixFile::ReadUpTo(void* data, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0)
    return -ecNotOpenInput;
  auto* p = static_cast<uint8_t*>(data);
  while (got < n) {
    const ssize_t r = ::read(fd_, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return Fail(errno, FileOp::Read);
    }
    if (r == 0)
      break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int16_t PosixFile::ReadExact(void* data, size_t n) {
  size_t got = 0;
  const int16_t rc = ReadUpTo(data, n, got);
  if (rc != 0)
    return rc;
  // With 10 bytes left and n = 16, got is 10 and the result is -100; those 10 bytes are already in
  // data and the position has moved.
  return (got == n) ? 0 : static_cast<int16_t>(-ecReadBeyondEof);
}

int16_t PosixFile::WriteAll(const void* data, size_t n) {
  if (fd_ < 0)
    return -ecNotOpenOutput;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return Fail(errno, FileOp::Write);
    }
    // Zero progress ends the loop as a full disk; otherwise it would repeat forever.
    if (w == 0)
      return -ecDiskFull;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int16_t PosixFile::Seek(int64_t pos) {
  if (fd_ < 0)
    return -ecNotOpen;
  if (pos < 0)
    return -ecSeekError;
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0)
    return Fail(errno, FileOp::Seek);
  return 0;
}

int16_t PosixFile::Tell(int64_t& pos) const {
  if (fd_ < 0)
    return -ecNotOpen;
  // Moving by 0 from the current position reports the position without changing it.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0)
    return Fail(errno, FileOp::Seek);
  pos = at;
  return 0;
}

int16_t PosixFile::Size(int64_t& size) const {
  if (fd_ < 0)
    return -ecNotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return Fail(errno, FileOp::Read);
  size = st.st_size;
  return 0;
}

int16_t PosixFile::Version(FileVersion& version) const {
  if (fd_ < 0)
    return -ecNotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0)
    return Fail(errno, FileOp::Read);
  version.Device = static_cast<uint64_t>(st.st_dev);
  version.Inode = static_cast<uint64_t>(st.st_ino);
  version.Size = st.st_size;
  // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
  version.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

bool PosixFile::IsRegular() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

int16_t PosixFile::Close() {
  if (fd_ < 0)
    return 0;
  // fd_ is cleared before closing, so the destructor cannot close the same number again.
  const int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error; retrying could close another.
  if (::close(fd) != 0 && errno != EINTR)
    return Fail(errno, FileOp::Close);
  return 0;
}

int16_t RemoveFile(const std::string& name) {
  struct stat st {};
  // lstat looks at a link itself, so a link whose target is missing can still be removed.
  if (::lstat(name.c_str(), &st) != 0)
    return Fail(errno, FileOp::Remove);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return -ecAccessDenied;
  if (::unlink(name.c_str()) != 0)
    return Fail(errno, FileOp::Remove);
  return 0;
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty())
    return false;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace qv
