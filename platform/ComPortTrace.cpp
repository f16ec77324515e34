/*
 * Holds the latest serial bytes and log lines in bounded stores and turns them into text on
 * request. Both stores drop their oldest content once full, and formatting leaves them unchanged,
 * so a dump can be repeated. Neither class takes a lock, so threads sharing one must be serialised
 * by its owner.
 */
#include "platform/ComPortTrace.h"

#include <cstdio>

#include "platform/SafeWrite.h"

namespace qv {

// A capacity of 0 becomes 1, because Add and Format take remainders by the size. data_ must stay
// declared before tx_, whose length comes from it.
TraceRing::TraceRing(size_t capacity) : data_(capacity ? capacity : 1), tx_(data_.size()) {}

void TraceRing::Add(bool tx, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    data_[head_] = data[i];
    tx_[head_] = tx ? 1 : 0;
    head_ = (head_ + 1) % data_.size();
    if (size_ < data_.size())
      ++size_;
  }
}

void TraceRing::Clear() {
  head_ = 0;
  size_ = 0;
}

std::string TraceRing::Format(const std::string& title) const {
  std::string out = title + ", " + std::to_string(size_) + " bytes, oldest first\n";
  const size_t cap = data_.size();
  // Slot 0 until the ring is full, then head_. With 4 slots and 6 bytes added, head_ is 2 and
  // size_ is 4, so first is (2 + 4 - 4) % 4 = 2.
  const size_t first = (head_ + cap - size_) % cap;
  size_t i = 0;
  while (i < size_) {
    const bool tx = tx_[(first + i) % cap] != 0;
    size_t n = 0;
    // Byte i always matches its own direction, so n is at least 1 and the outer loop advances.
    while (n < 16 && i + n < size_ && (tx_[(first + i + n) % cap] != 0) == tx)
      ++n;
    char head[32];
    std::snprintf(head, sizeof head, "%s %06zu ", tx ? "Tx" : "Rx", i);
    std::string hex, text;
    for (size_t k = 0; k < n; ++k) {
      const uint8_t b = data_[(first + i + k) % cap];
      char h[4];
      std::snprintf(h, sizeof h, " %02X", b);
      hex += h;
      text += (b >= 32 && b < 127) ? static_cast<char>(b) : '.';
    }
    hex.resize(16 * 3, ' ');
    out += head;
    out += hex;
    out += "  ";
    out += text;
    out += '\n';
    i += n;
  }
  return out;
}

DispatchLog::DispatchLog(size_t maxLines) : maxLines_(maxLines ? maxLines : 1) {}

void DispatchLog::Add(int64_t ms, const std::string& kind, const std::string& text) {
  char head[48];
  std::snprintf(head, sizeof head, "%9lld.%03lld  %-8s ", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000), kind.c_str());
  lines_.push_back(head + text);
  while (lines_.size() > maxLines_)
    lines_.pop_front();
}

std::string DispatchLog::Format(const std::string& title) const {
  std::string out = title + ", " + std::to_string(lines_.size()) + " lines, oldest first\n";
  for (const auto& l : lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

std::string LogPreview(const uint8_t* data, size_t n, size_t maxBytes) {
  std::string s;
  for (size_t i = 0; i < n && i < maxBytes; ++i) {
    const uint8_t b = data[i];
    // '<' is written as <3C>, so a literal one can't be taken for the start of a code.
    if (b >= 32 && b < 127 && b != '<') {
      s += static_cast<char>(b);
    } else {
      char h[8];
      std::snprintf(h, sizeof h, "<%02X>", b);
      s += h;
    }
  }
  if (n > maxBytes)
    s += "...";
  return s;
}

int WriteTextFile(const std::string& path, const std::string& text) {
  return WriteFileSafely(path, text.data(), text.size());
}

} // namespace qv
