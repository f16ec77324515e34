#pragma once
// The input file of the image readers: read-only, with the failures of open, read and seek
// turned into the negated file result codes the converter reports.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Negated file result for an errno value (-2 file not found, -5 access denied, ...).
int16_t ImageFileErrorCode(int err);

class ImageInputFile {
 public:
  ImageInputFile() = default;
  ~ImageInputFile() { Close(); }
  ImageInputFile(const ImageInputFile&) = delete;
  ImageInputFile& operator=(const ImageInputFile&) = delete;

  // Opens an existing regular file for reading; 0 or a negated file result.
  int Open(const std::string& name);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int64_t Size() const { return size_; }
  // Moves the read position; 0 or a negated file result (a negative position is refused).
  int Seek(int64_t position);
  // Reads up to n bytes; got holds how many came (0 at the end of the file). 0 or a negated
  // file result.
  int Read(void* buffer, size_t n, size_t& got);
  // Reads exactly n bytes; a file that ends first gives -100 (read beyond end of file).
  int ReadExact(void* buffer, size_t n);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

} // namespace qv
