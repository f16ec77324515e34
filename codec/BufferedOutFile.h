#pragma once
// The output file of the APF writer: writes go through a 4096-byte buffer so that the many small
// line records reach the disk in blocks. The bytes go to a temporary file beside the output
// (platform/SafeWrite.h) that becomes the output only at the close, so a file of that name that
// was there before stays untouched until the new one is complete. Every failure of a write,
// seek, flush or close removes the temporary file and frees the record (the caller's pointer
// becomes empty), so a caller makes no further call on it and a failed output leaves neither a
// partial file nor a damaged old one behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SafeWrite.h"

namespace qv {

constexpr size_t kOutFileBufferSize = 4096;

struct TBufferedOutFile {
  int32_t BufferCount = 0;
  std::unique_ptr<uint8_t[]> Buffer;
  SafeWriteFile File;  // the temporary file, renamed to the output name at the close
  int64_t FilePos = 0; // where the file itself stands (the buffer not counted)
};

using OutFilePtr = std::unique_ptr<TBufferedOutFile>;

// Starts the file for writing (an existing one is not touched yet). -8 when memory runs out,
// else the negated file error.
int CreateOutFile(OutFilePtr& file, const std::string& name);
int WriteOutFile(OutFilePtr& file, const void* data, size_t n);
int FlushOutFile(OutFilePtr& file);
int SeekOutFile(OutFilePtr& file, int64_t pos);
// The file position plus the buffered bytes.
int64_t OutFilePosition(const TBufferedOutFile& file);
// Flushes, closes and puts the file in place of the output; a failing flush or close removes it
// and the output is as it was.
int CloseOutFile(OutFilePtr& file);
// Closes and removes the file, ignoring errors; the output is as it was. Does nothing for an
// empty pointer.
void AbandonOutFile(OutFilePtr& file) noexcept;

} // namespace qv
