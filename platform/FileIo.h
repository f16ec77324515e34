#pragma once
// POSIX file access for the cores. Every operation returns 0 on success or a negative code: the
// negated file error number of ErrorCodes.h that matches the failure (-2 file not found, -3 path
// not found, -5 access denied, -100 read beyond end of file, -101 disk full, ...). A read that
// delivers fewer bytes than asked for is -100; a write the disk cannot take in full is -101.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The kind of operation an errno value came from; the same errno means different things when
// opening, reading or writing.
enum class FileOp { OpenRead, Create, Read, Write, Seek, Close, Remove };

// The positive file error number for errno err raised by op.
int16_t FileErrorFromErrno(int err, FileOp op);

// What tells one state of a file from another: a file replaced (new inode), grown, cut or
// rewritten (size or modification time) no longer compares equal.
struct FileVersion {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const FileVersion&) const = default;
};

// An open file descriptor owned by this object; closed (errors ignored) on destruction.
class PosixFile {
 public:
  PosixFile() = default;
  ~PosixFile();
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  PosixFile(PosixFile&& other) noexcept;
  PosixFile& operator=(PosixFile&& other) noexcept;

  // Takes ownership of an open descriptor (from an exclusive create, say).
  static PosixFile Adopt(int fd) {
    PosixFile f;
    f.fd_ = fd;
    return f;
  }

  // Opens an existing file for reading. A folder cannot be opened (-5).
  int16_t OpenRead(const std::string& name);
  // Creates the file, or truncates an existing one, for writing. A file the user may already
  // have is written through platform/SafeWrite.h instead, so that a failure cannot destroy it.
  int16_t Create(const std::string& name);

  // Reads exactly n bytes; fewer (end of file) is -100.
  int16_t ReadExact(void* data, size_t n);
  // Reads up to n bytes, stopping early only at the end of the file; got is what was read.
  int16_t ReadUpTo(void* data, size_t n, size_t& got);
  // Writes all n bytes; a disk that takes fewer is -101.
  int16_t WriteAll(const void* data, size_t n);
  // Moves to an absolute position; a negative position is -156 (seek error).
  int16_t Seek(int64_t pos);
  // The current position.
  int16_t Tell(int64_t& pos) const;
  // The file's size.
  int16_t Size(int64_t& size) const;
  // True when the descriptor refers to a regular file (not a device, pipe or folder).
  bool IsRegular() const;
  // The file's identity, size and modification time.
  int16_t Version(FileVersion& version) const;
  // Closes the descriptor; a failing close is reported (and the descriptor is gone anyway).
  int16_t Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// Deletes a file. Only regular files and symbolic links are removed: a device, pipe or folder
// that happened to be named is left alone (-5).
int16_t RemoveFile(const std::string& name);

// True when both names exist and refer to the same file (same device and inode), whichever
// links or relative forms lead there.
bool SameExistingFile(const std::string& a, const std::string& b);

} // namespace qv
