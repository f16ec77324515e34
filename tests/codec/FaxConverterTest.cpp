/*
 * Runs the fax converter end to end against inputs held in memory and checks the APF files it
 * writes, then tests the buffered output file on its own. Most conversion tests build a Fixture,
 * which connects a MemoryDoc reader and a StatusLog to one converter record; a test sets the pages
 * and the faults it wants, converts into a temporary folder, then looks at the result code, the
 * callback counts and the file. ReadPages and the MH decoder turn the output back into records and
 * runs. The status log, the call log, the yield hook and the file size limit are shared by the
 * whole process, so each must be set before a conversion and put back after it.
 */
#include "codec/FaxConverter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "codec/TemporaryInputCopy.h"
#include "platform/ErrorCodes.h"
#include "platform/LittleEndian.h"
#include "tests/codec/T4TestDecoder.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using Bytes = std::vector<uint8_t>;
using qvtest::TempDir;
namespace fs = std::filesystem;

// An input held in memory: pages of raster lines, with a record of what the driver asked.
struct MemoryDoc {
  // Pages, then lines, then packed pixels with the leftmost pixel in the top bit. A page may have
  // no lines at all.
  std::vector<std::vector<Bytes>> pages;
  // The read position, kept between calls. DocRead sets line back to 0 at the end of a page but
  // leaves page past the last one, so a second conversion needs page set to 0 first.
  size_t page = 0, line = 0;
  int openResult = 0;
  int failAtRead = -1; // read call number (from 1) that fails with -8002
  int reads = 0, opens = 0, closes = 0;
  bool closeThrows = false;
  bool rasterAlwaysCleared = true;
  std::vector<std::pair<int, int>> pageAndLine; // CurrPage, CurrLine at each read
  std::string openedName;
};

int DocOpen(TFaxConverterRec* conv, const std::string& name) {
  // InputData is the pointer the Fixture gave to NewConverter, so these three handlers work only
  // with a record whose input is a MemoryDoc.
  auto* doc = static_cast<MemoryDoc*>(conv->InputData);
  ++doc->opens;
  doc->openedName = name;
  conv->BytesTotal = 1000;
  return doc->openResult;
}

int DocRead(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  auto* doc = static_cast<MemoryDoc*>(conv->InputData);
  ++doc->reads;
  doc->pageAndLine.emplace_back(conv->CurrPage, conv->CurrLine);
  // The buffer is checked before this call fills it. A line shorter than the page would otherwise
  // show pixels left over from the line before, since the copy below writes just the bytes the
  // line has. One dirty buffer turns the flag off for good.
  for (int i = 0; i < conv->PageWidth / 8; ++i)
    if (data[i] != 0)
      doc->rasterAlwaysCleared = false;
  // Reads are counted from 1, so the default of -1 never matches.
  if (doc->reads == doc->failAtRead)
    return errUnsupportedImage;
  const auto& lines = doc->pages[doc->page];
  // The end of a page takes a read call of its own that delivers no line, so a page of 3 lines
  // needs 4 reads.
  if (doc->line >= lines.size()) {
    endOfPage = true;
    // The increment comes first, so the comparison is about the next page: with two pages the
    // first end gives 1 < 2, more to come, and the second gives 2 < 2, finished.
    morePages = ++doc->page < doc->pages.size();
    doc->line = 0;
    return 0;
  }
  const Bytes& l = lines[doc->line++];
  std::copy(l.begin(), l.end(), data);
  len = static_cast<int>(l.size());
  conv->BytesDone += 10;
  return 0;
}

int DocClose(TFaxConverterRec* conv) {
  auto* doc = static_cast<MemoryDoc*>(conv->InputData);
  // Counted before the throw, so a test can tell that the close was tried even when it fails.
  ++doc->closes;
  if (doc->closeThrows)
    throw std::runtime_error("close handler failed");
  return 0;
}

// Status: counts calls by flags; aborts or throws on request.
struct StatusLog {
  int starts = 0, ends = 0, lines = 0;
  // Start and line answers share this one field. Line statuses count from 1, so 0 is free to mean
  // the start, and -1 matches neither.
  int abortAtLine = -1; // nonzero answer at this line status (from 1); 0: at the start
  int throwAtLine = -1; // throw at this line status (from 1)
  bool throwAtEnd = false;
};
// The status callback gets only the record, whose InputData already points to the MemoryDoc, so
// the log is reached through this global. Only one Fixture can be live at a time.
StatusLog* gStatus = nullptr;

// Flags 1 marks the start and 2 the end; other values count as a line status. A nonzero answer
// asks the converter to stop.
int Status(TFaxConverterRec*, uint16_t flags, int32_t, int32_t) {
  StatusLog& s = *gStatus;
  if (flags == 1) {
    ++s.starts;
    return s.abortAtLine == 0;
  }
  if (flags == 2) {
    // Counted before the throw, so the tests can require exactly one end status even when the
    // handler fails.
    ++s.ends;
    if (s.throwAtEnd)
      throw std::runtime_error("end status handler failed");
    return 0;
  }
  ++s.lines;
  if (s.lines == s.throwAtLine)
    throw std::runtime_error("status handler failed");
  return s.lines == s.abortAtLine;
}

// Builds a raster line from pixel numbers that start at 1. Pixel 100 gives index 99, which is byte
// 12 and bit 3 from the left, so 0x10 is set there and 99 white pixels come before it.
Bytes Line(std::initializer_list<int> blackPixels, int width = 1728) {
  Bytes b(static_cast<size_t>(width / 8), 0);
  for (int p : blackPixels)
    b[static_cast<size_t>(p - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((p - 1) % 8));
  return b;
}

// One converter with its reader, status log and output folder. The members are built before the
// constructor body runs and destroyed after the destructor body, so doc and status are there for
// as long as the record points to them.
struct Fixture {
  Fixture() {
    gStatus = &status;
    EXPECT_EQ(NewConverter(conv, &doc, DocRead, DocOpen, DocClose, "TXT"), 0);
    SetConverterStatusProc(conv, Status);
    // Yielding is on by default. It is turned off here so that a test that wants it must ask for
    // it.
    ClearConverterOptions(conv, coYield);
  }
  ~Fixture() {
    DisposeConverter(conv);
    gStatus = nullptr;
  }
  int Convert(const std::string& in, const std::string& out) {
    return ConvertToApfFile(conv, in, out);
  }
  MemoryDoc doc;
  StatusLog status;
  TFaxConverterRec* conv = nullptr;
  TempDir dir;
};

struct Record {
  size_t offset;
  Bytes data;
};
struct Page {
  int32_t imageLength;
  uint16_t flags;
  std::vector<Bytes> records;
};

// Splits an APF file into pages and records without using the converter's own reading code. The
// page count is at byte 32 and the offset of the first page at 34. Each page has a 16-byte header,
// with the image length at 0 and the flags at 4, followed by records that each start with a 2-byte
// length. The count is returned as the header states it, apart from the pages really found, so
// that tests can compare the two.
std::vector<Page> ReadPages(const std::string& name, uint16_t& pageCount) {
  const Bytes d = qvtest::ReadBytes(name);
  std::vector<Page> pages;
  pageCount = GetLe16(&d[32]);
  size_t pos = static_cast<size_t>(GetLeI32(&d[34]));
  while (pos + 16 <= d.size()) {
    Page p;
    p.imageLength = GetLeI32(&d[pos]);
    p.flags = GetLe16(&d[pos + 4]);
    size_t at = pos + 16;
    const size_t end = at + static_cast<size_t>(p.imageLength);
    while (at < end && at + 2 <= d.size()) {
      const size_t n = GetLe16(&d[at]);
      // The stored length leaves out its own two bytes, hence the skip of 2 before the data and
      // the step of 2 + n to the next record.
      p.records.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(at + 2),
                             d.begin() + static_cast<std::ptrdiff_t>(at + 2 + n));
      at += 2 + n;
    }
    pages.push_back(p);
    // The next page begins where the image length says, not where the last record ended, so a
    // wrong length in the page header shows up as broken pages after it.
    pos = end;
  }
  return pages;
}

// The record that closes each page. Its 12 bytes and the 2-byte length make 14, the whole image
// length of a page without lines or margin.
const Bytes kEndOfPage = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

TEST(FaxConverter, NewConverterDefaults) {
  TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(NewConverter(conv, nullptr, DocRead, nullptr, nullptr, "TIFF"), 0);
  EXPECT_EQ(conv->Options, 13);
  EXPECT_EQ(conv->PageWidth, 1728);
  EXPECT_EQ(conv->LeftMargin, 50);
  EXPECT_EQ(conv->TopMargin, 0);
  // The extension given as TIFF is cut to three characters.
  EXPECT_EQ(conv->DefaultExt, "TIF");
  EXPECT_EQ(conv->ByteOfs, 0);
  SetConverterWidth(conv, 2);
  EXPECT_EQ(conv->PageWidth, 2048);
  // Width code 2 selects 2048 pixels; a code that is not known, such as 7, falls back to 1728.
  SetConverterWidth(conv, 7);
  EXPECT_EQ(conv->PageWidth, 1728);
  SetConverterOptions(conv, coYieldOften);
  ClearConverterOptions(conv, coDoubleWidth);
  // 13 is 8 + 4 + 1. Setting coYieldOften adds 16 and clearing coDoubleWidth takes away 1, which
  // leaves 28, so the two calls touch only the bits they are given.
  EXPECT_EQ(conv->Options, 28);
  SetConverterStationId(conv, "123456789012345678901234");
  // The station ID is cut to the 20 characters that the file header has room for.
  EXPECT_EQ(conv->StationId, "12345678901234567890");
  SetConverterStatusProc(conv, Status);
  SetConverterStatusProc(conv, nullptr);
  // Passing null leaves the handler that was set before in place.
  EXPECT_EQ(conv->StatusProc, &Status);
  DisposeConverter(conv);
  EXPECT_EQ(conv, nullptr);
}

TEST(FaxConverter, OnePageFileLayout) {
  struct Case {
    bool fine;
    int widthCode;
    uint16_t flags;
  };
  // The expected page flags start from 4, with 1 added for fine resolution and 2 for the wide
  // page, so both together give 7.
  for (const Case c : {Case{false, 1, 4}, Case{true, 1, 5}, Case{false, 2, 6}, Case{true, 2, 7}}) {
    Fixture f;
    const int width = c.widthCode == 2 ? 2048 : 1728;
    f.doc.pages = {{Line({}, width), Line({1, 2, 3}, width), Line({100}, width)}};
    SetConverterResolution(f.conv, c.fine);
    SetConverterWidth(f.conv, c.widthCode);
    // The default left margin of 50 would move the pixels and change the runs checked below.
    SetConverterMargins(f.conv, 0, 0);
    const std::string out = f.dir.File("one.apf");
    ASSERT_EQ(f.Convert(f.dir.File("doc.txt"), out), 0);
    uint16_t count = 0;
    const auto pages = ReadPages(out, count);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].flags, c.flags);
    ASSERT_EQ(pages[0].records.size(), 4u);
    int32_t sum = 0;
    for (const auto& r : pages[0].records)
      sum += 2 + static_cast<int32_t>(r.size());
    EXPECT_EQ(pages[0].imageLength, sum);
    EXPECT_EQ(pages[0].records.back(), kEndOfPage);
    // The 64-byte file header, one 16-byte page header and the records account for the whole file,
    // so nothing may follow the last page.
    EXPECT_EQ(fs::file_size(out), 64u + 16u + static_cast<uintmax_t>(sum));
    // The lines decode back to the raster.
    Bytes stream;
    for (const auto& r : pages[0].records)
      stream.insert(stream.end(), r.begin(), r.end());
    const auto d = qvtest::DecodeMh(stream.data(), stream.size());
    ASSERT_FALSE(d.bad);
    ASSERT_EQ(d.lines.size(), 3u);
    // Runs alternate from white to black, and a line that starts with black begins with a white
    // run of 0. Pixels 1 to 3 thus give 0, 3 and the rest.
    EXPECT_EQ(d.lines[1].runs, (std::vector<int>{0, 3, width - 3}));
    EXPECT_EQ(d.lines[2].runs, (std::vector<int>{99, 1, width - 100}));
    // Header: signature, station ID blank, date set, first page at 64.
    TApfFileHeader h;
    ASSERT_EQ(ReadApfHeader(out, h), 0);
    EXPECT_EQ(h.StationIdLength, 0);
    EXPECT_EQ(std::string(h.StationId.begin(), h.StationId.end()), std::string(20, ' '));
    // The top seven bits of a DOS date count years from 1980, so a value above 40 means later than
    // 2020.
    EXPECT_GT(h.FileDate >> 25, 40u); // a year after 2020
    EXPECT_EQ(h.FirstPageOffset, 64);
    EXPECT_EQ(f.doc.opens, 1);
    EXPECT_EQ(f.doc.closes, 1);
    EXPECT_EQ(f.status.starts, 1);
    EXPECT_EQ(f.status.ends, 1);
    EXPECT_EQ(f.status.lines, 4); // after each read call, the page's end included
    EXPECT_TRUE(f.doc.rasterAlwaysCleared);
  }
}

TEST(FaxConverter, StationIdInHeader) {
  Fixture f;
  f.doc.pages = {{}};
  SetConverterStationId(f.conv, "ABC");
  ASSERT_EQ(f.Convert("", f.dir.File("s.apf")), 0);
  TApfFileHeader h;
  ASSERT_EQ(ReadApfHeader(f.dir.File("s.apf"), h), 0);
  EXPECT_EQ(h.StationIdLength, 3);
  // The three characters are filled up with 17 blanks to the field's 20, while the length field
  // keeps the real 3.
  EXPECT_EQ(std::string(h.StationId.begin(), h.StationId.end()), "ABC" + std::string(17, ' '));
}

TEST(FaxConverter, EmptySecondPageStillCounts) {
  Fixture f;
  f.doc.pages = {{Line({5}), Line({6})}, {}};
  ASSERT_EQ(f.Convert(f.dir.File("doc"), f.dir.File("two.apf")), 0);
  uint16_t count = 0;
  const auto pages = ReadPages(f.dir.File("two.apf"), count);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].imageLength, 14);
  ASSERT_EQ(pages[1].records.size(), 1u);
  EXPECT_EQ(pages[1].records[0], kEndOfPage);
  // The name had no extension, so the reader is handed the one passed to NewConverter, with its
  // case kept.
  EXPECT_EQ(f.doc.openedName, f.dir.File("doc.TXT"));
  // CurrPage and CurrLine as the reader sees them: line numbers count read calls per page.
  const std::vector<std::pair<int, int>> expect = {{1, 1}, {1, 2}, {1, 3}, {2, 1}};
  EXPECT_EQ(f.doc.pageAndLine, expect);
}

TEST(FaxConverter, TopMarginLines) {
  for (int widthCode : {1, 2}) {
    Fixture f;
    f.doc.pages = {{Line({1}, widthCode == 2 ? 2048 : 1728)}, {}};
    SetConverterMargins(f.conv, 0, 3);
    SetConverterWidth(f.conv, widthCode);
    ASSERT_EQ(f.Convert("", f.dir.File("m.apf")), 0);
    uint16_t count = 0;
    const auto pages = ReadPages(f.dir.File("m.apf"), count);
    ASSERT_EQ(pages.size(), 2u);
    // A blank line is encoded as one white run over the full page width, so the record differs
    // between 1728 and 2048 pixels.
    const Bytes blank =
        widthCode == 2 ? Bytes{0x00, 0x08, 0xC8, 0xAC, 0x00} : Bytes{0x00, 0x28, 0x9B, 0x15};
    for (const auto& page : pages) {
      ASSERT_GE(page.records.size(), 4u);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.records[static_cast<size_t>(i)], blank) << i;
    }
    // Three margin lines, one raster line and the end of page make 5. The second page has no
    // raster line but still gets its margin, which makes 4.
    EXPECT_EQ(pages[0].records.size(), 5u);
    EXPECT_EQ(pages[1].records.size(), 4u);
  }
}

TEST(FaxConverter, HalfHeightKeepsOddLines) {
  Fixture f;
  std::vector<Bytes> lines;
  for (int i = 1; i <= 7; ++i)
    lines.push_back(Line({i * 10}));
  f.doc.pages = {lines};
  f.conv->LeftMargin = 0;
  f.conv->HalfHeight = true; // as a reader's open would set it
  ASSERT_EQ(f.Convert("", f.dir.File("h.apf")), 0);
  uint16_t count = 0;
  const auto pages = ReadPages(f.dir.File("h.apf"), count);
  // Of 7 lines, numbers 1, 3, 5 and 7 are kept, and the end of page is the fifth record.
  ASSERT_EQ(pages[0].records.size(), 5u);
  for (int k = 0; k < 4; ++k) {
    const auto& r = pages[0].records[static_cast<size_t>(k)];
    const auto d = qvtest::DecodeMh(r.data(), r.size());
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].runs[0], (2 * k + 1) * 10 - 1) << k;
  }
}

// The driver's calls in the order they come, logged by every callback as one word each.
std::vector<std::string>* gCalls = nullptr;

int LoggedOpen(TFaxConverterRec*, const std::string&) {
  gCalls->push_back("open");
  return 0;
}
int LoggedClose(TFaxConverterRec*) {
  gCalls->push_back("close");
  return 0;
}
// Page 1 has two lines, page 2 none.
int LoggedRead(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
  // The position comes from the record's own counters and not from state kept here, so this reader
  // also depends on the driver numbering pages and lines from 1 and starting the lines again on
  // each page.
  const bool end = conv->CurrPage == 2 || conv->CurrLine == 3;
  gCalls->push_back(end ? "read-end" : "read");
  if (end) {
    endOfPage = true;
    morePages = conv->CurrPage == 1;
  } else {
    data[0] = 0x80;
    len = 1;
  }
  return 0;
}
int LoggedStatus(TFaxConverterRec*, uint16_t flags, int32_t, int32_t) {
  gCalls->push_back("status" + std::to_string(flags));
  return 0;
}
int LoggedOutput(TFaxConverterRec*, uint8_t*, int len, bool endOfPage, bool morePages) {
  if (endOfPage)
    gCalls->push_back(std::string("page-end") + (morePages ? "+more" : ""));
  else
    gCalls->push_back(len == 4 ? "margin-line" : "line");
  return 0;
}

TEST(FaxConverter, DriverCallsComeInOrder) {
  std::vector<std::string> calls;
  gCalls = &calls;
  TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(NewConverter(conv, nullptr, LoggedRead, LoggedOpen, LoggedClose, ""), 0);
  SetConverterStatusProc(conv, LoggedStatus);
  SetConverterMargins(conv, 0, 1);
  // The hook holds a reference to the local list, so the old hook must be back before this test
  // returns.
  const auto old = SetYieldHook([&] {
    calls.push_back("yield");
    return false;
  });
  EXPECT_EQ(ConvertDocument(conv, "doc", LoggedOutput), 0);
  SetYieldHook(old);
  DisposeConverter(conv);
  gCalls = nullptr;
  // The order is part of the contract with the callbacks: the start status comes before the open,
  // margin lines before a page's first read, the line status between a read and its output, the
  // yield after the page end, and the end status before the close.
  const std::vector<std::string> expect = {
      "status1",     "open",                                                              // start
      "margin-line", "read",     "status0",       "line",     "read",  "status0", "line", // page 1
      "read-end",    "status0",  "page-end+more", "yield",                                //
      "margin-line", "read-end", "status0",       "page-end", "yield",                    // page 2
      "status2",     "close",                                                             // end
  };
  EXPECT_EQ(calls, expect);
}

// A record serves more than one conversion, and an existing longer file is replaced whole.
TEST(FaxConverter, RecordConvertsAgainAndReplacesOldFiles) {
  Fixture f;
  f.doc.pages = {{Line({5}), Line({6, 7})}};
  ASSERT_EQ(f.Convert("", f.dir.File("first.apf")), 0);
  // The first run left the page index past the last page; without this the reader would look for a
  // page that does not exist.
  f.doc.page = 0;
  ASSERT_EQ(f.Convert("", f.dir.File("second.apf")), 0);
  qvtest::WriteBytes(f.dir.File("old.apf"), Bytes(20000, 0xEE));
  f.doc.page = 0;
  ASSERT_EQ(f.Convert("", f.dir.File("old.apf")), 0);
  auto withoutDate = [](Bytes b) {
    // Bytes 6 to 9 of the header hold the file date, which can differ between conversions, so they
    // are blanked before comparing.
    std::fill(b.begin() + 6, b.begin() + 10, 0);
    return b;
  };
  const Bytes first = withoutDate(qvtest::ReadBytes(f.dir.File("first.apf")));
  EXPECT_EQ(withoutDate(qvtest::ReadBytes(f.dir.File("second.apf"))), first);
  EXPECT_EQ(withoutDate(qvtest::ReadBytes(f.dir.File("old.apf"))), first);
  uint16_t count = 0;
  // Bytes left from the 20000-byte file would be taken for more pages here.
  EXPECT_EQ(ReadPages(f.dir.File("old.apf"), count).size(), 1u);
  EXPECT_EQ(count, 1);
}

TEST(FaxConverter, OutputNames) {
  struct Case {
    std::string in, out, expect;
  };
  // An output name without an extension gets APF, and one that has an extension keeps it in its
  // own case. With no output name the input's extension is replaced. Dots in folder names do not
  // count as extensions.
  const Case cases[] = {
      {"/docs/LETTER.TXT", "/fax/COVER", "/fax/COVER.APF"},
      {"/docs/LETTER.TXT", "/fax/cover.apf", "/fax/cover.apf"},
      {"/docs/LETTER.TXT", "/fax/cover.Fax", "/fax/cover.Fax"},
      {"/docs/LETTER.TXT", "", "/docs/LETTER.APF"},
      {"LETTER.TXT", "", "LETTER.APF"},
      {"/do.cs/LETTER", "", "/do.cs/LETTER.APF"},
      {"", "/fax.d/OUT", "/fax.d/OUT.APF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApfOutputName(c.in, c.out), c.expect) << c.in << "|" << c.out;
  EXPECT_EQ(AddDefaultExtension("/a.b/name", "TXT"), "/a.b/name.TXT");
  EXPECT_EQ(AddDefaultExtension("/a/name.x", "TXT"), "/a/name.x");
  EXPECT_EQ(AddDefaultExtension("/a/name", ""), "/a/name");
}

TEST(FaxConverter, AbortAtStartCreatesNothing) {
  Fixture f;
  f.doc.pages = {{Line({1})}};
  f.status.abortAtLine = 0;
  EXPECT_EQ(f.Convert("", f.dir.File("a.apf")), errConvertAborted);
  // The start status is asked before the reader is opened, so an abort there has nothing to close
  // and sends no end status.
  EXPECT_EQ(f.doc.opens, 0);
  EXPECT_EQ(f.doc.closes, 0);
  EXPECT_EQ(f.status.ends, 0);
  EXPECT_FALSE(fs::exists(f.dir.File("a.apf")));
}

TEST(FaxConverter, FailuresCleanUp) {
  struct Case {
    const char* what;
    int abortAtLine, failAtRead, openResult;
    int result, closes, ends;
  };
  const Case cases[] = {
      {"abort after line 2", 2, -1, 0, errConvertAborted, 1, 1},
      {"reader fails", -1, 3, 0, errUnsupportedImage, 1, 1},
      {"open fails", -1, -1, errFileNotFound, errFileNotFound, 0, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.doc.pages = {{Line({1}), Line({2}), Line({3}), Line({4})}};
    f.status.abortAtLine = c.abortAtLine;
    f.doc.failAtRead = c.failAtRead;
    f.doc.openResult = c.openResult;
    EXPECT_EQ(f.Convert("", f.dir.File("x.apf")), c.result) << c.what;
    EXPECT_EQ(f.doc.closes, c.closes) << c.what;
    EXPECT_EQ(f.status.ends, c.ends) << c.what;
    EXPECT_FALSE(fs::exists(f.dir.File("x.apf"))) << c.what;
    // The record must give up its output file on failure, as it can be used for another
    // conversion.
    EXPECT_FALSE(f.conv->OutFile) << c.what;
  }
}

TEST(FaxConverter, RefusesToConvertAFileOntoItself) {
  Fixture f;
  const Bytes original = {'A', 'P', 'F', '1', '0', 0x1A, 1, 2, 3};
  const std::string input = f.dir.File("FAX.APF");
  qvtest::WriteBytes(input, original);
  fs::create_symlink(input, f.dir.File("link.apf"));
  f.doc.pages = {{Line({1})}};
  // With no output name the result would be FAX.APF, the input itself. The next two calls reach
  // the same file by another spelling of the path and through a symbolic link, so comparing the
  // names as text is not enough.
  EXPECT_EQ(f.Convert(input, ""), errBadArgument);
  EXPECT_EQ(f.Convert(input, f.dir.File("./FAX.APF")), errBadArgument);
  EXPECT_EQ(f.Convert(input, f.dir.File("link.apf")), errBadArgument);
  // The input opened is the name with the reader's default extension.
  f.conv->DefaultExt = "APF";
  EXPECT_EQ(f.Convert(f.dir.File("FAX"), input), errBadArgument);
  EXPECT_EQ(f.Convert(f.dir.File("FAX"), ""), errBadArgument);
  EXPECT_EQ(f.Convert("", ""), errBadArgument);
  // The refusal comes before the reader is opened, and the input must be unchanged byte for byte.
  EXPECT_EQ(f.doc.opens, 0);
  EXPECT_EQ(qvtest::ReadBytes(input), original);

  // The reader would open the lower-case form of the default extension when only that exists.
  const std::string lower = f.dir.File("note.apf");
  qvtest::WriteBytes(lower, original);
  EXPECT_EQ(f.Convert(f.dir.File("note"), lower), errBadArgument);
  EXPECT_EQ(f.doc.opens, 0);
  EXPECT_EQ(qvtest::ReadBytes(lower), original);
}

TEST(FaxConverter, UnwritableOutput) {
  struct Case {
    std::string out;
    int result;
  };
  TempDir dir;
  qvtest::WriteBytes(dir.File("plain"), {1});
  const Case cases[] = {
      {dir.File("missing/out.apf"), -ecPathNotFound},
      {dir.File("plain/out.apf"), -ecPathNotFound},
      {dir.Path() + "/.", -ecAccessDenied}, // a folder
  };
  for (const auto& c : cases) {
    Fixture f;
    f.doc.pages = {{Line({1})}};
    EXPECT_EQ(f.Convert("", c.out), c.result) << c.out;
    // The output is created before the input is opened, so a bad output name never reaches the
    // reader.
    EXPECT_EQ(f.doc.opens, 0);
  }
  EXPECT_TRUE(fs::is_directory(dir.Path()));
}

// The disk fills up during the conversion (a file size limit stands in for the full disk).
TEST(FaxConverter, DiskFullLeavesNoFile) {
  Fixture f;
  // 216 bytes fill a 1728-pixel line, and 0x55 alternates white and black, which run-length coding
  // cannot shorten. At 3000 lines, about 34 bytes a line are enough to pass the 100000-byte limit.
  std::vector<Bytes> lines(3000, Bytes(216, 0x55));
  f.doc.pages = {lines};
  // The default action of SIGXFSZ ends the process. Once it is ignored, a write past the limit
  // fails with an error that the converter can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = f.Convert("", f.dir.File("full.apf"));
  // The limit applies to every file the process writes, so it is lifted before the checks run.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, errDiskFull);
  EXPECT_FALSE(fs::exists(f.dir.File("full.apf")));
  EXPECT_EQ(f.doc.closes, 1);
  EXPECT_EQ(f.status.ends, 1);
}

TEST(FaxConverter, CallbackExceptionsStillCleanUp) {
  struct Case {
    const char* what;
    int throwAtLine;
    bool throwAtEnd, closeThrows;
  };
  const Case cases[] = {
      {"status throws mid-page", 2, false, false},
      {"end status throws", -1, true, false},
      {"close throws", -1, false, true},
      {"end status and close throw", -1, true, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.doc.pages = {{Line({1}), Line({2}), Line({3})}};
    f.status.throwAtLine = c.throwAtLine;
    f.status.throwAtEnd = c.throwAtEnd;
    f.doc.closeThrows = c.closeThrows;
    EXPECT_THROW(f.Convert("", f.dir.File("t.apf")), std::runtime_error) << c.what;
    EXPECT_EQ(f.doc.closes, 1) << c.what;
    EXPECT_EQ(f.status.ends, 1) << c.what;
    // In the last three cases all pages were already converted, yet an exception during the finish
    // still means that no output is left.
    EXPECT_FALSE(fs::exists(f.dir.File("t.apf"))) << c.what;
    EXPECT_FALSE(f.conv->OutFile) << c.what;
  }
}

// Every way a conversion can fail, run over an output that exists already: the earlier file is
// still there byte for byte, and nothing else is left in its folder.
TEST(FaxConverter, FailuresKeepAnEarlierOutput) {
  // The faults strike at different stages: before the open, at the open, in the middle of a page,
  // while writing and while yielding.
  enum class Fault { AbortAtStart, AbortMidPage, ReaderFails, OpenFails, DiskFull, Throws, Quit };
  struct Case {
    const char* what;
    Fault fault;
    int result; // 1: an exception is expected
  };
  const Case cases[] = {
      {"abort at start", Fault::AbortAtStart, errConvertAborted},
      {"abort after line 2", Fault::AbortMidPage, errConvertAborted},
      {"reader fails", Fault::ReaderFails, errUnsupportedImage},
      {"open fails", Fault::OpenFails, errFileNotFound},
      {"disk full", Fault::DiskFull, errDiskFull},
      {"status handler throws", Fault::Throws, 1},
      {"quit while yielding", Fault::Quit, errGotQuitMsg},
  };
  const Bytes earlier = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
  for (const auto& c : cases) {
    Fixture f;
    const std::string out = f.dir.File("keep.apf");
    qvtest::WriteBytes(out, earlier);
    f.doc.pages = {std::vector<Bytes>(3000, Bytes(216, 0x55))};
    f.status.abortAtLine = c.fault == Fault::AbortAtStart   ? 0
                           : c.fault == Fault::AbortMidPage ? 2
                                                            : -1;
    f.status.throwAtLine = c.fault == Fault::Throws ? 20 : -1;
    f.doc.failAtRead = c.fault == Fault::ReaderFails ? 3 : -1;
    f.doc.openResult = c.fault == Fault::OpenFails ? errFileNotFound : 0;
    if (c.fault == Fault::Quit)
      SetConverterOptions(f.conv, coYield | coYieldOften);
    const auto oldHook = SetYieldHook([&] { return c.fault == Fault::Quit; });
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (c.fault == Fault::DiskFull) {
      rlimit small = old;
      small.rlim_cur = 100000;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    int rc = 0;
    try {
      rc = f.Convert("", out);
    } catch (const std::runtime_error&) {
      rc = 1;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    SetYieldHook(oldHook);
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_EQ(qvtest::ReadBytes(out), earlier) << c.what;
    // The folder belongs to this Fixture alone, so keep.apf must be its only entry.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(f.dir.Path()))
      ++entries;
    EXPECT_EQ(entries, 1u) << c.what << ": a temporary file was left";
    EXPECT_FALSE(f.conv->OutFile) << c.what;
  }
}

TEST(FaxConverter, Yielding) {
  struct Case {
    uint16_t options;
    int yields;
  };
  // Two pages of 40 lines: read calls reach 41 per page, so lines 16 and 32 yield on each.
  const Case cases[] = {{0, 0}, {coYield, 2}, {coYield | coYieldOften, 6}, {coYieldOften, 0}};
  for (const auto& c : cases) {
    Fixture f;
    f.doc.pages = {std::vector<Bytes>(40, Line({1})), std::vector<Bytes>(40, Line({1}))};
    // Clears all 16 option bits, so that only the options of the case are in force.
    ClearConverterOptions(f.conv, 0xFFFF);
    SetConverterOptions(f.conv, c.options);
    int yields = 0;
    const auto old = SetYieldHook([&] {
      ++yields;
      return false;
    });
    EXPECT_EQ(f.Convert("", f.dir.File("y.apf")), 0);
    SetYieldHook(old);
    EXPECT_EQ(yields, c.yields) << c.options;
  }
}

TEST(FaxConverter, QuitWhileYieldingDeletesOutput) {
  Fixture f;
  f.doc.pages = {std::vector<Bytes>(40, Line({1}))};
  SetConverterOptions(f.conv, coYield | coYieldOften);
  const auto old = SetYieldHook([] { return true; });
  EXPECT_EQ(f.Convert("", f.dir.File("q.apf")), errGotQuitMsg);
  SetYieldHook(old);
  EXPECT_FALSE(fs::exists(f.dir.File("q.apf")));
  EXPECT_EQ(f.doc.closes, 1);
  // The first yield comes at read 16, and the quit answer stops the conversion before another
  // read.
  EXPECT_EQ(f.doc.reads, 16);
}

TEST(FaxConverter, TemporaryInputCopyIsDeletedAtTheEnd) {
  Fixture f;
  f.doc.pages = {{Line({1})}};
  const std::string copy = f.dir.File("~DIT1.TMP");
  qvtest::WriteBytes(copy, {1, 2});
  // The deletion follows this mark and not the input name, which is empty below. The mark must be
  // gone afterwards too, so that a later conversion does not act on it.
  MarkTemporaryInputCopy(copy);
  ASSERT_EQ(f.Convert("", f.dir.File("c.apf")), 0);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(TemporaryInputCopyMarked());
}

TEST(BufferedOutFile, WritesReachTheFileInOrder) {
  TempDir dir;
  const std::string name = dir.File("b.bin");
  OutFilePtr f;
  ASSERT_EQ(CreateOutFile(f, name), 0);
  Bytes expect;
  uint8_t value = 0;
  // The sizes are picked around multiples of 4096: 1 + 4094 + 1 ends exactly on 4096 and the next
  // byte goes past it, while 8192 and 12288 are whole multiples written from an uneven position.
  // The 0 checks that an empty write changes nothing.
  for (size_t n : {1u, 4094u, 1u, 1u, 5000u, 8192u, 3u, 12288u, 4095u, 0u, 7u}) {
    Bytes chunk(n);
    for (auto& b : chunk)
      b = value++;
    ASSERT_EQ(WriteOutFile(f, chunk.data(), chunk.size()), 0);
    expect.insert(expect.end(), chunk.begin(), chunk.end());
    // The position must include bytes that are still in the buffer, not just those already in the
    // file.
    EXPECT_EQ(OutFilePosition(*f), static_cast<int64_t>(expect.size()));
  }
  // Patch bytes in the middle and go back to the end.
  const int64_t end = OutFilePosition(*f);
  ASSERT_EQ(SeekOutFile(f, 10), 0);
  const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(WriteOutFile(f, patch, 3), 0);
  std::copy(patch, patch + 3, expect.begin() + 10);
  // A write after a seek overwrites in place, so without going back to 33682, the sum of the
  // sizes, the last byte would land at position 13.
  ASSERT_EQ(SeekOutFile(f, end), 0);
  ASSERT_EQ(WriteOutFile(f, patch, 1), 0);
  expect.push_back(0xAA);
  ASSERT_EQ(CloseOutFile(f), 0);
  // A successful close empties the pointer, just as a failure does.
  EXPECT_FALSE(f);
  EXPECT_EQ(qvtest::ReadBytes(name), expect);
}

TEST(BufferedOutFile, FailedWriteDeletesTheFile) {
  TempDir dir;
  OutFilePtr f;
  ASSERT_EQ(CreateOutFile(f, dir.File("x")), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The file is created before the limit is set, so the 10000-byte write is the step that fails,
  // at byte 6000.
  small.rlim_cur = 6000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes big(10000, 1);
  const int rc = WriteOutFile(f, big.data(), big.size());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, errDiskFull);
  EXPECT_FALSE(f);
  EXPECT_FALSE(fs::exists(dir.File("x")));
}

// A failing seek or a flush that fails at the close deletes the file just as a failing write does.
TEST(BufferedOutFile, FailedSeekOrCloseDeletesTheFile) {
  TempDir dir;
  {
    OutFilePtr f;
    ASSERT_EQ(CreateOutFile(f, dir.File("seek")), 0);
    const Bytes some(100, 1);
    ASSERT_EQ(WriteOutFile(f, some.data(), some.size()), 0);
    // A negative position is refused by the system, which is a simple way to make a seek fail.
    EXPECT_EQ(SeekOutFile(f, -1), -ecSeekError);
    EXPECT_FALSE(f);
    EXPECT_FALSE(fs::exists(dir.File("seek")));
  }
  {
    OutFilePtr f;
    ASSERT_EQ(CreateOutFile(f, dir.File("close")), 0);
    const Bytes buffered(3000, 1); // stays in the buffer until the close
    ASSERT_EQ(WriteOutFile(f, buffered.data(), buffered.size()), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The limit is set after the write has succeeded, so the error can only appear when the close
    // flushes the 3000 bytes.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = CloseOutFile(f);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, errDiskFull);
    EXPECT_FALSE(f);
    EXPECT_FALSE(fs::exists(dir.File("close")));
  }
}

} // namespace
