#include "codec/T4Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "T4ReferenceModel.h"
#include "codec/T4Tables.h"

namespace {

using qv::T4Decoder;
using qvdec::BitWriter;
using qvdec::EngineRun;
using qvdec::RecordingSink;
using qvdec::ReferenceDecoder;
using qvdec::RunEngine;

std::vector<std::string> Lines(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e[0] == 'L')
      out.push_back(e);
  return out;
}

std::string WhiteLine(int bytes) {
  return "L" + std::string(static_cast<size_t>(bytes) * 2, '0');
}

TEST(DecodeTree, EveryCodeEndsInItsLeafAndTheTablesNeed268Nodes) {
  qv::TDecodeTree trees[2];
  EXPECT_EQ(qv::BuildDecodeTree(trees[0], true), 269);
  EXPECT_EQ(qv::BuildDecodeTree(trees[1], false), 269);
  for (int colour = 0; colour < 2; ++colour) {
    const auto& t = trees[colour];
    auto walk = [&](const qv::TCodeEntry& e) {
      int node = 0;
      for (int i = 0; i < e.Bits; ++i)
        node = ((e.Code >> i) & 1) ? t[node].Value1 : t[node].Value0;
      return t[node];
    };
    const auto& term = colour == 0 ? qv::WhiteTermCodes : qv::BlackTermCodes;
    const auto& makeup = colour == 0 ? qv::WhiteMakeupCodes : qv::BlackMakeupCodes;
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(walk(term[i]).Value0, qv::kRunLeaf);
      EXPECT_EQ(walk(term[i]).Value1, i);
    }
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(walk(makeup[i]).Value0, qv::kRunLeaf);
      EXPECT_EQ(walk(makeup[i]).Value1, (i + 1) * 64);
    }
    EXPECT_EQ(walk(qv::EolCode).Value0, qv::kEolLeaf);
    // Eleven zeros lead to the node that absorbs further zeros.
    int node = 0;
    for (int i = 0; i < 11; ++i)
      node = t[node].Value0;
    EXPECT_EQ(node, qv::kEolFillNode);
    EXPECT_EQ(t[node].Value0, qv::kEolFillNode);
  }
}

TEST(T4Decoder, DecodesLinesOfBothWidths) {
  BitWriter w;
  w.Line({1728});
  w.Line({10, 20, 1698});
  w.Line({0, 2048});
  w.Rtc();
  const EngineRun r = RunEngine(w.Bytes(), false);
  std::string second(432, '0');
  // Pixels 11..30 black: byte 1 bits 2..7, byte 2, byte 3 bits 0..5.
  second.replace(2, 6, "3ffffc");
  EXPECT_EQ(Lines(r.events),
            (std::vector<std::string>{WhiteLine(216), "L" + second, "L" + std::string(512, 'f')}));
  EXPECT_EQ(r.events.back(), "END");
  EXPECT_EQ(r.badCodes, 0);
}

TEST(T4Decoder, KeepsOnlyLinesOf216Or256Bytes) {
  struct Case {
    std::vector<int> runs;
    bool kept;
  };
  const Case cases[] = {
      {{1727}, false}, {{1728}, true}, {{1730}, true}, {{1735}, true}, {{1736}, false},
      {{2047}, false}, {{2048}, true}, {{2055}, true}, {{100}, false}, {{1000, 728}, true},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.Line(c.runs);
    w.Rtc();
    EXPECT_EQ(Lines(RunEngine(w.Bytes(), false).events).size(), c.kept ? 1u : 0u) << c.runs[0];
  }
}

TEST(T4Decoder, FillZerosBeforeAnEolAreAcceptedInAnyNumber) {
  for (int zeros : {11, 20, 64, 200}) {
    BitWriter w;
    w.Zeros(zeros);
    w.PutBit(1); // an end-of-line code after `zeros` zero bits
    w.Run(1728, true);
    w.Zeros(zeros);
    w.PutBit(1);
    w.Rtc();
    const EngineRun r = RunEngine(w.Bytes(), false, {1, 3, 7});
    EXPECT_EQ(Lines(r.events), std::vector<std::string>{WhiteLine(216)}) << zeros;
    EXPECT_EQ(r.badCodes, 0);
  }
}

TEST(T4Decoder, RunsBeforeTheFirstEolDrawNothing) {
  // Both runs are read with the white codes: the colour does not change before the first EOL.
  BitWriter w;
  w.Run(100, true);
  w.Run(200, true);
  w.Line({1728});
  w.Rtc();
  EXPECT_EQ(Lines(RunEngine(w.Bytes(), false).events), std::vector<std::string>{WhiteLine(216)});
  BitWriter x;
  x.Run(100, true);
  x.Run(200, false);
  x.Line({1000, 728});
  x.Rtc();
  ReferenceDecoder ref;
  EXPECT_EQ(RunEngine(x.Bytes(), true).events, ref.Run(x.Bytes(), true));
}

TEST(T4Decoder, NoRunWritesPastTheLine) {
  // A line of 4095 pixels followed by a black run of 7: the run would end 6 pixels behind the
  // line's 4096 bits and is dropped; the colour stays black, so the next run is black too.
  BitWriter w;
  w.Eol();
  w.Run(2560, true);
  w.Run(0, false);
  w.Run(1535, true);
  w.Run(7, false);
  w.Run(1, false);
  w.Rtc();
  const EngineRun r = RunEngine(w.Bytes(), true);
  EXPECT_TRUE(Lines(r.events).empty());
  EXPECT_TRUE(r.guardIntact);
  // Every run that ends exactly at the line's end is still taken.
  BitWriter x;
  x.Eol();
  x.Run(2560, true);
  x.Run(0, false);
  x.Run(1535, true);
  x.Run(1, false);
  x.Rtc();
  EXPECT_TRUE(Lines(RunEngine(x.Bytes(), true).events).empty());
}

TEST(T4Decoder, ThreeEolsEndThePageOnlyAtTheEndOfAByte) {
  // The third end-of-line code ends mid-byte and a white run of 2 (0111) follows in the same
  // byte: the run resets the count, so the page goes on.
  BitWriter w;
  w.Line({1728});
  w.Eol();
  w.Eol();
  w.Eol();
  ASSERT_NE(w.BitCount() % 8, 0u);
  const size_t tail = 8 - w.BitCount() % 8;
  ASSERT_GE(tail, 4u);
  w.Run(2, true);
  w.AlignByte();
  w.Line({1728});
  w.Rtc();
  const EngineRun r = RunEngine(w.Bytes(), true);
  EXPECT_EQ(Lines(r.events).size(), 2u);
  ReferenceDecoder ref;
  EXPECT_EQ(r.events, ref.Run(w.Bytes(), true));
}

TEST(T4Decoder, InvalidCodesAreCountedAndSkippedUpToTheNextZero) {
  BitWriter w;
  w.Line({1728});
  w.Put(0x0100, 13); // 8 zeros, a one, 4 zeros: no code starts like this
  w.Put(0x7, 3);     // ones, discarded while skipping
  w.Line({1728});
  w.Rtc();
  ReferenceDecoder ref;
  const EngineRun r = RunEngine(w.Bytes(), true);
  EXPECT_EQ(r.events, ref.Run(w.Bytes(), true));
  EXPECT_EQ(r.badCodes, ref.badCodes);
  EXPECT_GE(r.badCodes, 1);
}

TEST(T4Decoder, StopsAndErrorsFromTheSink) {
  BitWriter w;
  for (int i = 0; i < 5; ++i)
    w.Line({1728});
  w.Rtc();
  {
    qv::TDecodeTree white, black;
    qv::BuildDecodeTrees(white, black);
    uint8_t line[qv::kDecodeLineBytes];
    int bad = 0;
    T4Decoder dec(white, black, line, &bad);
    dec.StartPage();
    RecordingSink sink(true);
    sink.stopAtByte = 3;
    EXPECT_EQ(dec.Decode(w.Bytes().data(), w.Bytes().size(), sink), T4Decoder::kStopped);
    EXPECT_EQ(sink.bytes, 3u);
    dec.StartPage();
    RecordingSink failing(false);
    failing.failAtLine = 2;
    EXPECT_EQ(dec.Decode(w.Bytes().data(), w.Bytes().size(), failing), -77);
    EXPECT_EQ(failing.lines, 2u);
  }
}

// Random code streams: mostly well-formed lines with fill, stray runs, wrong lengths, garbage
// bits and page ends, fed in blocks of random sizes; the engine must match the model exactly.
TEST(T4Decoder, MatchesTheBitByBitModelOnRandomStreams) {
  std::mt19937 rng(12345);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 400; ++round) {
    BitWriter w;
    const int tokens = 5 + pick(60);
    for (int t = 0; t < tokens; ++t) {
      switch (pick(10)) {
      case 0:
        w.Zeros(pick(30));
        w.PutBit(1);
        break;
      case 1:
        for (int i = 0, n = pick(20); i < n; ++i)
          w.PutBit(rng() & 1);
        break;
      case 2:
        w.Eol();
        if (pick(3) == 0)
          w.Eol();
        break;
      default: {
        // A line of alternating runs totalling a width near 1728 or 2048 (or exactly).
        const int width = (pick(2) ? 1728 : 2048) + (pick(3) == 0 ? pick(20) - 10 : 0);
        w.Zeros(pick(12));
        w.Eol();
        int left = width;
        bool white = true;
        while (left > 0) {
          const int run = std::min(left, pick(4) == 0 ? pick(2600) : pick(60));
          w.Run(run, white);
          left -= run;
          white = !white;
        }
        if (pick(8) == 0)
          w.Run(pick(2623), white);
      }
      }
    }
    if (pick(2))
      w.Rtc();
    // Steps always, never (the fast loop), or switched on and off from line to line.
    const int kind = pick(3);
    const qvdec::StepPolicy steps =
        kind == 2 ? qvdec::StepsEveryThirdLine() : qvdec::StepsAlways(kind == 0);
    std::vector<size_t> blocks;
    for (int i = 0, n = 1 + pick(4); i < n; ++i)
      blocks.push_back(1 + static_cast<size_t>(pick(300)));
    ReferenceDecoder ref;
    const auto expected = ref.Run(w.Bytes(), steps);
    const EngineRun got = RunEngine(w.Bytes(), steps, blocks);
    ASSERT_EQ(got.events, expected) << "round " << round;
    ASSERT_EQ(got.badCodes, ref.badCodes) << "round " << round;
    ASSERT_TRUE(got.guardIntact);
  }
}

TEST(T4Decoder, MatchesTheModelOnRandomBytes) {
  std::mt19937 rng(777);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> data(1 + rng() % 3000);
    // Sparse ones, so that the stream holds many end-of-line codes and long runs.
    for (auto& b : data)
      b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : 0;
    const qvdec::StepPolicy steps =
        round % 3 == 2 ? qvdec::StepsEveryThirdLine() : qvdec::StepsAlways(round % 3 == 0);
    ReferenceDecoder ref;
    const auto expected = ref.Run(data, steps);
    const EngineRun got = RunEngine(data, steps, {1 + rng() % 64});
    ASSERT_EQ(got.events, expected) << "round " << round;
    ASSERT_EQ(got.badCodes, ref.badCodes);
    ASSERT_TRUE(got.guardIntact);
  }
}

// Black runs of every short length at every bit offset, long ones, and runs that reach the end
// of the line buffer: the fast loop's word-wide fill must set exactly the model's pixels.
TEST(T4Decoder, BlackRunsAtEveryOffsetMatchTheModel) {
  BitWriter w;
  w.Eol();
  for (int off = 0; off < 72; ++off)
    for (int run : {0, 1, 2, 7, 8, 9, 31, 55, 56, 57, 58, 63, 64, 65, 70, 127, 128, 200, 1000}) {
      w.Line({off, run, 1728 - off - run});
    }
  // Lines past 4032 pixels, where a word from the run's first byte would leave the buffer.
  const qv::TCodeEntry& makeup2560 = qv::WhiteMakeupCodes[39];
  for (int white = 4020; white <= 4096; white += 3)
    for (int run : {1, 5, 12, 40, 70}) {
      w.Eol();
      w.Put(makeup2560.Code, makeup2560.Bits);
      w.Run(white - 2560, true);
      w.Run(run, false);
    }
  w.Rtc();
  for (const bool steps : {false, true})
    for (const size_t block : {size_t{4096}, size_t{13}}) {
      ReferenceDecoder ref;
      const auto expected = ref.Run(w.Bytes(), steps);
      const EngineRun got = RunEngine(w.Bytes(), steps, {block});
      ASSERT_EQ(got.events, expected) << steps << " " << block;
      EXPECT_TRUE(got.guardIntact);
      EXPECT_GT(Lines(got.events).size(), 1000u);
    }
}

} // namespace
