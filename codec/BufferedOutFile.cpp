/*
 * Gathers small writes in memory and passes them on to a temporary file in blocks. A record is
 * created first, then written and repositioned at will, and closed last, which is what puts the
 * output in place. The logical position is the file's own position plus the buffered count, so
 * each path that empties the buffer has to update both.
 */
#include "codec/BufferedOutFile.h"

#include <cstring>

#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

namespace {

// Reports a failure after closing and removing the file.
int FailOut(OutFilePtr& file, int rc) {
  AbandonOutFile(file);
  return rc;
}

int WriteStraight(OutFilePtr& file, const uint8_t* data, size_t n) {
  if (const int rc = file->File.File().WriteAll(data, n); rc != 0)
    return FailOut(file, rc);
  file->FilePos += static_cast<int64_t>(n);
  return 0;
}

} // namespace

int CreateOutFile(OutFilePtr& file, const std::string& name) {
  file.reset();
  OutFilePtr made = TryMakeUnique<TBufferedOutFile>();
  if (!made || !(made->Buffer = TryMakeBuffer(kOutFileBufferSize)))
    return errOutOfMemory;
  if (const int rc = made->File.Begin(name); rc != 0)
    return rc;
  file = std::move(made);
  return 0;
}

int WriteOutFile(OutFilePtr& file, const void* data, size_t n) {
  if (!file)
    return -ecNotOpenOutput;
  if (n == 0)
    return 0;
  auto* p = static_cast<const uint8_t*>(data);
  auto& count = file->BufferCount;
  // The comparison is strict, so a buffer that would become exactly full is written out at once
  // and the count stays below 4096 between calls.
  if (static_cast<size_t>(count) + n < kOutFileBufferSize) {
    std::memcpy(file->Buffer.get() + count, p, n);
    count += static_cast<int32_t>(n);
    return 0;
  }
  // With 4000 bytes buffered and 5000 arriving, 96 fill the block, 4096 of the remaining 4904 go
  // straight to the file, and 808 start the new buffer.
  if (count > 0) {
    const size_t fill = kOutFileBufferSize - static_cast<size_t>(count);
    std::memcpy(file->Buffer.get() + count, p, fill);
    p += fill;
    n -= fill;
    count = 0;
    // The count is a reference into the record, which a failed write frees, so it is reset
    // beforehand and not touched after an error.
    if (const int rc = WriteStraight(file, file->Buffer.get(), kOutFileBufferSize); rc != 0)
      return rc;
  }
  const size_t whole = n - n % kOutFileBufferSize;
  if (whole > 0) {
    if (const int rc = WriteStraight(file, p, whole); rc != 0)
      return rc;
    p += whole;
    n -= whole;
  }
  std::memcpy(file->Buffer.get(), p, n);
  count = static_cast<int32_t>(n);
  return 0;
}

int FlushOutFile(OutFilePtr& file) {
  if (!file)
    return -ecNotOpenOutput;
  if (file->BufferCount == 0)
    return 0;
  const size_t n = static_cast<size_t>(file->BufferCount);
  file->BufferCount = 0;
  return WriteStraight(file, file->Buffer.get(), n);
}

int SeekOutFile(OutFilePtr& file, int64_t pos) {
  // Buffered bytes belong at the old position and must reach the file before it moves.
  if (const int rc = FlushOutFile(file); rc != 0)
    return rc;
  if (const int rc = file->File.File().Seek(pos); rc != 0)
    return FailOut(file, rc);
  file->FilePos = pos;
  return 0;
}

int64_t OutFilePosition(const TBufferedOutFile& file) {
  return file.FilePos + file.BufferCount;
}

int CloseOutFile(OutFilePtr& file) {
  if (const int rc = FlushOutFile(file); rc != 0)
    return rc;
  if (const int rc = file->File.Commit(); rc != 0)
    return FailOut(file, rc);
  file.reset();
  return 0;
}

void AbandonOutFile(OutFilePtr& file) noexcept {
  if (!file)
    return;
  file->File.Discard();
  file.reset();
}

} // namespace qv
