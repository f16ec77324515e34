/*
 * Tests the fax page decoder by building small page files in memory, writing them to a temporary
 * directory and decoding them with DecodePage. The unpacker record's Owner points to a Recorder,
 * so the line and status callbacks find it there and store what was delivered, and the tests then
 * compare that with the lines they encoded. Failures, aborts and yields are provoked from inside
 * these callbacks and the yield hook. Pages come in two layouts, line records marked by
 * pfLengthWords and a raw stream of coded lines, and both are checked at their ends and when data
 * is cut short.
 */
#include "codec/FaxUnpacker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "platform/ErrorCodes.h"
#include "platform/YieldHook.h"

namespace {

using qvdec::ApfPage;
using qvdec::BitWriter;

// One call of the line callback. The bytes are copied, so they stay valid whatever the unpacker
// later does with its buffer.
struct Delivered {
  uint16_t flags;
  std::vector<uint8_t> data;
  int32_t page;
};

// State shared between a test and its callbacks. The counters start at 0 and are raised before
// they are compared, so the first line is number 1 and a failAt or abortAtLine of 0 never
// triggers.
struct Recorder {
  std::vector<Delivered> calls;
  int failAt = 0; // fail the n-th line call with -55
  int lineCalls = 0;
  int statusCalls = 0;
  int32_t lastDone = -1;
  int32_t lastTotal = -1;
  int abortAtLine = 0; // set ufAbort on the record at the n-th line call
};

// Stores the call before deciding its result, so a line that fails or aborts is still among the
// recorded ones. Calls with nonzero flags are stored too, but they don't advance the line count
// that failAt and abortAtLine refer to.
int RecordLine(qv::TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t page) {
  auto* r = static_cast<Recorder*>(unp->Owner);
  r->calls.push_back({flags, std::vector<uint8_t>(data, data + len), page});
  if (flags == 0) {
    ++r->lineCalls;
    if (r->lineCalls == r->failAt)
      return -55;
    if (r->lineCalls == r->abortAtLine)
      qv::SetUnpackerFlags(unp, qv::ufAbort);
  }
  return 0;
}

// Keeps just the last progress values. The check that done stays within total runs on each call,
// so a test using this callback must set BytesTotal to cover the data it decodes.
void RecordStatus(qv::TFaxUnpackerRec* unp, const std::string&, int32_t, int32_t done,
                  int32_t total) {
  auto* r = static_cast<Recorder*>(unp->Owner);
  ++r->statusCalls;
  EXPECT_LE(done, total);
  r->lastDone = done;
  r->lastTotal = total;
}

// Owns one unpacker record for the length of a test. The record holds the address of rec, so an
// Unpacker must stay where it was constructed; copying it would leave two owners of the same
// record.
class Unpacker {
 public:
  Unpacker() { EXPECT_EQ(qv::NewUnpacker(unp, &rec, RecordLine), 0); }
  ~Unpacker() { qv::DisposeUnpacker(unp); }
  // Leaves out calls with nonzero flags, so that the tests count and compare image lines alone.
  std::vector<Delivered> Lines() const {
    std::vector<Delivered> out;
    for (const auto& c : rec.calls)
      if (c.flags == 0)
        out.push_back(c);
    return out;
  }
  qv::TFaxUnpackerRec* unp = nullptr;
  Recorder rec;
};

// The all-white 1728-pixel line as the converter codes it, and its end-of-page record.
const std::vector<uint8_t> kWhiteLine = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
using qvdec::kEndOfPage;

using qvdec::CodedLine;

// A line-record page of the given coded lines and the end-of-page record.
ApfPage RecordPage(uint16_t flags, std::vector<std::vector<uint8_t>> lines) {
  // The list is taken by value because the end-of-page record is appended to it. Callers pass only
  // image lines, and pfLengthWords is always added so that the flags match the record layout.
  lines.push_back(kEndOfPage);
  return ApfPage{static_cast<uint16_t>(flags | qv::pfLengthWords), qvdec::AsLineRecords(lines)};
}

// Blank (B) and inked (I) lines of a page: I has one black pixel at the left.
std::vector<std::vector<uint8_t>> Pattern(const std::string& pattern) {
  // Runs alternate white and black, starting with white. {0, 1, 1727} is therefore no white, one
  // black pixel and 1727 white ones, 1728 in all, which decodes to a first byte of 0x80.
  std::vector<std::vector<uint8_t>> lines;
  for (char c : pattern)
    lines.push_back(c == 'B' ? kWhiteLine : CodedLine({0, 1, 1727}));
  return lines;
}

std::string Shape(const std::vector<Delivered>& lines) {
  std::string s;
  for (const auto& l : lines)
    s += l.data.empty() ? 'b' : (l.data[0] ? 'I' : 'B');
  return s;
}

TEST(FaxUnpacker, NewRecordHasItsDefaults) {
  Unpacker u;
  EXPECT_EQ(u.unp->Flags, 3);
  EXPECT_EQ(u.unp->HorizMult, 1);
  EXPECT_EQ(u.unp->VertDiv, 1);
  EXPECT_EQ(u.unp->WhiteFrom, 0);
  EXPECT_EQ(u.unp->Owner, &u.rec);
  // DisposeUnpacker takes the pointer by reference and nulls it, here the copy. The member still
  // holds the old address, so it is cleared by hand below; otherwise the destructor would dispose
  // of the same record twice.
  qv::TFaxUnpackerRec* copy = u.unp;
  qv::DisposeUnpacker(copy);
  EXPECT_EQ(copy, nullptr);
  u.unp = nullptr;
}

TEST(FaxUnpacker, OneWhiteLineByResolutionAndFlags) {
  qvtest::TempDir dir;
  struct Case {
    uint16_t pageFlags;
    uint16_t clearFlags;
    std::vector<size_t> lengths;
  };
  // A 1728-pixel line is 1728 / 8 = 216 bytes. Standard resolution has half the rows of fine, so
  // proportions are kept either by delivering the line twice or by halving its width to 108 bytes.
  const Case cases[] = {
      {qv::pfHighRes, 0, {216}},              // fine: once, unchanged
      {0, 0, {216, 216}},                     // standard with double height: twice
      {0, qv::ufDoubleHeight, {108}},         // standard without: halved
      {qv::pfHighRes | qv::pfWide, 0, {216}}, // width comes from the line, not the flag
  };
  for (const auto& c : cases) {
    const std::string name = dir.File("one.apf");
    qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(c.pageFlags, {kWhiteLine})}));
    Unpacker u;
    qv::ClearUnpackerFlags(u.unp, c.clearFlags);
    u.unp->CurrPage = 1;
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    std::vector<size_t> lengths;
    for (const auto& l : u.Lines()) {
      lengths.push_back(l.data.size());
      EXPECT_EQ(l.page, 1);
      for (auto b : l.data)
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(lengths, c.lengths) << c.pageFlags << " " << c.clearFlags;
  }
}

TEST(FaxUnpacker, HalvingOrsPairsOfPixels) {
  // Each pair of neighbouring pixels becomes one, black if either was. In 0x80 0x01 the pixels 0
  // and 15 are set and land on 0 and 7, giving 0x81; in 0x60 the pixels 1 and 2 belong to
  // different pairs and land on 0 and 1, giving 0xC0.
  uint8_t line[4] = {0x80, 0x01, 0x60, 0x00};
  qv::HalveLine(line, 4);
  // Pixels 1 and 16 of the first pair of bytes, 2 and 3 of the second.
  EXPECT_EQ(line[0], 0x81);
  EXPECT_EQ(line[1], 0xC0);
}

TEST(FaxUnpacker, HalvingMatchesPixelPairsOnRandomLines) {
  std::mt19937 rng(4242);
  // The byte lengths of 1728-pixel and 2048-pixel lines.
  for (int len : {216, 256}) {
    for (int round = 0; round < 50; ++round) {
      std::vector<uint8_t> line(static_cast<size_t>(len));
      for (auto& b : line)
        b = static_cast<uint8_t>(rng());
      // HalveLine writes its result over its input, so the original is kept in line to compute the
      // expected pixels from.
      std::vector<uint8_t> half = line;
      qv::HalveLine(half.data(), len);
      auto pixel = [&](int x) { return (line[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1; };
      // A line of len bytes has len * 8 pixels and half as many after halving, so len * 4 output
      // pixels are checked. The leftmost pixel is the highest bit of its byte.
      for (int k = 0; k < len * 4; ++k)
        ASSERT_EQ((half[static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1,
                  pixel(2 * k) | pixel(2 * k + 1))
            << len << " pixel " << k;
    }
  }
}

TEST(FaxUnpacker, WhitespaceCompression) {
  qvtest::TempDir dir;
  struct Case {
    int from, to;
    std::string page, expect;
  };
  // With (10, 2) a run of at least 10 blank lines shrinks to 2, while a shorter run keeps its
  // length. As long as compression is on, blanks that remain arrive without bytes, shown as b,
  // rather than as full white lines.
  const Case cases[] = {
      {10, 2, "IBBBBBBBBBBBBBBBI", "IbbI"},
      {10, 2, "IBBBBBBBBBI", "IbbbbbbbbbI"},
      {10, 10, "IBBBBBBBBBBBBBBBI", "IbbbbbbbbbbI"},
      {10, 2, "IBBBBBBBBBBBBBBB", "Ibb"}, // page end: same rule
      {10, 2, "IBBBBBBBBB", "Ibbbbbbbbb"},
      {10, 10, "IBBBBBBBBBBBBBBB", "I"}, // From = To: trailing blanks lost
      {0, 0, "IBBB", "IBBB"},            // off: delivered as lines
      {3, 0, "IBBBI", "IBBBI"},          // (3, 0) leaves it off
  };
  for (const auto& c : cases) {
    const std::string name = dir.File("ws.apf");
    qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(qv::pfHighRes, Pattern(c.page))}));
    Unpacker u;
    ASSERT_EQ(qv::SetWhitespaceCompression(u.unp, c.from, c.to), 0);
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    EXPECT_EQ(Shape(u.Lines()), c.expect) << c.from << "/" << c.to << " " << c.page;
    // LinesDecoded counts the lines of the page, not the deliveries: the first case hands over
    // four lines but still counts its whole pattern.
    EXPECT_EQ(u.unp->LinesDecoded, static_cast<int>(c.page.size()));
  }
}

TEST(FaxUnpacker, CompressedBlankLinesAreDoubledAtStandardResolution) {
  qvtest::TempDir dir;
  const std::string name = dir.File("ws.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(0, Pattern("IBBBBBBBBBBBBI"))}));
  Unpacker u;
  ASSERT_EQ(qv::SetWhitespaceCompression(u.unp, 10, 2), 0);
  ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
  // Compression comes before doubling: the blank run shrinks to 2 lines, and each is then
  // delivered twice, which makes 4. The inked lines are doubled as usual.
  EXPECT_EQ(Shape(u.Lines()), "IIbbbbII");
}

TEST(FaxUnpacker, SettingsAreChecked) {
  Unpacker u;
  EXPECT_EQ(qv::SetWhitespaceCompression(u.unp, 5, 6), qv::errBadArgument);
  EXPECT_EQ(qv::SetWhitespaceCompression(u.unp, 0, 3), qv::errBadArgument);
  EXPECT_EQ(qv::SetWhitespaceCompression(u.unp, 3, 0), 0);
  EXPECT_EQ(qv::SetWhitespaceCompression(u.unp, 0, 0), 0);

  // Bits 2 and 4 exclude each other. Setting both at once (6) is refused and leaves 3; setting 4
  // drops 2, giving 1 + 4 = 5; setting 2 drops 4 again, giving 3.
  u.unp->Flags = 3;
  qv::SetUnpackerFlags(u.unp, 6);
  EXPECT_EQ(u.unp->Flags, 3);
  qv::SetUnpackerFlags(u.unp, 4);
  EXPECT_EQ(u.unp->Flags, 5);
  qv::SetUnpackerFlags(u.unp, 2);
  EXPECT_EQ(u.unp->Flags, 3);
  qv::ClearUnpackerFlags(u.unp, 1);
  EXPECT_EQ(u.unp->Flags, 2);

  // A zero divisor in either direction is refused, and the record keeps its earlier scaling, as
  // HorizDiv still being 1 shows.
  EXPECT_EQ(qv::SetUnpackerScaling(u.unp, 1, 0, 1, 1), qv::errBadArgument);
  EXPECT_EQ(qv::SetUnpackerScaling(u.unp, 1, 1, 1, 0), qv::errBadArgument);
  EXPECT_EQ(u.unp->HorizDiv, 1);
  EXPECT_EQ(qv::SetUnpackerScaling(u.unp, 1, 2, 3, 4), 0);
  EXPECT_EQ(u.unp->HorizDiv, 2);
  EXPECT_EQ(u.unp->VertMult, 3);
}

TEST(FaxUnpacker, RefusesWhatIsNoPage) {
  qvtest::TempDir dir;
  const std::string name = dir.File("two.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(qv::pfHighRes, {kWhiteLine}),
                                            RecordPage(qv::pfHighRes, {kWhiteLine})}));
  const std::string foreign = dir.File("foreign.apf");
  qvtest::WriteBytes(foreign, std::vector<uint8_t>(200, 'x'));
  Unpacker u;
  EXPECT_EQ(qv::DecodePage(u.unp, "", 1), qv::errFileNotFound);
  EXPECT_EQ(qv::DecodePage(u.unp, dir.File("missing.apf"), 1), qv::errFileNotFound);
  EXPECT_EQ(qv::DecodePage(u.unp, foreign, 1), qv::errNotApfFile);
  EXPECT_EQ(qv::DecodePage(u.unp, name, 3), qv::errNotApfFile);
  // Page 0 (and below) would read the first page header as image data.
  EXPECT_EQ(qv::DecodePage(u.unp, name, 0), qv::errNotApfFile);
  EXPECT_EQ(qv::DecodePage(u.unp, name, -1), qv::errNotApfFile);
  // None of the refused calls may have delivered a line, and the record must remain usable: the
  // valid page 2 decodes through the same one.
  EXPECT_TRUE(u.Lines().empty());
  EXPECT_EQ(qv::DecodePage(u.unp, name, 2), 0);
  EXPECT_EQ(u.Lines().size(), 1u);
}

// A raw page: the stream of coded lines without line records.
ApfPage RawPage(uint16_t flags, int lines, bool endOfPage, int32_t imageLength = -1) {
  BitWriter w;
  for (int i = 0; i < lines; ++i)
    w.Line({0, 1, 1727});
  if (endOfPage)
    w.Rtc();
  w.AlignByte();
  return ApfPage{flags, w.Bytes(), imageLength};
}

TEST(FaxUnpacker, RawPagesDecodeOnlyTheirOwnBytes) {
  qvtest::TempDir dir;
  const std::string name = dir.File("raw.apf");
  // Page 1 lacks its end-of-page codes, page 2 claims no data at all; neither may decode the
  // lines of the page behind it.
  ApfPage empty = RawPage(qv::pfHighRes, 0, false);
  qvtest::WriteBytes(name, qvdec::ApfBytes({RawPage(qv::pfHighRes, 3, false), empty,
                                            RawPage(qv::pfHighRes, 7, true)}));
  struct Case {
    int page;
    size_t lines;
  };
  // Page 1's last line has no end-of-line code after it, so it is not finished.
  for (const Case c : {Case{1, 2}, Case{2, 0}, Case{3, 7}}) {
    Unpacker u;
    ASSERT_EQ(qv::DecodePage(u.unp, name, c.page), 0) << c.page;
    EXPECT_EQ(u.Lines().size(), c.lines) << c.page;
  }
}

TEST(FaxUnpacker, RawPageRunningPastTheFileIsNotAnApfFile) {
  qvtest::TempDir dir;
  const std::string name = dir.File("cut.apf");
  ApfPage page = RawPage(qv::pfHighRes, 3, false);
  // The header claims 500 bytes more than the file holds.
  page.imageLength = static_cast<int32_t>(page.data.size()) + 500;
  qvtest::WriteBytes(name, qvdec::ApfBytes({page}));
  Unpacker u;
  EXPECT_EQ(qv::DecodePage(u.unp, name, 1), qv::errNotApfFile);
}

TEST(FaxUnpacker, LineRecordPagesStopAtTheirEndOrTheirLength) {
  qvtest::TempDir dir;
  // A record page without its end-of-page record, followed by a second page.
  const std::string name = dir.File("rec.apf");
  // Built without RecordPage, which would append the end-of-page record that this page has to
  // lack.
  ApfPage first{qv::pfHighRes | qv::pfLengthWords, qvdec::AsLineRecords(Pattern("III"))};
  qvtest::WriteBytes(name, qvdec::ApfBytes({first, RecordPage(qv::pfHighRes, Pattern("IIIII"))}));
  Unpacker u;
  ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
  // Three lines are coded but two delivered: as on a raw page, the last one has nothing behind it
  // to finish it. Reading on into the second page would have given more.
  EXPECT_EQ(u.Lines().size(), 2u);
  // A record cut short by the end of the file is a read error.
  const std::string cut = dir.File("cut.apf");
  std::vector<uint8_t> bytes = qvdec::ApfBytes({RecordPage(qv::pfHighRes, Pattern("III"))});
  bytes.resize(bytes.size() - 6);
  ApfPage longer{qv::pfHighRes | qv::pfLengthWords, {}, 10000};
  std::vector<uint8_t> header = qvdec::ApfBytes({longer});
  // Bytes 64 to 79 are the first page's header. Taking it from a page that claims 10000 bytes
  // makes the stated length reach past the end of the file, so the file's end is met before the
  // page's. For a raw page the same situation gives errNotApfFile instead.
  std::copy(header.begin() + 64, header.begin() + 80, bytes.begin() + 64);
  qvtest::WriteBytes(cut, bytes);
  Unpacker v;
  EXPECT_EQ(qv::DecodePage(v.unp, cut, 1), qv::errReadBeyondEof);
}

TEST(FaxUnpacker, ConverterPageOfNLinesDeliversN) {
  qvtest::TempDir dir;
  const std::string name = dir.File("n.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(0, Pattern("IBIBBIIB"))}));
  Unpacker u;
  ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
  // At standard resolution each of the 8 lines is delivered twice, 16 in all, while LinesDecoded
  // stays at 8.
  EXPECT_EQ(Shape(u.Lines()), "IIBBIIBBBBIIIIBB");
  EXPECT_EQ(u.unp->LinesDecoded, 8);
}

TEST(FaxUnpacker, InvertFlipsTheDeliveredBytes) {
  qvtest::TempDir dir;
  const std::string name = dir.File("inv.apf");
  qvtest::WriteBytes(name, qvdec::ApfBytes({RecordPage(qv::pfHighRes, Pattern("I"))}));
  Unpacker u;
  u.unp->Invert = 1;
  ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
  ASSERT_EQ(u.Lines().size(), 1u);
  // The inked line starts with 0x80 and is white elsewhere, so inverting gives 0x7F first and 0xFF
  // in the last of its 216 bytes.
  EXPECT_EQ(u.Lines()[0].data[0], 0x7F);
  EXPECT_EQ(u.Lines()[0].data[215], 0xFF);
}

TEST(FaxUnpacker, StatusAbortYieldAndOutputErrors) {
  qvtest::TempDir dir;
  const std::string name = dir.File("s.apf");
  const std::vector<uint8_t> file =
      qvdec::ApfBytes({RecordPage(qv::pfHighRes, Pattern(std::string(40, 'I')))});
  qvtest::WriteBytes(name, file);
  // What precedes the image data is the 64 bytes of file header and the 16 of the page header.
  const int32_t imageLength = static_cast<int32_t>(file.size() - 80);
  {
    Unpacker u;
    qv::SetUnpackerStatusProc(u.unp, RecordStatus);
    u.unp->BytesTotal = imageLength;
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    // After every decoded byte (not the record counts: 41 records; and the end-of-page record
    // ends the page after its fifth byte) and once more at the end.
    EXPECT_EQ(u.rec.statusCalls, imageLength - 41 * 2 - 7 + 1);
    EXPECT_EQ(u.rec.lastDone, imageLength);
    EXPECT_EQ(u.rec.lastTotal, imageLength);
  }
  {
    Unpacker u;
    // An abort is no error: the callback sets the flag while returning 0, DecodePage also returns
    // 0, and the line being delivered is the last.
    u.rec.abortAtLine = 5;
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    EXPECT_EQ(u.Lines().size(), 5u);
  }
  {
    Unpacker u;
    // The callback's own error code comes back from DecodePage unchanged, and no line follows the
    // failed one.
    u.rec.failAt = 3;
    EXPECT_EQ(qv::DecodePage(u.unp, name, 1), -55);
    EXPECT_EQ(u.Lines().size(), 3u);
  }
  {
    int yields = 0;
    // Returning true from the hook asks the decoder to quit. This one counts its calls and would
    // do so only after a million, so a decode that yields endlessly can't hang the test.
    auto old = qv::SetYieldHook([&] { return ++yields > 1000000; });
    Unpacker u;
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    EXPECT_GT(yields, 0);
    const int withYield = yields;
    yields = 0;
    qv::ClearUnpackerFlags(u.unp, qv::ufYield);
    ASSERT_EQ(qv::DecodePage(u.unp, name, 1), 0);
    EXPECT_EQ(yields, 0);
    // Yielding happens less often than once per decoded byte.
    EXPECT_LT(withYield, imageLength);
    qv::SetYieldHook([] { return true; });
    qv::SetUnpackerFlags(u.unp, qv::ufYield);
    EXPECT_EQ(qv::DecodePage(u.unp, name, 1), qv::errGotQuitMsg);
    // The hook is not tied to an unpacker record, so the previous one is put back for the tests
    // that follow.
    qv::SetYieldHook(old);
  }
}

// Lines of many short runs, so that a page's records fill the pack buffer more than once.
std::vector<std::vector<uint8_t>> BusyLines(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> lines;
  for (int i = 0; i < count; ++i) {
    std::vector<int> runs;
    for (int left = 1728; left > 0;) {
      // Runs are at least 1 pixel and are cut to what is left, so they add up to exactly 1728.
      // Every third line draws runs of up to 600 pixels and the others up to 40, which mixes short
      // and long records.
      const int run = std::min<int>(left, 1 + static_cast<int>(rng() % (i % 3 == 0 ? 600 : 40)));
      runs.push_back(run);
      left -= run;
    }
    lines.push_back(CodedLine(runs));
  }
  return lines;
}

// What a decode delivered and returned: without a status procedure the line records are
// decoded in large pieces, with one record by record; nothing else may differ.
struct DecodeOutcome {
  int result;
  std::vector<Delivered> lines;
  // Compares the result and the bytes of the lines in order. Flags need no comparison because
  // Lines() already keeps only calls with flags 0; page numbers are not compared.
  bool operator==(const DecodeOutcome& o) const {
    if (result != o.result || lines.size() != o.lines.size())
      return false;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].data != o.lines[i].data)
        return false;
    return true;
  }
};

// Does nothing; its mere presence as status procedure makes the decoder work record by record.
void IgnoreStatus(qv::TFaxUnpackerRec*, const std::string&, int32_t, int32_t, int32_t) {}

DecodeOutcome DecodeWith(const std::string& name, bool status, int failAt, int abortAt) {
  Unpacker u;
  u.rec.failAt = failAt;
  u.rec.abortAtLine = abortAt;
  if (status)
    qv::SetUnpackerStatusProc(u.unp, IgnoreStatus);
  const int result = qv::DecodePage(u.unp, name, 1);
  return {result, u.Lines()};
}

TEST(FaxUnpacker, RecordsDecodedTogetherDeliverWhatRecordByRecordDelivers) {
  qvtest::TempDir dir;
  const auto lines = BusyLines(3000, 5);
  const std::vector<uint8_t> whole = qvdec::ApfBytes({RecordPage(qv::pfHighRes, lines)});
  // The page must span more than two packs, or the cases meant to stop beyond the first pack would
  // not test the passage from one to the next.
  ASSERT_GT(whole.size(), 2 * qv::kUnpackPackBytes);
  struct Case {
    const char* what;
    size_t cutAt; // bytes of the file kept; 0: all
    int failAt;
    int abortAt;
  };
  const Case cases[] = {
      {"whole page", 0, 0, 0},
      {"cut in a record's count", whole.size() / 2 | 1, 0, 0},
      {"cut in a record's data", qv::kUnpackPackBytes + 77, 0, 0},
      {"cut just past a full pack", qv::kUnpackPackBytes + 80 + 2 * 1500, 0, 0},
      {"output fails early", 0, 7, 0},
      {"output fails past the first pack", 0, 2500, 0},
      {"abort from the output", 0, 0, 2100},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = whole;
    if (c.cutAt != 0)
      bytes.resize(c.cutAt);
    const std::string name = dir.File("busy.apf");
    qvtest::WriteBytes(name, bytes);
    const DecodeOutcome together = DecodeWith(name, false, c.failAt, c.abortAt);
    const DecodeOutcome oneByOne = DecodeWith(name, true, c.failAt, c.abortAt);
    EXPECT_TRUE(together == oneByOne) << c.what;
    // Guards against two decodes agreeing merely because neither delivered anything.
    EXPECT_GT(together.lines.size(), 0u) << c.what;
    if (c.cutAt != 0) {
      EXPECT_EQ(together.result, qv::errReadBeyondEof) << c.what;
    }
  }
}

TEST(FaxUnpacker, PageIndexFollowsTheFile) {
  qvtest::TempDir dir;
  const std::string name = dir.File("pages.apf");
  // Writes one page per digit, with as many lines as the digit says, so that the line count
  // identifies the page decoded. It always writes the same file name.
  auto write = [&](const std::string& patterns) {
    std::vector<ApfPage> pages;
    for (char c : patterns)
      pages.push_back(RecordPage(qv::pfHighRes, Pattern(std::string(c - '0', 'I'))));
    qvtest::WriteBytes(name, qvdec::ApfBytes(pages));
  };
  auto linesOf = [&](Unpacker& u, int page) {
    u.rec.calls.clear();
    EXPECT_EQ(qv::DecodePage(u.unp, name, page), 0) << page;
    return u.Lines().size();
  };
  write("123456789");
  // One record serves all the decodes below, since the page index under test is kept from call to
  // call; a new Unpacker for each would hide a stale index.
  Unpacker u;
  // Forward, backward and jumping ahead: each page has as many lines as its number.
  for (int page : {1, 2, 3, 9, 4, 1, 8, 5, 7, 6})
    EXPECT_EQ(linesOf(u, page), static_cast<size_t>(page));
  // The file replaced by one whose pages have other lengths: the index starts afresh.
  write("9876");
  for (int page : {4, 1, 3, 2})
    EXPECT_EQ(linesOf(u, page), static_cast<size_t>(10 - page));
  EXPECT_EQ(qv::DecodePage(u.unp, name, 5), qv::errNotApfFile);
  // Another file through the same record.
  const std::string other = dir.File("other.apf");
  qvtest::WriteBytes(other, qvdec::ApfBytes({RecordPage(qv::pfHighRes, Pattern("II"))}));
  u.rec.calls.clear();
  ASSERT_EQ(qv::DecodePage(u.unp, other, 1), 0);
  EXPECT_EQ(u.Lines().size(), 2u);
  // Back to the first file after another was decoded: its page 2 has 10 - 2 = 8 lines, so neither
  // the other file's index nor the one from before the rewrite may be used.
  EXPECT_EQ(linesOf(u, 2), 8u);
}

TEST(FaxUnpacker, StartAndEndCallsPassTheBufferUnchanged) {
  // DeliverLine is called directly, without decoding a page, so the page number passed on has to
  // come from CurrPage.
  Unpacker u;
  u.unp->CurrPage = 4;
  EXPECT_EQ(qv::DeliverLine(u.unp, qv::kUnpackPageStart), 0);
  EXPECT_EQ(qv::DeliverLine(u.unp, qv::kUnpackPageEnd), 0);
  ASSERT_EQ(u.rec.calls.size(), 2u);
  EXPECT_EQ(u.rec.calls[0].flags, 1);
  EXPECT_EQ(u.rec.calls[1].flags, 2);
  EXPECT_EQ(u.rec.calls[1].page, 4);
}

} // namespace
