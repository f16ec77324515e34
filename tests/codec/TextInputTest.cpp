/*
 * Turns short texts into fax pages and checks them at three levels: the stored APF records, the
 * picture an independent decoder makes of them, and the reader's state after single reads.
 * Conversion tests go through Convert, which writes the text, sets up and runs a converter and
 * parses its output with ReadApfPages; DecodeWithG3topbm turns a page's records back into pixels.
 * DirectReader leaves out the output stage and calls ReadTextLine row by row, so line cutting,
 * form feeds and byte counts can be watched between rows. A converter needs its font loaded before
 * a file is opened.
 */
#include "codec/TextInput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/FaxConverter.h"
#include "codec/FaxFont.h"
#include "platform/ErrorCodes.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/TempDir.h"

namespace {

// A page of an APF file as written: its flags and its line records (the last one is the
// end-of-page sequence).
struct ApfPage {
  uint16_t flags = 0;
  std::vector<std::vector<uint8_t>> records;
  // The end-of-page record is stored with the others but draws nothing, so it is taken off: 17
  // records mean 16 raster lines. The check for empty keeps 0 - 1 from wrapping round to a huge
  // size_t.
  size_t RasterLines() const { return records.empty() ? 0 : records.size() - 1; }
};

// Reads n bytes as a little-endian number, highest byte first: 34 12 gives 0x12, then 0x1234. A
// position outside the data makes at() throw, so a wrong offset ends the test.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = (v << 8) | b.at(at + i);
  return v;
}

// Walks the pages by the lengths stored in the data: the page count is at byte 32 and the first
// page's offset at byte 34. Pages lie back to back, so the next 16-byte page header is expected
// where the previous page's last record ended.
std::vector<ApfPage> ReadApfPages(const std::string& path) {
  const auto b = qvtest::ReadBytes(path);
  EXPECT_GE(b.size(), 64u);
  EXPECT_EQ(std::memcmp(b.data(), "APF10\x1A", 6), 0);
  const unsigned count = Le(b, 32, 2);
  std::vector<ApfPage> pages;
  size_t pos = Le(b, 34, 4);
  for (unsigned p = 0; p < count; ++p) {
    ApfPage page;
    const size_t length = Le(b, pos, 4);
    page.flags = static_cast<uint16_t>(Le(b, pos + 4, 2));
    pos += 16;
    const size_t end = pos + length;
    while (pos < end) {
      // The 2-byte count covers the data only, so a record of 3 bytes moves pos on by 5.
      const size_t n = Le(b, pos, 2);
      page.records.emplace_back(b.begin() + pos + 2, b.begin() + pos + 2 + n);
      pos += 2 + n;
    }
    // The records must fill the page's length exactly; one that runs over leaves pos beyond end.
    EXPECT_EQ(pos, end);
    pages.push_back(std::move(page));
  }
  // Nothing may follow the last page.
  EXPECT_EQ(pos, b.size());
  return pages;
}

class TextInput : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  std::string WriteText(const std::string& text, const std::string& name = "in.txt") {
    // The stream is a temporary, so it is flushed and closed when this statement ends, before a
    // converter opens the file. Binary mode keeps \r, \n and zero bytes as given.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }

  // The defaults give no line limit, the 16-row font and width code 1, a page of 1728 pixels; code
  // 2 gives 2048.
  struct Settings {
    unsigned linesPerPage = 0;
    unsigned tabStop = 0; // 0: leave the default
    int cellBytes = qv::kStandardCellBytes;
    bool highRes = false;
    int widthCode = 1;
  };

  // Converts text into an APF file and returns the converter's result.
  int Convert(const std::string& text, const Settings& s, std::vector<ApfPage>* pages = nullptr) {
    const std::string in = WriteText(text);
    qv::TFaxConverterRec* conv = nullptr;
    // EXPECT is used because ASSERT returns without a value, which a function returning int cannot
    // do.
    EXPECT_EQ(qv::NewTextConverter(conv), 0);
    qv::SetTabStop(conv, s.tabStop);
    qv::SetLinesPerPage(conv, s.linesPerPage);
    // The cells are loaded for the same resolution that the converter is given next; at fine
    // resolution each text line takes 32 raster rows instead of 16.
    EXPECT_EQ(qv::LoadFontCells(conv, "APFAX.FNT", s.cellBytes, s.highRes), 0);
    qv::SetConverterResolution(conv, s.highRes);
    qv::SetConverterWidth(conv, s.widthCode);
    const int rc = qv::ConvertToApfFile(conv, in, Path("out.apf"));
    // Disposed on failure too, and before the output is parsed; only rc is needed from here on.
    qv::DisposeTextConverter(conv);
    if (rc == 0 && pages)
      *pages = ReadApfPages(Path("out.apf"));
    return rc;
  }

  // Decodes one page with netpbm's g3topbm; gives its width and height and the rows' bytes.
  bool DecodeWithG3topbm(const ApfPage& page, int& width, int& height,
                         std::vector<std::vector<uint8_t>>* rows = nullptr) {
    {
      // The enclosing block closes the stream, so the data is on disk before g3topbm starts. The
      // records go out without their counts, end-of-page sequence included, as one continuous bit
      // stream.
      std::ofstream g3(Path("page.g3"), std::ios::binary);
      for (const auto& r : page.records)
        g3.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
    }
    // The records hold the first pixel code in the lowest bit of a byte, while g3topbm expects the
    // highest unless told otherwise.
    if (qvtest::RunProgram({"g3topbm", "-reversebits", Path("page.g3")}, "", Path("page.pbm"),
                           "/dev/null") != 0)
      return false;
    std::vector<qvtest::PbmImage> images;
    std::string error;
    if (!qvtest::ReadPbmFile(Path("page.pbm"), images, error))
      return false;
    const qvtest::PbmImage& img = images[0];
    width = img.width;
    height = img.height;
    if (rows) {
      rows->clear();
      for (int y = 0; y < height; ++y)
        rows->emplace_back(img.Row(y), img.Row(y) + img.RowBytes());
    }
    return true;
  }

  qvtest::TempDir dir_;
};

std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// Raster lines per text line with the standard font.
constexpr size_t kRows = 16;

struct PageCase {
  const char* name;
  std::string text;
  unsigned linesPerPage;
  bool highRes;
  std::vector<size_t> rasterLines; // per page
};

// A page limit opens a new page only when another line follows: 60 lines at a limit of 60 stay on
// one page, 61 make two. Text behind a form feed starts the next page, a line break right behind
// it adds no blank line there, and a form feed that ends the file opens no further page.
TEST_F(TextInput, PagesAndTheirHeightsFollowTheReaderRules) {
  // The size of rasterLines is also the expected page count. The case with a zero byte passes its
  // length of 7, because a std::string made from the bare literal would stop after "a".
  const PageCase cases[] = {
      {"empty file: one page, one blank line", "", 0, false, {1}},
      {"lines per page at the limit", Lines(60), 60, false, {60 * kRows}},
      {"one over the limit", Lines(61), 60, false, {60 * kRows, kRows}},
      {"no limit", Lines(70), 0, false, {70 * kRows}},
      {"text, form feed, text", "one\ftwo\r\nthree\r\n", 0, false, {kRows, 2 * kRows}},
      {"line ending in a form feed", "one\f\r\ntwo\r\n", 0, false, {kRows, kRows}},
      {"form feed at the very end", "one\r\ntwo\f", 0, false, {2 * kRows}},
      {"line of a form feed only", "one\r\n\f\r\ntwo\r\n", 0, false, {2 * kRows, kRows}},
      {"two form feeds in a row", "one\f\ftwo\r\n", 0, false, {kRows, 0, kRows}},
      {"form feed opens a full next page", "a\f" + Lines(3), 3, false, {kRows, 3 * kRows}},
      {"LF and lone CR line ends", "a\nb\rc\r\nd", 0, false, {4 * kRows}},
      {"form feed behind a zero byte", std::string("a\0b\fc\r\n", 7), 0, false, {kRows, kRows}},
      {"fine resolution doubles the rows", Lines(3), 0, true, {3 * 2 * kRows}},
      {"fine resolution, empty file", "", 0, true, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.linesPerPage = c.linesPerPage;
    s.highRes = c.highRes;
    std::vector<ApfPage> pages;
    ASSERT_EQ(Convert(c.text, s, &pages), 0);
    ASSERT_EQ(pages.size(), c.rasterLines.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(pages[p].RasterLines(), c.rasterLines[p]) << "page " << p + 1;
      // Both resolutions have 4 set, and fine resolution adds 1.
      EXPECT_EQ(pages[p].flags, c.highRes ? 5 : 4);
      // The independent decoder agrees on the page's size (it cannot show an empty page).
      if (c.rasterLines[p] == 0)
        continue;
      int width = 0, height = 0;
      ASSERT_TRUE(DecodeWithG3topbm(pages[p], width, height)) << "page " << p + 1;
      EXPECT_EQ(width, 1728);
      EXPECT_EQ(static_cast<size_t>(height), c.rasterLines[p]) << "page " << p + 1;
    }
  }
}

TEST_F(TextInput, SmallFontAndWidePages) {
  Settings s;
  s.cellBytes = qv::kSmallCellBytes;
  s.widthCode = 2;
  std::vector<ApfPage> pages;
  ASSERT_EQ(Convert(Lines(5), s, &pages), 0);
  ASSERT_EQ(pages.size(), 1u);
  // The wide page adds 2 to the 4 seen on normal pages; the 1 for fine resolution stays clear.
  EXPECT_EQ(pages[0].flags, 6);
  EXPECT_EQ(pages[0].RasterLines(), 5 * 8u);
  int width = 0, height = 0;
  ASSERT_TRUE(DecodeWithG3topbm(pages[0], width, height));
  EXPECT_EQ(width, 2048);
  EXPECT_EQ(height, 40);
}

// What the page shows, decoded by g3topbm, is the text drawn with the font behind the margin.
TEST_F(TextInput, DecodedPageShowsTheRenderedTextBehindTheLeftMargin) {
  // Codes above 0x7F are negative where char is signed, so a glyph index taken from them without a
  // cast could pick the wrong cell.
  const std::string text = "Fax \xC9\xCD\xBB \xB0\xB1\xB2 ~{|}";
  std::vector<ApfPage> pages;
  ASSERT_EQ(Convert(text + "\r\n", Settings{}, &pages), 0);
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;
  ASSERT_TRUE(DecodeWithG3topbm(pages.at(0), width, height, &rows));
  ASSERT_EQ(height, 16);

  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  ASSERT_EQ(qv::LoadFontCells(conv, "", qv::kStandardCellBytes, false), 0);
  // RenderTextRow counts rows from 1 and the decoded rows count from 0, hence rows[r - 1] below.
  // The buffer is new for each row because drawing only adds black bits.
  for (int r = 1; r <= 16; ++r) {
    std::vector<uint8_t> drawn(4096, 0);
    qv::RenderTextRow(conv, text.c_str(), r, drawn.data());
    for (int x = 0; x < 1728; ++x) {
      // Page pixel x shows text pixel x - 50, and the 50 margin pixels must be white; src >= 0 is
      // tested first so that no negative index is used. The leftmost pixel is the highest bit:
      // page pixel 53 is text pixel 3, bit 4 of byte 0.
      const int src = x - 50;
      const bool want = src >= 0 && ((drawn[src / 8] >> (7 - src % 8)) & 1);
      const bool got = (rows[r - 1][x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(got, want) << "row " << r << " pixel " << x;
    }
  }
  qv::DisposeTextConverter(conv);
}

// A tab that already stands on a stop still moves to the next one: "abcd" ends at column 4 and the
// tab runs to 8. With a stop of 3, "ab" and two tabs go from 2 to 3 and then to 6. With 255 the
// output ends at 144 characters, "a" and 143 blanks, so the "b" is lost.
TEST(ExpandTabs, TabsRunToTheNextMultipleOfTheTabStop) {
  struct Case {
    const char* text;
    unsigned tabStop;
    std::string want;
  };
  const Case cases[] = {
      {"a\tb", 4, "a   b"}, {"abcd\te", 4, "abcd    e"},
      {"\tx", 4, "    x"},  {"ab\t\tc", 3, "ab    c"},
      {"a\tb", 1, "a b"},   {"a\tb", 255, "a" + std::string(143, ' ')},
  };
  for (const auto& c : cases) {
    // One byte more than the longest line, for the terminating zero.
    char out[qv::kMaxTextLine + 1];
    qv::ExpandTabs(c.text, c.tabStop, out);
    EXPECT_EQ(out, c.want) << c.text << " / " << c.tabStop;
  }
}

TEST_F(TextInput, TabStopOfTwoHundredFiftySixIsKeptWithinAByte) {
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  // The text record belongs to the converter, so t must not be used after DisposeTextConverter
  // below.
  auto* t = static_cast<qv::TTextInputRec*>(conv->InputData);
  EXPECT_EQ(t->TabStop, 4);
  qv::SetTabStop(conv, 0);
  EXPECT_EQ(t->TabStop, 4);
  qv::SetTabStop(conv, 8);
  EXPECT_EQ(t->TabStop, 8);
  // Cut to a byte, 256 would become 0, and a stop of 0 has no next multiple for a tab to run to;
  // the value is held at 255 instead.
  qv::SetTabStop(conv, 256);
  EXPECT_EQ(t->TabStop, 255);
  qv::SetTabStop(conv, 100000);
  EXPECT_EQ(t->TabStop, 255);
  qv::DisposeTextConverter(conv);

  Settings s;
  s.tabStop = 256;
  std::vector<ApfPage> pages;
  ASSERT_EQ(Convert("a\tb\r\n", s, &pages), 0);
  EXPECT_EQ(pages.size(), 1u);
}

// Reads the current line the reader drew for a text, through its own procedures.
struct DirectReader {
  qv::TFaxConverterRec* conv = nullptr;
  qv::TTextInputRec* t = nullptr;
  // The order matters: t is taken from the converter just made, and OpenTextFile returns
  // errFontMissing unless a font is loaded first. A constructor cannot use ASSERT, so failures are
  // only recorded here.
  DirectReader(const std::string& file, int cellBytes, int widthCode = 1) {
    EXPECT_EQ(qv::NewTextConverter(conv), 0);
    t = static_cast<qv::TTextInputRec*>(conv->InputData);
    EXPECT_EQ(qv::LoadFontCells(conv, "", cellBytes, false), 0);
    qv::SetConverterWidth(conv, widthCode);
    EXPECT_EQ(qv::OpenTextFile(conv, file), 0);
  }
  // The file is closed first, since CloseTextFile still works through conv.
  ~DirectReader() {
    qv::CloseTextFile(conv);
    qv::DisposeTextConverter(conv);
  }
  // Each call asks for one raster row, so a text line takes 16 calls with the standard font and 8
  // with the small one.
  int Read(int& len, bool& eop, bool& more) {
    ++conv->CurrLine;
    // Drawing ORs glyph bits into the raster, so bits of the row before would stay black without
    // this.
    std::memset(conv->Raster.get(), 0, qv::kConverterBufferSize);
    return qv::ReadTextLine(conv, conv->Raster.get(), len, eop, more);
  }
};

TEST_F(TextInput, LongLinesAreCutBeforeAndAfterTabExpansion) {
  struct Case {
    std::string line;
    int cellBytes;
    int widthCode;
    size_t kept;
  };
  const std::string longLine(200, 'x');
  // Each division drops its remainder: 1728 / 20 is 86, less 2 for the margin, gives 84. On the
  // wide page the small font would have room for 170 - 4 = 166 characters, but lines are held to
  // 144. In the tab case 4 blanks come first, which leaves 140 of the x's.
  const Case cases[] = {
      {longLine, 48, 1, 84},  // 1728 / 20 - 50 / 20
      {longLine, 16, 1, 140}, // 1728 / 12 - 50 / 12
      {longLine, 48, 2, 100}, // 2048 / 20 - 50 / 20
      {longLine, 16, 2, 144}, // 144 before expansion
      {"\t" + longLine, 16, 2, 144},
  };
  for (const auto& c : cases) {
    DirectReader r(WriteText(c.line + "\r\nnext\r\n"), c.cellBytes, c.widthCode);
    int len = -1;
    // The start values are the opposite of what is expected, so a read that leaves them unset
    // fails.
    bool eop = true, more = false;
    ASSERT_EQ(r.Read(len, eop, more), 0);
    EXPECT_FALSE(eop);
    EXPECT_TRUE(more);
    EXPECT_EQ(std::strlen(r.t->CurrentLine), c.kept) << c.cellBytes << " " << c.widthCode;
    // The row's length is its pixels rounded up to bytes: 84 characters of 20 pixels are 1680
    // pixels, or 210 bytes.
    EXPECT_EQ(static_cast<size_t>(len), (c.kept * r.t->FontCells.GlyphWidth + 7) / 8);
  }
  // The rest of the long line is skipped: the next line read is the file's next one.
  DirectReader r(WriteText(longLine + "\r\nnext\r\n"), 48);
  int len = 0;
  bool eop = false, more = false;
  // 17 reads: the 16 rows of the long line, then the first row of the line behind it.
  for (size_t i = 0; i <= kRows; ++i)
    ASSERT_EQ(r.Read(len, eop, more), 0);
  EXPECT_STREQ(r.t->CurrentLine, "next");
  // Bytes done counts the characters kept plus the line break, never beyond the file's size.
  EXPECT_EQ(r.conv->BytesDone, static_cast<int32_t>(144 + 2 + 4 + 2));
  EXPECT_EQ(r.conv->BytesTotal, static_cast<int32_t>(200 + 2 + 4 + 2));
}

// A line break split over two fills of the 8192-byte read buffer still ends one line.
TEST_F(TextInput, LineBreaksAcrossTheReadBufferBoundary) {
  std::string head;
  for (int i = 0; i < 2047; ++i)
    head += "ab\r\n"; // 8188 bytes
  // Offsets count from 0, so byte 8191 is the last of the first fill, and a \n behind a \r arrives
  // only with the second.
  head += "abc";      // the break starts at byte 8191
  struct Case {
    const char* tail;
    size_t count;                  // text lines read
    std::vector<std::string> last; // the last of them
  };
  // The 2047 short lines, "abc" and "d" make 2049. In "\r\r\n" the first \r ends "abc" and the
  // pair behind it ends an empty line, which makes 2050.
  const Case cases[] = {
      {"\r\nd\r\n", 2049, {"abc", "d"}}, {"\rd", 2049, {"abc", "d"}},
      {"\nd", 2049, {"abc", "d"}},       {"\r\r\nd", 2050, {"abc", "", "d"}},
      {"\r\n", 2048, {"ab", "abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.tail)));
    DirectReader r(WriteText(head + c.tail), 16);
    std::vector<std::string> lines;
    int len = 0;
    bool eop = false, more = true;
    while (!eop) {
      ASSERT_EQ(r.Read(len, eop, more), 0);
      // GlyphRow is 2 right after a line's first row was drawn, so each line is collected once
      // although it takes 8 reads.
      if (!eop && r.t->GlyphRow == 2)
        lines.push_back(r.t->CurrentLine);
    }
    // more started out true, so the reader itself must have reported that no page follows.
    EXPECT_FALSE(more);
    ASSERT_EQ(lines.size(), c.count);
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.last.size(), lines.end()), c.last);
  }
}

// The last line has no break; adding 2 for one would give 4 bytes done in a file of 2.
TEST_F(TextInput, BytesDoneNeverPassesTheFileSize) {
  DirectReader r(WriteText("ab"), 16);
  int len = 0;
  bool eop = false, more = false;
  ASSERT_EQ(r.Read(len, eop, more), 0);
  EXPECT_EQ(r.conv->BytesTotal, 2);
  EXPECT_EQ(r.conv->BytesDone, 2);
}

TEST_F(TextInput, FormFeedTextIsHeldForTheNextPage) {
  DirectReader r(WriteText("one\ftwo\f"), 16);
  int len = 0;
  bool eop = false, more = false;
  // These are the 8 rows of "one". The text behind its form feed is already held, still with its
  // own form feed at the end.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(r.Read(len, eop, more), 0);
  EXPECT_STREQ(r.t->CurrentLine, "one");
  EXPECT_TRUE(r.t->TextHeld);
  EXPECT_STREQ(r.t->HeldText, "two\f");
  // The ninth read reports the end of the page, and it already makes the held text the current
  // line with its first row due, so the next page starts with "two".
  ASSERT_EQ(r.Read(len, eop, more), 0);
  EXPECT_TRUE(eop);
  EXPECT_TRUE(more);
  EXPECT_STREQ(r.t->CurrentLine, "two");
  EXPECT_EQ(r.t->GlyphRow, 1);
}

TEST_F(TextInput, ErrorsOfOpeningAndOfAMissingFont) {
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  // Without a loaded font nothing can be read.
  EXPECT_EQ(qv::OpenTextFile(conv, WriteText("x")), qv::errFontMissing);
  ASSERT_EQ(qv::LoadFontCells(conv, "", 48, false), 0);
  EXPECT_EQ(qv::OpenTextFile(conv, Path("nothing.txt")), qv::errFileNotFound);
  EXPECT_EQ(qv::ConvertToApfFile(conv, Path("nothing"), Path("out.apf")), qv::errFileNotFound);
  EXPECT_NE(access(Path("out.apf").c_str(), F_OK), 0) << "no output is left behind";
  // Only the sign is checked for a folder, as any negative code counts as an error.
  mkdir(Path("folder.txt").c_str(), 0700);
  EXPECT_LT(qv::OpenTextFile(conv, Path("folder.txt")), 0);
  qv::DisposeTextConverter(conv);
}

// A read error in the middle of a conversion ends it with the error and leaves no output.
// /proc/self/mem opens and then fails to read at offset 0 (nothing is mapped there).
TEST_F(TextInput, ReadErrorEndsTheConversionAndDeletesTheOutput) {
  const char* failing = "/proc/self/mem";
  {
    // Tries the same open and read beforehand; where the system does not fail them in this way,
    // the test could show nothing and is skipped.
    qv::PosixFile probe;
    size_t got = 0;
    char byte = 0;
    if (probe.OpenRead(failing) != 0 || probe.ReadUpTo(&byte, 1, got) != qv::errDeviceRead)
      GTEST_SKIP() << failing << " does not fail to read here";
  }
  // The link gives the failing file a name with an extension, inside the test's own directory.
  ASSERT_EQ(symlink(failing, Path("mem.txt").c_str()), 0);
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  ASSERT_EQ(qv::LoadFontCells(conv, "", 48, false), 0);
  EXPECT_EQ(qv::ConvertToApfFile(conv, Path("mem.txt"), Path("out.apf")), qv::errDeviceRead);
  qv::DisposeTextConverter(conv);
  EXPECT_NE(access(Path("out.apf").c_str(), F_OK), 0);
}

TEST_F(TextInput, DefaultExtensionIsTxt) {
  WriteText("hello\r\n", "letter.TXT");
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  ASSERT_EQ(qv::LoadFontCells(conv, "", 48, false), 0);
  // An empty output name puts the result beside the input, with the extension APF.
  EXPECT_EQ(qv::ConvertToApfFile(conv, Path("letter"), ""), 0);
  qv::DisposeTextConverter(conv);
  EXPECT_EQ(ReadApfPages(Path("letter.APF")).size(), 1u);
}

// Names are case-sensitive here: a name without extension also finds the lower-case letter.txt,
// while letter.TXT, when it exists, keeps first place.
TEST_F(TextInput, DefaultExtensionAlsoFindsLowerCaseTxt) {
  const auto convert = [&](const std::string& in, const std::string& out) {
    qv::TFaxConverterRec* conv = nullptr;
    EXPECT_EQ(qv::NewTextConverter(conv), 0);
    EXPECT_EQ(qv::LoadFontCells(conv, "", 48, false), 0);
    const int rc = qv::ConvertToApfFile(conv, in, out);
    qv::DisposeTextConverter(conv);
    return rc;
  };
  // The form feed makes two pages, while the letter.TXT written later makes one, so the page count
  // tells which input was taken.
  WriteText("one\ftwo\r\n", "letter.txt");
  ASSERT_EQ(convert(Path("letter"), ""), 0);
  EXPECT_EQ(ReadApfPages(Path("letter.APF")).size(), 2u);

  // The input found that way is never taken for the output.
  EXPECT_EQ(convert(Path("letter"), Path("letter.txt")), qv::errBadArgument);
  // 3 + 1 + 3 + 2 bytes: the refused conversion left the input as it was.
  EXPECT_EQ(qvtest::ReadBytes(Path("letter.txt")).size(), 9u);

  WriteText("one\r\n", "letter.TXT");
  ASSERT_EQ(convert(Path("letter"), ""), 0);
  EXPECT_EQ(ReadApfPages(Path("letter.APF")).size(), 1u);
}

// The test tool draws every glyph on one page: 32 text lines (spaced, then abutting).
TEST_F(TextInput, FaxtoolGlyphSheetAndTextConversion) {
  struct Case {
    const char* flags;
    int rows;
    uint16_t pageFlags;
    int width;
  };
  // The small font halves the 16 rows and fine resolution doubles them, so both together give 16
  // again. The page flags add up in the same way: 4 + 1 + 2 = 7.
  const Case cases[] = {{"", 16, 4, 1728},
                        {"--fine", 32, 5, 1728},
                        {"--small", 8, 4, 1728},
                        {"--small --fine --wide", 16, 7, 2048}};
  const std::string tool = std::string(QV_TOOLS_DIR) + "/faxtool";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::string> argv = {tool, "glyphs", Path("g.apf")};
    std::istringstream flags(c.flags);
    for (std::string f; flags >> f;)
      argv.push_back(f);
    ASSERT_EQ(qvtest::RunProgram(argv), 0);
    const auto pages = ReadApfPages(Path("g.apf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].flags, c.pageFlags);
    int width = 0, height = 0;
    ASSERT_TRUE(DecodeWithG3topbm(pages[0], width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, 32 * c.rows);
  }
  WriteText(Lines(3), "three.txt");
  ASSERT_EQ(qvtest::RunProgram({tool, "text", Path("three.txt"), Path("t.apf"), "--small",
                                "--lines=2", "--tab=8"}),
            0);
  const auto pages = ReadApfPages(Path("t.apf"));
  ASSERT_EQ(pages.size(), 2u);
  // Two lines of 8 rows fill the first page and the third line goes alone on the second.
  EXPECT_EQ(pages[0].RasterLines(), 16u);
  EXPECT_EQ(pages[1].RasterLines(), 8u);
}

// Makes the font missing for as long as the object lives; the destructor restores it even when a
// failed ASSERT leaves the scope early, so other tests can load it.
class FontMissing {
 public:
  FontMissing() { qv::SetFaxFontMissingForTest(true); }
  ~FontMissing() { qv::SetFaxFontMissingForTest(false); }
};

TEST_F(TextInput, MissingFontIsReportedAndLeavesTheRecordUnloaded) {
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  auto* t = static_cast<qv::TTextInputRec*>(conv->InputData);
  {
    FontMissing missing;
    EXPECT_EQ(qv::LoadFontCells(conv, "APFAX.FNT", 48, true), qv::errFontMissing);
  }
  EXPECT_FALSE(t->FontLoaded);
  EXPECT_EQ(t->FontCells.GlyphRows, 0);
  // Drawing with no font loaded draws nothing.
  uint8_t data[16] = {};
  // 0xDB is a solid block, so any drawing at all would leave bits set.
  qv::RenderTextRow(conv, "\xDB\xDB", 1, data);
  for (uint8_t b : data)
    EXPECT_EQ(b, 0);
  qv::DisposeTextConverter(conv);
}

TEST_F(TextInput, RenderTextRowOrsIntoTheRasterAndIgnoresRowsBeyondTheFont) {
  qv::TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewTextConverter(conv), 0);
  ASSERT_EQ(qv::LoadFontCells(conv, "", 16, true), 0);
  uint8_t data[8];
  std::memset(data, 0, sizeof data);
  data[3] = 0x0F;
  qv::RenderTextRow(conv, "\xDB\xDB", 17, data); // 16 rows at fine resolution
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[3], 0x0F);
  // Two solid cells of 12 pixels fill 24 bits, exactly the first three bytes; the fourth keeps the
  // bits it had.
  qv::RenderTextRow(conv, "\xDB\xDB", 16, data);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(data[i], 0xFF);
  EXPECT_EQ(data[3], 0x0F);
  qv::DisposeTextConverter(conv);
}

} // namespace
