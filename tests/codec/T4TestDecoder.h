#pragma once
// A slow, simple modified-Huffman decoder for checking coded lines in tests: it matches codes
// bit by bit against the code tables and returns each line's runs (white first).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/T4Tables.h"

namespace qvtest {

struct DecodedLine {
  std::vector<int> runs; // alternating white, black, ... (a line may start with a white 0)
  int Pixels() const {
    int n = 0;
    for (int r : runs)
      n += r;
    return n;
  }
};

struct DecodeResult {
  std::vector<DecodedLine> lines;
  int eolCount = 0; // end-of-line codes seen
  bool bad = false; // a bit pattern that is no code
};

inline std::string StreamBits(uint16_t code, int bits) {
  std::string s;
  for (int i = 0; i < bits; ++i)
    s += ((code >> i) & 1) ? '1' : '0';
  return s;
}

// The stream bits of a buffer, first bit first.
inline std::string BufferBits(const uint8_t* data, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b)
      s += ((data[i] >> b) & 1) ? '1' : '0';
  return s;
}

inline DecodeResult DecodeMh(const uint8_t* data, size_t n) {
  std::map<std::string, int> codes[2]; // value: run length; make-up runs are >= 64
  for (int c = 0; c < 2; ++c) {
    const auto& term = c == 0 ? qv::WhiteTermCodes : qv::BlackTermCodes;
    const auto& makeup = c == 0 ? qv::WhiteMakeupCodes : qv::BlackMakeupCodes;
    for (int i = 0; i < 64; ++i)
      codes[c][StreamBits(term[i].Code, term[i].Bits)] = i;
    for (int i = 0; i < 40; ++i)
      codes[c][StreamBits(makeup[i].Code, makeup[i].Bits)] = (i + 1) * 64;
  }
  const std::string bits = BufferBits(data, n);
  DecodeResult result;
  size_t pos = 0;
  DecodedLine* line = nullptr;
  int colour = 0;
  int pending = 0; // make-up total waiting for its terminating code
  while (pos < bits.size()) {
    size_t zeros = 0;
    while (pos + zeros < bits.size() && bits[pos + zeros] == '0')
      ++zeros;
    if (zeros >= 8) {
      if (pos + zeros >= bits.size())
        break; // fill at the end
      if (zeros < 11) {
        result.bad = true;
        break;
      }
      pos += zeros + 1;
      ++result.eolCount;
      result.lines.emplace_back();
      line = &result.lines.back();
      colour = 0;
      pending = 0;
      continue;
    }
    if (line == nullptr) {
      result.bad = true;
      break;
    }
    std::string code;
    bool found = false;
    while (pos < bits.size() && code.size() < 14) {
      code += bits[pos++];
      auto it = codes[colour].find(code);
      if (it != codes[colour].end()) {
        found = true;
        const int run = it->second;
        const bool isMakeup = run >= 64;
        if (isMakeup) {
          pending += run;
        } else {
          line->runs.push_back(pending + run);
          pending = 0;
          colour ^= 1;
        }
        break;
      }
    }
    if (!found) {
      result.bad = true;
      break;
    }
  }
  // Lines that hold no runs (the end-of-line codes of the end-of-page sequence) are dropped.
  std::vector<DecodedLine> kept;
  for (auto& l : result.lines)
    if (!l.runs.empty())
      kept.push_back(l);
  result.lines = kept;
  return result;
}

// Pixels of a decoded line, 1 = black.
inline std::vector<int> LinePixels(const DecodedLine& line) {
  std::vector<int> px;
  int colour = 0;
  for (int r : line.runs) {
    px.insert(px.end(), static_cast<size_t>(r), colour);
    colour ^= 1;
  }
  return px;
}

} // namespace qvtest
