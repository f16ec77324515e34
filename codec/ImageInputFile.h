#pragma once
// The input file of the image readers: read-only, its size known from the open on, every failure
// a negated file result code (-2 file not found, -5 access denied, ...).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileIo.h"

namespace qv {

class ImageInputFile {
 public:
  // Opens an existing file for reading; 0 or a negated file result.
  int Open(const std::string& name);
  void Close() {
    file_.Close();
    size_ = 0;
  }
  bool IsOpen() const { return file_.IsOpen(); }
  int64_t Size() const { return size_; }
  // Moves the read position; 0 or a negated file result (a negative position is refused).
  int Seek(int64_t position) { return file_.Seek(position); }
  // Reads up to n bytes; got holds how many came (0 at the end of the file).
  int Read(void* buffer, size_t n, size_t& got) { return file_.ReadUpTo(buffer, n, got); }
  // Reads exactly n bytes; a file that ends first gives -100 (read beyond end of file).
  int ReadExact(void* buffer, size_t n) { return file_.ReadExact(buffer, n); }

 private:
  PosixFile file_;
  int64_t size_ = 0;
};

} // namespace qv
