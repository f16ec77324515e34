#pragma once
// The T.4 one-dimensional decoder: decode trees built from the code tables, and the bit-stream
// engine that turns coded bytes into scan lines.
//
// The engine behaves exactly like a walk of one tree node per input bit (bits taken from bit 0 to
// bit 7 of each byte), but it looks up a whole code at a time in tables derived from the trees and
// falls back to the node-by-node walk only where a code straddles the end of the bytes in hand.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

// One node of a decode tree. Internal: Value0 the child for a 0 bit (never 0), Value1 the child
// for a 1 bit. Run leaf: -1 and the run length. End-of-line leaf: -2 and 0. Invalid: 0 and 0.
struct TDecodeNode {
  int32_t Value0 = 0;
  int32_t Value1 = 0;
};

constexpr int kDecodeTreeNodes = 307;
constexpr int32_t kRunLeaf = -1;
constexpr int32_t kEolLeaf = -2;
using TDecodeTree = std::array<TDecodeNode, kDecodeTreeNodes>;

// The node reached from the root by eleven 0 bits; it is its own 0-child, so that any number of
// fill zeros in front of an end-of-line code is accepted.
constexpr int32_t kEolFillNode = 11;

// Builds the tree of one colour from that colour's code tables (Part of the codec's start-up
// state: the tables must already be in their bit-reversed form). Returns the number of nodes
// used, root included.
int BuildDecodeTree(TDecodeTree& tree, bool white);

// Builds both trees.
void BuildDecodeTrees(TDecodeTree& white, TDecodeTree& black);

// Size of the line buffer the engine writes into, and of a line in bits.
constexpr int kDecodeLineBytes = 512;
constexpr int32_t kDecodeLineBits = kDecodeLineBytes * 8;

// What the engine hands back to its owner.
class T4DecodeSink {
 public:
  // When false the engine skips the per-byte step entirely; the sink keeps it up to date (the
  // engine reads it again after every call into the sink).
  bool wantByteSteps = true;

  // A line of `bytes` bytes (216 or 256) is complete in `line`. The sink may change those bytes
  // in place (the engine clears them afterwards). A negative result stops decoding with it.
  virtual int FinishLine(uint8_t* line, int32_t bytes) = 0;
  // Called after every input byte while wantByteSteps is set: 0 goes on, 1 stops without an
  // error, a negative result stops with that code.
  virtual int ByteStep() = 0;

 protected:
  ~T4DecodeSink() = default;
};

class T4Decoder {
 public:
  // Results of Decode.
  static constexpr int kNeedInput = 0;
  static constexpr int kStopped = 1;

  // The trees must outlive the decoder; line points at kDecodeLineBytes bytes, badCodes at the
  // counter of invalid codes.
  T4Decoder(const TDecodeTree& white, const TDecodeTree& black, uint8_t* line, int32_t* badCodes);

  // Clears the line and starts a page: white, at the root, before the first end-of-line code.
  void StartPage();

  // Decodes the bytes: kNeedInput when all were used, kStopped when the page ended (three
  // end-of-line codes in a row seen at the end of a byte) or the sink asked to stop, or the
  // sink's negative code.
  int Decode(const uint8_t* data, size_t n, T4DecodeSink& sink);

  int32_t LineBits() const { return lineBits_; }
  int32_t LineBytePos() const { return lineBits_ >> 3; }
  int32_t LineBitPos() const { return lineBits_ & 7; }
  int32_t EolRun() const { return eolRun_; }

 private:
  const TDecodeTree* trees_[2];
  uint8_t* line_;
  int32_t* badCodes_;
  int32_t lineBits_ = 0;
  int black_ = 0; // current colour: 0 white, 1 black
  int32_t node_ = 0;
  int32_t eolRun_ = 0;
  bool beforeFirstEol_ = true;
  bool skipping_ = false;
};

} // namespace qv
