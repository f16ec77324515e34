/*
 * Checks how APF fax file headers are written and read, and the walk from page to page, on files
 * built byte by byte in a temporary folder. FileHeaderBytes starts a file in memory and AppendPage
 * adds pages behind it; tests then pad or damage the bytes, store them and read them back. The
 * walk starts at the offset in the file header and steps on by the length in each page header, so
 * one wrong length misplaces the pages after it.
 */
#include "codec/ApfFile.h"

#include <gtest/gtest.h>

#include "platform/ErrorCodes.h"
#include "platform/LittleEndian.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qvtest::TempDir;

// The offset is just written into the header: a caller passing more than 64, the header's size,
// must add the bytes in between before the first page.
std::vector<uint8_t> FileHeaderBytes(uint16_t pageCount, int32_t firstPage = 64) {
  TApfFileHeader h = NewApfFileHeader();
  h.PageCount = pageCount;
  h.FirstPageOffset = firstPage;
  const auto b = ApfFileHeaderToBytes(h);
  return {b.begin(), b.end()};
}

// Pages must be appended in order and without gaps, since the next header is looked for 16 bytes
// plus ImageLength after the start of this one.
void AppendPage(std::vector<uint8_t>& file, uint16_t flags, std::vector<uint8_t> data) {
  TApfPageHeader ph;
  ph.ImageLength = static_cast<int32_t>(data.size());
  ph.Flags = flags;
  const auto b = ApfPageHeaderToBytes(ph);
  file.insert(file.end(), b.begin(), b.end());
  file.insert(file.end(), data.begin(), data.end());
}

TEST(ApfFile, FileHeaderFieldsLandAtTheirOffsets) {
  TApfFileHeader h = NewApfFileHeader();
  h.FileDate = 0x5A2B9C4D;
  SetApfStationId(h, "ABC");
  h.PageCount = 0x0102;
  const auto b = ApfFileHeaderToBytes(h);
  // Numbers are stored low byte first, so the date 0x5A2B9C4D begins with 4D at byte 6. The
  // station ID's length is byte 10, and its 20 characters fill bytes 11 to 30.
  const std::vector<uint8_t> expectStart = {'A',  'P',  'F',  '1', '0', 0x1A, 0x4D,
                                            0x9C, 0x2B, 0x5A, 3,   'A', 'B',  'C'};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 14), expectStart);
  for (size_t i = 14; i < 31; ++i)
    EXPECT_EQ(b[i], ' ') << i;
  EXPECT_EQ(b[31], 0);
  EXPECT_EQ(b[32], 0x02);
  EXPECT_EQ(b[33], 0x01);
  EXPECT_EQ(GetLeI32(&b[34]), 64);
  for (size_t i = 38; i < 64; ++i)
    EXPECT_EQ(b[i], 0) << i;

  const TApfFileHeader back = ApfFileHeaderFromBytes(b.data());
  EXPECT_TRUE(HasApfSignature(back));
  EXPECT_EQ(back.FileDate, h.FileDate);
  EXPECT_EQ(ApfStationIdText(back), "ABC");
  EXPECT_EQ(back.PageCount, 0x0102);
  EXPECT_EQ(back.FirstPageOffset, 64);
}

TEST(ApfFile, PageHeaderBytes) {
  TApfPageHeader ph;
  ph.ImageLength = 0x01020304;
  ph.Flags = pfLengthWords | pfHighRes | pfWide;
  const auto b = ApfPageHeaderToBytes(ph);
  const ApfPageHeaderBytes expect = {4, 3, 2, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(b, expect);
  const TApfPageHeader back = ApfPageHeaderFromBytes(b.data());
  EXPECT_EQ(back.ImageLength, ph.ImageLength);
  EXPECT_EQ(back.Flags, ph.Flags);
}

TEST(ApfFile, StationIdIsBlankFilledAndCut) {
  struct Case {
    std::string id;
    uint8_t length;
    std::string stored;
  };
  const Case cases[] = {
      {"", 0, std::string(20, ' ')},
      {"ABC", 3, "ABC" + std::string(17, ' ')},
      {"12345678901234567890", 20, "12345678901234567890"},
      {"123456789012345678901234", 20, "12345678901234567890"},
  };
  for (const auto& c : cases) {
    TApfFileHeader h = NewApfFileHeader();
    SetApfStationId(h, c.id);
    // The length is counted after the cut: 24 characters given are stored and counted as 20.
    EXPECT_EQ(h.StationIdLength, c.length) << c.id;
    EXPECT_EQ(std::string(h.StationId.begin(), h.StationId.end()), c.stored) << c.id;
  }
  TApfFileHeader bad = NewApfFileHeader();
  bad.StationIdLength = 200; // a foreign file's length byte cannot read past the field
  EXPECT_EQ(ApfStationIdText(bad).size(), 20u);
}

TEST(ApfFile, IsApfFile) {
  TempDir dir;
  qvtest::WriteBytes(dir.File("short"), {'A', 'P', 'F', '1', '0'});
  // The six signature bytes are enough here, so a file can pass and still be too short for
  // ReadApfHeader, which needs 64.
  qvtest::WriteBytes(dir.File("sig"), {'A', 'P', 'F', '1', '0', 0x1A});
  qvtest::WriteBytes(dir.File("other"), {'A', 'P', 'F', '1', '0', 0x1B, 0, 0});
  EXPECT_FALSE(IsApfFile(dir.File("short")));
  EXPECT_TRUE(IsApfFile(dir.File("sig")));
  EXPECT_FALSE(IsApfFile(dir.File("other")));
  EXPECT_FALSE(IsApfFile(dir.File("missing")));
  EXPECT_FALSE(IsApfFile(dir.Path()));
  EXPECT_FALSE(IsApfFile(""));
}

TEST(ApfFile, ReadApfHeaderResults) {
  TempDir dir;
  qvtest::WriteBytes(dir.File("short"), {'A', 'P', 'F', '1', '0'});
  auto foreign = FileHeaderBytes(1);
  foreign[4] = '1';
  qvtest::WriteBytes(dir.File("foreign"), foreign);
  qvtest::WriteBytes(dir.File("good"), FileHeaderBytes(7));
  auto sixOnly = FileHeaderBytes(1);
  // One byte short but with a good signature, so the length alone is the reason for the refusal.
  sixOnly.resize(63);
  qvtest::WriteBytes(dir.File("63"), sixOnly);

  TApfFileHeader h;
  EXPECT_EQ(ReadApfHeader("", h), errFileNotFound);
  EXPECT_EQ(ReadApfHeader(dir.File("missing"), h), errFileNotFound);
  EXPECT_EQ(ReadApfHeader(dir.File("nodir/x.apf"), h), errFileNotFound);
  EXPECT_EQ(ReadApfHeader(dir.File("short"), h), errReadBeyondEof);
  EXPECT_EQ(ReadApfHeader(dir.File("63"), h), errReadBeyondEof);
  EXPECT_EQ(ReadApfHeader(dir.File("foreign"), h), errNotApfFile);
  EXPECT_EQ(ReadApfHeader(dir.Path(), h), errAccessDenied);
  ASSERT_EQ(ReadApfHeader(dir.File("good"), h), 0);
  EXPECT_EQ(h.PageCount, 7);
}

TEST(ApfFile, PageWalk) {
  TempDir dir;
  auto file = FileHeaderBytes(3);
  AppendPage(file, pfLengthWords, {1, 2, 3});
  AppendPage(file, pfHighRes, {}); // an empty page: the next header follows at once
  AppendPage(file, pfWide | pfHighRes, {9, 9, 9, 9, 9});
  qvtest::WriteBytes(dir.File("three.apf"), file);

  struct Case {
    int page;
    int result;
    int32_t length;
    uint16_t flags;
  };
  // Page 0 succeeds without reading a page header, so the preset -1 and 0xEEEE must survive. Page
  // 4 is past the count of 3 and is refused, as is -1. The headers lie at 64, 83 (64 + 16 + 3) and
  // 99 (83 + 16 + 0).
  const Case cases[] = {
      {1, 0, 3, pfLengthWords},  {2, 0, 0, pfHighRes},       {3, 0, 5, pfWide | pfHighRes},
      {4, errNotApfFile, -1, 0}, {-1, errNotApfFile, -1, 0}, {0, 0, -1, 0xEEEE},
  };
  for (const auto& c : cases) {
    TApfPageHeader ph;
    ph.ImageLength = -1;
    ph.Flags = 0xEEEE;
    EXPECT_EQ(ReadApfPageHeader(dir.File("three.apf"), c.page, ph), c.result) << c.page;
    if (c.result == 0) {
      EXPECT_EQ(ph.ImageLength, c.length) << c.page;
      EXPECT_EQ(ph.Flags, c.flags) << c.page;
    }
  }
  TApfPageHeader ph;
  EXPECT_EQ(ReadApfPageHeader("", 1, ph), errFileNotFound);
}

TEST(ApfFile, WalkHonoursStoredFirstPageOffset) {
  TempDir dir;
  auto file = FileHeaderBytes(2, 80);
  file.insert(file.end(), 16, 0xCC); // 16 further bytes behind the file header
  AppendPage(file, pfLengthWords, {1, 2});
  AppendPage(file, pfLengthWords | pfWide, {3});
  qvtest::WriteBytes(dir.File("f80.apf"), file);
  TApfPageHeader ph;
  ASSERT_EQ(ReadApfPageHeader(dir.File("f80.apf"), 2, ph), 0);
  EXPECT_EQ(ph.ImageLength, 1);
  EXPECT_EQ(ph.Flags, pfLengthWords | pfWide);

  // On an open file the walk ends at the page's first data byte.
  PosixFile f;
  ASSERT_EQ(f.OpenRead(dir.File("f80.apf")), 0);
  TApfFileHeader h;
  // The file header must be read first, as SeekApfPage works from it. Page 1's header is at 80 and
  // its data at 96, page 2's header at 98, so the read below starts at 114, on the byte 3.
  ASSERT_EQ(ReadApfHeaderFrom(f, h), 0);
  ASSERT_EQ(SeekApfPage(f, h, 2, ph), 0);
  uint8_t first = 0;
  ASSERT_EQ(f.ReadExact(&first, 1), 0);
  EXPECT_EQ(first, 3);
}

TEST(ApfFile, TruncatedOrCorruptFilesGiveFileErrors) {
  TempDir dir;
  auto file = FileHeaderBytes(2);
  AppendPage(file, pfLengthWords, {1, 2, 3});
  auto cut = file;
  cut.resize(cut.size() - 1); // page 1's data cut short: page 2's header is beyond the end
  // Page 1's header, bytes 64 to 79, is whole and still reads; page 2's would start at 83 in a
  // file of 82 bytes.
  qvtest::WriteBytes(dir.File("cut.apf"), cut);
  TApfPageHeader ph;
  EXPECT_EQ(ReadApfPageHeader(dir.File("cut.apf"), 1, ph), 0);
  EXPECT_EQ(ReadApfPageHeader(dir.File("cut.apf"), 2, ph), errReadBeyondEof);

  auto negative = FileHeaderBytes(2);
  AppendPage(negative, 0, {});
  // Page 1's header ends at 80, so this length puts page 2 at -920, where no seek can go. The zero
  // bytes added next rule out a file that is merely too short.
  PutLeI32(&negative[64], -1000); // a length that points before the start of the file
  negative.resize(negative.size() + 32, 0);
  qvtest::WriteBytes(dir.File("neg.apf"), negative);
  EXPECT_EQ(ReadApfPageHeader(dir.File("neg.apf"), 2, ph), -ecSeekError);
}

} // namespace
