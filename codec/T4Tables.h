#pragma once
// The code tables of one-dimensional T.4 (modified Huffman) coding, shared by the encoder and the
// decoder. They are stored in stream bit order: the first bit of each code is bit 0 of its value
// (the white terminating code for a run of 2, 0111 as the standard writes it, is value 14 with 4
// bits). Nothing has to be reversed at start-up; reversing them again would corrupt them.
#include <array>
#include <cstdint>

namespace qv {

struct TCodeEntry {
  uint16_t Code; // the code bits, first bit in bit 0
  uint16_t Bits; // 1..13 (16 for FillEolCode)
};

// Index run length 0..63.
extern const std::array<TCodeEntry, 64> WhiteTermCodes;
extern const std::array<TCodeEntry, 64> BlackTermCodes;
// Index run div 64 - 1: make-up codes for 64..1728 (entries 0..26), then the extended make-up
// codes for 1792..2560 (entries 27..39) that both colours share.
extern const std::array<TCodeEntry, 40> WhiteMakeupCodes;
extern const std::array<TCodeEntry, 40> BlackMakeupCodes;
// The end-of-line code 000000000001 (12 bits).
extern const TCodeEntry EolCode;
// Four fill zero bits and the end-of-line code (16 bits).
extern const TCodeEntry FillEolCode;

// Longest run one make-up and one terminating code can express (40 x 64 + 63).
constexpr int kMaxTableRun = 40 * 64 + 63;

// Reverses the low `bits` bits of a code; the bits above them become 0.
constexpr uint16_t ReversedCodeBits(uint16_t code, int bits) {
  uint16_t out = 0;
  for (int i = 0; i < bits; ++i) {
    out = static_cast<uint16_t>((out << 1) | ((code >> i) & 1));
  }
  return out;
}

inline void ReverseCodeBits(uint16_t& code, int bits) {
  code = ReversedCodeBits(code, bits);
}

// Reverses the 64 entries of a terminating table and the 40 of a make-up table (for tables a
// caller holds in the standard's first-bit-most-significant notation).
void ReverseCodeTable(TCodeEntry* term, TCodeEntry* makeup);

// The codec's start-up step. The tables are built in stream order already, so it has nothing left
// to do; it exists so that start-up code can call it and may be called any number of times.
void InitFaxCodecUnit();

} // namespace qv
