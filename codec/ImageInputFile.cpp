#include "codec/ImageInputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ErrorCodes.h"

namespace qv {

int16_t ImageFileErrorCode(int err) {
  switch (err) {
  case ENOENT:
    return -ecFileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return -ecPathNotFound;
  case EMFILE:
  case ENFILE:
    return -ecTooManyFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
    return -ecAccessDenied;
  case EBADF:
    return -ecInvalidHandle;
  case ENOMEM:
    return -ecOutOfMemory;
  case EINVAL:
  case ESPIPE:
  case EOVERFLOW:
    return -ecSeekError;
  default:
    return -ecDeviceRead;
  }
}

int ImageInputFile::Open(const std::string& name) {
  Close();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return ImageFileErrorCode(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return ImageFileErrorCode(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -ecAccessDenied;
  }
  fd_ = fd;
  size_ = st.st_size;
  return 0;
}

void ImageInputFile::Close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

int ImageInputFile::Seek(int64_t position) {
  if (fd_ < 0)
    return -ecNotOpen;
  if (position < 0)
    return -ecSeekError;
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0)
    return ImageFileErrorCode(errno);
  return 0;
}

int ImageInputFile::Read(void* buffer, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0)
    return -ecNotOpen;
  while (got < n) {
    const ssize_t r = ::read(fd_, static_cast<uint8_t*>(buffer) + got, n - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return ImageFileErrorCode(errno);
    if (r == 0)
      break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int ImageInputFile::ReadExact(void* buffer, size_t n) {
  size_t got = 0;
  const int r = Read(buffer, n, got);
  if (r != 0)
    return r;
  return got == n ? 0 : -ecReadBeyondEof;
}

} // namespace qv

#include <cstring>

#include "codec/ImageGeometry.h"

namespace qv {

void ShiftRowRight(uint8_t* data, int32_t rowBytes, int32_t offset, int32_t rasterSize) {
  if (offset <= 0 || rowBytes < 0 || static_cast<int64_t>(offset) + rowBytes >= rasterSize)
    return;
  std::memmove(data + offset, data, static_cast<size_t>(rowBytes));
  std::memset(data, 0, static_cast<size_t>(offset));
}

} // namespace qv
