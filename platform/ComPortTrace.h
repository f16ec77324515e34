#pragma once
// The serial trace (the last N bytes of the line with their direction) and the dispatch log (one
// line per trigger, handler call, write, line or baud change), kept in memory while switched on
// and written as readable text when dumped.
//
// Trace file:
//   Quorvelle serial trace: COM1 (/dev/ttyS0), 1234 bytes, oldest first
//   Tx 000000  41 54 0D                                         AT.
//   Rx 000003  0D 0A 4F 4B 0D 0A                                ..OK..
// One row holds up to 16 bytes of one direction; the number is the byte's position in the
// trace. Dispatch log file:
//   Quorvelle dispatch log: COM1 (/dev/ttyS0), 42 lines, oldest first
//        12.345  TRIGGER  data avail=6
//        12.345  CALL     msg=7E01 trigger=0
// with the time in seconds since the port opened.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qv {

class TraceRing {
 public:
  explicit TraceRing(size_t capacity);
  void Add(bool tx, const uint8_t* data, size_t n);
  size_t Size() const { return size_; }
  size_t Capacity() const { return data_.size(); }
  void Clear();
  // Text of the trace, oldest byte first.
  std::string Format(const std::string& title) const;

 private:
  std::vector<uint8_t> data_;
  std::vector<uint8_t> tx_; // 1 for sent bytes
  size_t head_ = 0;         // next slot to write
  size_t size_ = 0;
};

class DispatchLog {
 public:
  explicit DispatchLog(size_t maxLines);
  void Add(int64_t ms, const std::string& kind, const std::string& text);
  size_t Size() const { return lines_.size(); }
  void Clear() { lines_.clear(); }
  std::string Format(const std::string& title) const;

 private:
  size_t maxLines_;
  std::deque<std::string> lines_;
};

// Printable form of bytes for a log line: text as it is, others as <0D>, cut at maxBytes.
std::string LogPreview(const uint8_t* data, size_t n, size_t maxBytes = 40);

// Writes text as the whole new content of path (through platform/SafeWrite.h, so a failure
// leaves an earlier file as it was). 0 or the negative file code (-3 folder missing, -101 disk
// full, ...).
int WriteTextFile(const std::string& path, const std::string& text);

} // namespace qv
