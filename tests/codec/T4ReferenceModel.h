#pragma once
// A model of the T.4 decoder as a plain walk of one tree node per bit, and a harness that runs the
// real engine on the same bytes, so that both can be compared event for event (the decoder tests
// and the engine fuzz target use it).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codec/T4Decoder.h"

namespace qvdec {

using qv::T4Decoder;

// Whether the byte steps are wanted, given the lines finished so far: a sink may switch them on
// and off from line to line (the unpacker does for its yields), which moves the engine between
// its fast loop and its general path.
using StepPolicy = std::function<bool(size_t lines)>;

inline StepPolicy StepsAlways(bool on) {
  return [on](size_t) { return on; };
}

// Steps on for every third line only.
inline StepPolicy StepsEveryThirdLine() {
  return [](size_t lines) { return lines % 3 == 0; };
}

// A line event: "L" and the line's bytes in hex.
inline std::string LineEvent(const uint8_t* p, int n) {
  static const char* digits = "0123456789abcdef";
  std::string s(1, 'L');
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Records what the engine hands out: "L<hex>" per line, "B" per byte step, "END" at a stop.
class RecordingSink final : public qv::T4DecodeSink {
 public:
  explicit RecordingSink(StepPolicy steps) : steps_(std::move(steps)) { wantByteSteps = steps_(0); }
  explicit RecordingSink(bool byteSteps) : RecordingSink(StepsAlways(byteSteps)) {}
  int FinishLine(uint8_t* line, int32_t lineBytes) override {
    events.push_back(LineEvent(line, lineBytes));
    // Scribble over the line as a receiver that works in place may; the engine must clear it.
    for (int32_t i = 0; i < lineBytes; ++i)
      line[i] = static_cast<uint8_t>(~line[i]);
    ++lines;
    wantByteSteps = steps_(lines);
    return failAtLine == static_cast<int>(lines) ? -77 : 0;
  }
  int ByteStep() override {
    events.push_back("B");
    return ++bytes == stopAtByte ? 1 : 0;
  }
  std::vector<std::string> events;
  size_t lines = 0;
  size_t bytes = 0;
  size_t stopAtByte = 0;
  int failAtLine = 0;

 private:
  StepPolicy steps_;
};

// The decoder as a plain walk of one tree node per bit, straight from its description: the model
// the engine must match event for event.
class ReferenceDecoder {
 public:
  ReferenceDecoder() { qv::BuildDecodeTrees(trees_[0], trees_[1]); }

  // Returns the events; stops once three end-of-line codes in a row stand at the end of a byte.
  std::vector<std::string> Run(const std::vector<uint8_t>& data, bool byteSteps) {
    return Run(data, StepsAlways(byteSteps));
  }
  // A byte's step is taken when the policy, asked after the byte's last bit, wants it.
  std::vector<std::string> Run(const std::vector<uint8_t>& data, const StepPolicy& steps) {
    std::vector<std::string> events;
    for (uint8_t byte : data) {
      for (int i = 0; i < 8; ++i)
        Step((byte >> i) & 1, events);
      if (steps(lines_))
        events.push_back("B");
      if (eolRun_ >= 3) {
        events.push_back("END");
        break;
      }
    }
    return events;
  }
  int badCodes = 0;

 private:
  void Step(unsigned bit, std::vector<std::string>& events) {
    const qv::TDecodeTree& t = trees_[black_];
    if (bit) {
      if (!skipping_)
        node_ = t[node_].Value1;
    } else {
      skipping_ = false;
      node_ = t[node_].Value0;
    }
    const qv::TDecodeNode& n = t[node_];
    if (n.Value0 == qv::kEolLeaf) {
      if (pixels_ > 0) {
        if (pixels_ / 8 == 216 || pixels_ / 8 == 256) {
          events.push_back(LineEvent(line_, pixels_ / 8));
          ++lines_;
        }
        std::fill(std::begin(line_), std::end(line_), 0);
      }
      pixels_ = 0;
      black_ = 0;
      node_ = 0;
      ++eolRun_;
      beforeFirstEol_ = false;
    } else if (n.Value0 == qv::kRunLeaf) {
      const int run = n.Value1;
      if (!beforeFirstEol_ && pixels_ + run <= 4096) {
        for (int p = pixels_; p < pixels_ + run; ++p)
          if (black_)
            line_[p / 8] |= static_cast<uint8_t>(0x80 >> (p % 8));
        pixels_ += run;
        if (run < 64)
          black_ ^= 1;
      }
      node_ = 0;
      eolRun_ = 0;
    } else if (n.Value0 == 0 && n.Value1 == 0) {
      node_ = 0;
      ++badCodes;
      skipping_ = true;
    }
  }

  qv::TDecodeTree trees_[2];
  uint8_t line_[512] = {};
  int pixels_ = 0;
  size_t lines_ = 0;
  int black_ = 0;
  int node_ = 0;
  int eolRun_ = 0;
  bool beforeFirstEol_ = true;
  bool skipping_ = false;
};

struct EngineRun {
  std::vector<std::string> events;
  int badCodes = 0;
  int result = 0;
  bool guardIntact = true; // nothing was written behind the line
};

// Feeds the engine in blocks of the given sizes (cycled), as line records or read blocks come.
inline EngineRun RunEngine(const std::vector<uint8_t>& data, const StepPolicy& steps,
                           const std::vector<size_t>& blocks = {4096}) {
  qv::TDecodeTree white, black;
  qv::BuildDecodeTrees(white, black);
  uint8_t line[qv::kDecodeLineBytes + 1];
  line[qv::kDecodeLineBytes] = 0xA5; // guard byte behind the line
  EngineRun out;
  T4Decoder dec(white, black, line, &out.badCodes);
  dec.StartPage();
  RecordingSink sink(steps);
  size_t pos = 0;
  for (size_t i = 0; pos < data.size(); ++i) {
    const size_t n = std::min(blocks[i % blocks.size()], data.size() - pos);
    out.result = dec.Decode(data.data() + pos, n, sink);
    pos += n;
    if (out.result != T4Decoder::kNeedInput)
      break;
  }
  if (out.result == T4Decoder::kStopped)
    sink.events.push_back("END");
  out.guardIntact = line[qv::kDecodeLineBytes] == 0xA5;
  out.events = std::move(sink.events);
  return out;
}

inline EngineRun RunEngine(const std::vector<uint8_t>& data, bool byteSteps,
                           const std::vector<size_t>& blocks = {4096}) {
  return RunEngine(data, StepsAlways(byteSteps), blocks);
}

} // namespace qvdec
