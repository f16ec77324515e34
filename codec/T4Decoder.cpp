#include "codec/T4Decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/T4Tables.h"

namespace qv {

namespace {

constexpr int kMaxCodeBits = 13;

struct TreeBuilder {
  TDecodeTree& tree;
  const TCodeEntry* term;
  const TCodeEntry* makeup;
  int next = 1;

  // Gives the leaf a path matches, in the order terminating codes, make-up codes, end of line.
  bool Match(uint32_t path, int len, TDecodeNode& leaf) const {
    for (int i = 0; i < static_cast<int>(WhiteTermCodes.size()); ++i)
      if (term[i].Bits == len && term[i].Code == path) {
        leaf = {kRunLeaf, i};
        return true;
      }
    for (int i = 0; i < static_cast<int>(WhiteMakeupCodes.size()); ++i)
      if (makeup[i].Bits == len && makeup[i].Code == path) {
        leaf = {kRunLeaf, (i + 1) * 64};
        return true;
      }
    if (EolCode.Bits == len && EolCode.Code == path) {
      leaf = {kEolLeaf, 0};
      return true;
    }
    return false;
  }

  // Depth first, the 0 branch (with all below it) before the 1 branch.
  void Explore(int node, uint32_t path, int len) {
    for (uint32_t bit = 0; bit < 2; ++bit) {
      if (next >= kDecodeTreeNodes)
        return;
      const int child = next++;
      (bit ? tree[node].Value1 : tree[node].Value0) = child;
      const uint32_t childPath = path | (bit << len);
      TDecodeNode leaf;
      if (Match(childPath, len + 1, leaf))
        tree[child] = leaf;
      else if (len + 1 < kMaxCodeBits)
        Explore(child, childPath, len + 1);
    }
  }
};

// Whole-code lookup: for each value of the next 13 bits (first bit in bit 0), what the tree walk
// from the root meets first and after how many bits.
// More: the code is longer than the first-level index; look it up by all 13 bits.
enum class FastKind : uint8_t { Run, Invalid, Fill, More };

// Most codes are short: a small first-level table keeps the common lookups in the cache.
constexpr int kFirstBits = 9;

struct FastEntry {
  uint16_t run;
  FastKind kind;
  uint8_t bits;
};

constexpr uint32_t kFirstMask = (1u << kFirstBits) - 1;
constexpr uint32_t kFullMask = (1u << kMaxCodeBits) - 1;

struct FastTables {
  FastEntry entry[2][1 << kMaxCodeBits];
  FastEntry first[2][1 << kFirstBits];

  FastTables() {
    TDecodeTree trees[2];
    BuildDecodeTrees(trees[0], trees[1]);
    for (int colour = 0; colour < 2; ++colour) {
      const TDecodeTree& t = trees[colour];
      for (uint32_t v = 0; v < (1u << kMaxCodeBits); ++v) {
        int32_t node = 0;
        FastEntry e{0, FastKind::Invalid, kMaxCodeBits};
        for (int i = 0; i < kMaxCodeBits; ++i) {
          node = ((v >> i) & 1) ? t[node].Value1 : t[node].Value0;
          const TDecodeNode& n = t[node];
          if (node == kEolFillNode) {
            e = {0, FastKind::Fill, static_cast<uint8_t>(i + 1)};
            break;
          }
          if (n.Value0 == kRunLeaf) {
            e = {static_cast<uint16_t>(n.Value1), FastKind::Run, static_cast<uint8_t>(i + 1)};
            break;
          }
          if (n.Value0 == 0 && n.Value1 == 0) {
            e = {0, FastKind::Invalid, static_cast<uint8_t>(i + 1)};
            break;
          }
        }
        entry[colour][v] = e;
      }
      for (uint32_t v = 0; v < (1u << kFirstBits); ++v) {
        const FastEntry& e = entry[colour][v];
        first[colour][v] = e.bits <= kFirstBits ? e : FastEntry{0, FastKind::More, 0};
      }
    }
  }
};

const FastTables& Fast() {
  static const FastTables tables;
  return tables;
}

void FillBlack(uint8_t* line, int32_t start, int32_t len) {
  if (len <= 0)
    return;
  const int32_t end = start + len;
  const int32_t sb = start >> 3;
  const int32_t eb = (end - 1) >> 3;
  const uint8_t first = static_cast<uint8_t>(0xFF >> (start & 7));
  const uint8_t last = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
  if (sb == eb) {
    line[sb] |= first & last;
  } else {
    line[sb] |= first;
    std::memset(line + sb + 1, 0xFF, static_cast<size_t>(eb - sb - 1));
    line[eb] |= last;
  }
}

// A black run that lies inside one 64-bit word of the line: one read-OR-write instead of the
// byte-wise fill. Longer runs, and runs at the very end of the buffer, take FillBlack.
inline void FillBlackRun(uint8_t* line, int32_t start, int32_t len) {
  const int32_t at = start >> 3;
  const int off = start & 7;
  if (off + len > 64 || at > kDecodeLineBytes - 8) {
    FillBlack(line, start, len);
    return;
  }
  // Pixel 1 is bit 7 of byte 0: in a big-endian word the run's pixels are bits off..off+len-1
  // counted from the top.
  const uint64_t from = ~uint64_t{0} >> off;
  const uint64_t past = off + len >= 64 ? 0 : ~uint64_t{0} >> (off + len);
  uint64_t mask = from & ~past;
  if constexpr (std::endian::native == std::endian::little)
    mask = __builtin_bswap64(mask);
  uint64_t w;
  std::memcpy(&w, line + at, sizeof w);
  w |= mask;
  std::memcpy(line + at, &w, sizeof w);
}

// What the run loop works on, in locals of its own so that they stay in registers.
struct RunLoopState {
  uint64_t acc;
  int have;
  size_t next;
  int32_t lineBits;
  int black;
  bool anyRun;
};

// Decodes run codes for as long as they come and eight bytes are ahead for a refill without
// tests; stops in front of any other code, which stays in hand.
void RunCodes(const FastTables& fast, const uint8_t* data, size_t n, uint8_t* line,
              RunLoopState& st) {
  uint64_t acc = st.acc;
  int have = st.have;
  size_t next = st.next;
  int32_t lineBits = st.lineBits;
  int black = st.black;
  bool anyRun = false;
  // One code from the bits in hand; false (nothing consumed) when it is no run code.
  auto one = [&]() -> bool {
    FastEntry e = fast.first[black][acc & kFirstMask];
    if (e.kind == FastKind::More)
      e = fast.entry[black][acc & kFullMask];
    if (e.kind != FastKind::Run)
      return false;
    acc >>= e.bits;
    have -= e.bits;
    anyRun = true;
    const int32_t run = e.run;
    if (lineBits + run <= kDecodeLineBits) {
      if (black)
        FillBlackRun(line, lineBits, run);
      lineBits += run;
      black ^= static_cast<int>(run < 64);
    }
    return true;
  };
  // A refill leaves at least 56 bits in hand, enough for four codes of up to 13 bits.
  while (next + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, data + next, 8);
    if constexpr (std::endian::native == std::endian::big)
      w = __builtin_bswap64(w);
    acc |= w << have;
    next += static_cast<size_t>((63 - have) >> 3);
    have |= 56;
    if (!one() || !one() || !one() || !one())
      break;
  }
  st = {acc, have, next, lineBits, black, anyRun};
}

} // namespace

int BuildDecodeTree(TDecodeTree& tree, bool white) {
  tree.fill({});
  TreeBuilder b{tree, white ? WhiteTermCodes.data() : BlackTermCodes.data(),
                white ? WhiteMakeupCodes.data() : BlackMakeupCodes.data()};
  b.Explore(0, 0, 0);
  tree[kEolFillNode].Value0 = kEolFillNode;
  return b.next;
}

void BuildDecodeTrees(TDecodeTree& white, TDecodeTree& black) {
  BuildDecodeTree(white, true);
  BuildDecodeTree(black, false);
}

T4Decoder::T4Decoder(const TDecodeTree& white, const TDecodeTree& black, uint8_t* line,
                     int32_t* badCodes)
    : trees_{&white, &black}, line_(line), badCodes_(badCodes) {
  Fast();
}

void T4Decoder::StartPage() {
  std::memset(line_, 0, kDecodeLineBytes);
  lineBits_ = 0;
  black_ = 0;
  node_ = 0;
  eolRun_ = 0;
  beforeFirstEol_ = true;
  skipping_ = false;
}

int T4Decoder::Decode(const uint8_t* data, size_t n, T4DecodeSink& sink) {
  const FastTables& fast = Fast();
  // The state lives in locals while bytes are decoded (writes into the line could otherwise be
  // taken to change it) and goes back into the object on the way out.
  uint8_t* const line = line_;
  int32_t lineBits = lineBits_;
  int black = black_;
  int32_t node = node_;
  int32_t eolRun = eolRun_;
  bool beforeFirstEol = beforeFirstEol_;
  bool skipping = skipping_;

  // Bits in hand, the next one in bit 0. Bits above `have` are either 0 or the stream's next
  // bits, so that loading them again does not change them.
  uint64_t acc = 0;
  int have = 0;
  size_t next = 0;      // next byte of data to take in
  uint64_t stepped = 0; // bytes whose per-byte step has run
  // Bits consumed: every byte taken in, less the bits still in hand.
  auto usedBits = [&] { return static_cast<uint64_t>(next) * 8 - static_cast<uint64_t>(have); };

  // The per-byte step matters only while the sink wants it or three end-of-line codes stand in
  // a row; otherwise passing the end of a byte does nothing.
  bool steps = sink.wantByteSteps; // read again after every call into the sink
  auto active = [&] { return steps || eolRun >= 3; };
  // Runs the steps of all bytes that end at or before bit `limit`. They depend only on the
  // end-of-line run and the sink's state, which change only at leaves, so they run lazily, just
  // before the next leaf acts.
  auto catchUp = [&](uint64_t limit) -> int {
    const uint64_t target = limit >> 3;
    while (stepped < target) {
      if (!active()) {
        stepped = target;
        break;
      }
      ++stepped;
      if (steps) {
        const int r = sink.ByteStep();
        steps = sink.wantByteSteps;
        if (r != 0)
          return r;
      }
      if (eolRun >= 3)
        return kStopped;
    }
    return 0;
  };
  auto consume = [&](int bits) {
    acc = bits < 64 ? acc >> bits : 0;
    have -= bits;
  };
  auto addRun = [&](int32_t run) {
    // Bound by the line's size in bits, so that no run can write past the buffer.
    if (beforeFirstEol || lineBits + run > kDecodeLineBits)
      return;
    if (black)
      FillBlackRun(line, lineBits, run);
    lineBits += run;
    if (run < 64)
      black ^= 1;
  };
  auto runLeaf = [&](int32_t run) -> int {
    if (!active()) {
      addRun(run);
      eolRun = 0;
      return 0;
    }
    const int r = catchUp(usedBits() - 1);
    if (r != 0)
      return r;
    addRun(run);
    eolRun = 0;
    return catchUp(usedBits());
  };
  auto eolLeaf = [&]() -> int {
    if (active()) {
      const int r = catchUp(usedBits() - 1);
      if (r != 0)
        return r;
    } else {
      stepped = (usedBits() - 1) >> 3;
    }
    int r = 0;
    if (lineBits > 0) {
      const int32_t bytes = lineBits >> 3;
      if (bytes == 216 || bytes == 256) {
        r = sink.FinishLine(line, bytes);
        steps = sink.wantByteSteps;
      }
      // Clears every byte written since the last end of line, the partly written one included.
      std::memset(line, 0, static_cast<size_t>(std::min((lineBits + 7) >> 3, kDecodeLineBytes)));
      lineBits = 0;
    }
    black = 0;
    node = 0;
    ++eolRun;
    beforeFirstEol = false;
    if (r < 0)
      return r;
    if (active())
      return catchUp(usedBits());
    stepped = usedBits() >> 3;
    return 0;
  };
  auto invalid = [&]() -> int {
    // Counted only if decoding gets that far: the page may end inside the code.
    if (active()) {
      const int r = catchUp(usedBits() - 1);
      if (r != 0)
        return r;
    }
    node = 0;
    ++*badCodes_;
    skipping = true;
    return 0;
  };

  int result = kNeedInput;
  for (;;) {
    // Run codes only, while nothing watches the bytes: no byte steps due, the first end-of-line
    // code seen, not skipping, at the root. Anything else is left in hand for the general path.
    if (node == 0 && !skipping && !beforeFirstEol && !active() && next + 8 <= n) {
      RunLoopState st{acc, have, next, lineBits, black, false};
      RunCodes(fast, data, n, line, st);
      acc = st.acc;
      have = st.have;
      next = st.next;
      lineBits = st.lineBits;
      black = st.black;
      if (st.anyRun)
        eolRun = 0;
    }
    if (have <= 56) {
      if (std::endian::native == std::endian::little && next + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, data + next, 8);
        acc |= w << have;
        const int k = (63 - have) >> 3;
        next += static_cast<size_t>(k);
        have += 8 * k;
      } else {
        while (have <= 56 && next < n) {
          acc |= static_cast<uint64_t>(data[next++]) << have;
          have += 8;
        }
      }
    }
    if (have == 0)
      break;

    int r = 0;
    if (node == 0) {
      if (skipping) {
        // After an invalid code every 1 bit is discarded until a 0 bit starts the next code.
        const uint64_t inverted = ~acc;
        const int ones = inverted ? std::countr_zero(inverted) : 64;
        if (ones >= have) {
          consume(have);
          continue;
        }
        consume(ones);
        skipping = false;
      }
      FastEntry e = fast.first[black][acc & kFirstMask];
      if (e.kind == FastKind::More)
        e = fast.entry[black][acc & kFullMask];
      if (e.bits <= have) {
        consume(e.bits);
        if (e.kind == FastKind::Run)
          r = runLeaf(e.run);
        else if (e.kind == FastKind::Fill)
          node = kEolFillNode;
        else
          r = invalid();
        if (r != 0) {
          result = r;
          break;
        }
        continue;
      }
    } else if (node == kEolFillNode) {
      // Any number of zeros; the next 1 completes an end-of-line code.
      const int zeros = acc ? std::countr_zero(acc) : 64;
      if (zeros >= have) {
        consume(have);
        continue;
      }
      consume(zeros + 1);
      r = eolLeaf();
      if (r != 0) {
        result = r;
        break;
      }
      continue;
    }

    // One node per bit where the code runs past the bits in hand.
    const unsigned bit = static_cast<unsigned>(acc & 1);
    consume(1);
    const TDecodeTree& t = *trees_[black];
    if (bit) {
      if (skipping)
        continue;
      node = t[node].Value1;
    } else {
      skipping = false;
      node = t[node].Value0;
    }
    const TDecodeNode& nd = t[node];
    if (nd.Value0 == kRunLeaf) {
      node = 0;
      r = runLeaf(nd.Value1);
    } else if (nd.Value0 == kEolLeaf) {
      r = eolLeaf();
    } else if (nd.Value0 == 0 && nd.Value1 == 0) {
      r = invalid();
    }
    if (r != 0) {
      result = r;
      break;
    }
  }
  if (result == kNeedInput && active()) {
    const int r = catchUp(static_cast<uint64_t>(n) * 8);
    if (r != 0)
      result = r;
  }

  lineBits_ = lineBits;
  black_ = black;
  node_ = node;
  eolRun_ = eolRun;
  beforeFirstEol_ = beforeFirstEol;
  skipping_ = skipping;
  return result;
}

} // namespace qv
