#pragma once
// The output file of the APF writer: writes go through a 4096-byte buffer so that the many small
// line records reach the disk in blocks. Every failure of a write, seek, flush or close closes the
// file, deletes it and frees the record (the caller's pointer becomes empty), so a caller makes no
// further call on it and a failed output never leaves a partial file behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileIo.h"

namespace qv {

constexpr size_t kOutFileBufferSize = 4096;

struct TBufferedOutFile {
  int32_t BufferCount = 0;
  std::unique_ptr<uint8_t[]> Buffer;
  PosixFile File;
  std::string Name;
  int64_t FilePos = 0; // where the file itself stands (the buffer not counted)
};

using OutFilePtr = std::unique_ptr<TBufferedOutFile>;

// Creates or truncates the file for writing. -8 when memory runs out, else the negated file error.
int CreateOutFile(OutFilePtr& file, const std::string& name);
int WriteOutFile(OutFilePtr& file, const void* data, size_t n);
int FlushOutFile(OutFilePtr& file);
int SeekOutFile(OutFilePtr& file, int64_t pos);
// The file position plus the buffered bytes.
int64_t OutFilePosition(const TBufferedOutFile& file);
// Flushes and closes; a failing flush or close deletes the file.
int CloseOutFile(OutFilePtr& file);
// Closes and deletes the file, ignoring errors. Does nothing for an empty pointer.
void AbandonOutFile(OutFilePtr& file) noexcept;

} // namespace qv
