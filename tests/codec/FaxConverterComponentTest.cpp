/*
 * Runs the fax converter component from its setters down to the finished APF file, and checks the
 * file by decoding it and comparing pixels with the source pattern. Input comes from a pattern
 * reader hooked into the user-file handlers, from small text files, or from images made by netpbm
 * tools. Settings and handlers have to be in place before ConvertToApf, which runs the whole
 * conversion and calls the handlers on the way. The failure tests raise errors from handlers, bad
 * input, a missing font or a quit request, then check the error raised, that no new output stays
 * behind and that the component's settings survive.
 */
#include "codec/FaxConverterComponent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/ApfFile.h"
#include "codec/FaxFont.h"
#include "platform/ErrorCodes.h"
#include "platform/QvException.h"
#include "platform/YieldHook.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;
using qvtest::ReadBytes;
using qvtest::TempDir;
using qvtest::WriteBytes;

// A page of an APF file decoded by netpbm's g3topbm: rows of 0/1 (1 = black).
struct Page {
  int width = 0;
  int height = 0;
  uint16_t flags = 0;
  // Indexed by row first, then by column.
  std::vector<std::vector<uint8_t>> rows;
  bool Black(int x, int y) const { return rows[y][x] != 0; }
};

// Keeps the first image and leaves flags alone: a PBM has no place for them, so DecodeApfWithPeer
// fills them in from the page header.
bool ReadPage(const std::string& pbmName, Page& page) {
  std::vector<qvtest::PbmImage> images;
  std::string error;
  if (!qvtest::ReadPbmFile(pbmName, images, error))
    return false;
  const qvtest::PbmImage& img = images[0];
  page.width = img.width;
  page.height = img.height;
  page.rows.assign(page.height, std::vector<uint8_t>(page.width, 0));
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      page.rows[y][x] = img.Pixel(x, y) ? 1 : 0;
  return true;
}

// Every page of an APF file, each page's coded lines handed to g3topbm as a raw G3 stream.
std::vector<Page> DecodeApfWithPeer(const std::string& apf, const TempDir& dir) {
  std::vector<Page> pages;
  const std::vector<uint8_t> file = ReadBytes(apf);
  // A file too short for its header fails the test here and yields no pages, so the callers'
  // checks on the page count fail as well.
  if (file.size() < kApfFileHeaderSize) {
    ADD_FAILURE() << "short file " << apf;
    return pages;
  }
  const TApfFileHeader header = ApfFileHeaderFromBytes(file.data());
  // Pages start where the header says they do, which need not be directly behind the header.
  size_t pos = static_cast<size_t>(header.FirstPageOffset);
  for (int p = 0; p < header.PageCount; ++p) {
    if (pos + kApfPageHeaderSize > file.size()) {
      ADD_FAILURE() << "page header beyond the end";
      return pages;
    }
    const TApfPageHeader ph = ApfPageHeaderFromBytes(file.data() + pos);
    pos += kApfPageHeaderSize;
    // The image length covers the length words as well as the coded bytes, so it marks where the
    // next page header begins.
    const size_t end = pos + static_cast<size_t>(ph.ImageLength);
    std::vector<uint8_t> g3;
    // Each record is a two-byte length, low byte first, then that many coded bytes: 05 01 means 5
    // + 256 = 261 bytes. Only the coded bytes are copied, because g3topbm expects one unbroken
    // code stream and would read a length word as codes.
    while (pos + 2 <= end) {
      const size_t n = file[pos] | (file[pos + 1] << 8);
      pos += 2;
      g3.insert(g3.end(), file.begin() + pos, file.begin() + pos + n);
      pos += n;
    }
    // Continues from the length in the page header and not from where the last record ended, so a
    // stray odd byte can't shift the pages behind it.
    pos = end;
    // Both names are used again for each page, which works because a page is read into memory
    // before the next one is written.
    const std::string g3Name = dir.File("page.g3"), pbmName = dir.File("page.pbm");
    WriteBytes(g3Name, g3);
    // The coded stream starts at bit 0 of each byte, while g3topbm reads from bit 7 unless told
    // otherwise. Its image goes to standard output, caught in the PBM file, and its messages are
    // thrown away.
    EXPECT_EQ(qvtest::RunProgram({"g3topbm", "-reversebits", g3Name}, "", pbmName, "/dev/null"), 0)
        << g3Name;
    Page page;
    EXPECT_TRUE(ReadPage(pbmName, page));
    page.flags = ph.Flags;
    pages.push_back(std::move(page));
  }
  return pages;
}

bool Exists(const std::string& name) {
  return std::filesystem::exists(name);
}

// Only the defaults that are not zero or empty.
TEST(FaxConverterComponent, DefaultsThatAreNotZero) {
  TQvFaxConverter c;
  EXPECT_EQ(c.Options(), coDoubleWidth | coCenterImage | coYield);
  // Numbers are turned into text so that they can share one table with the font file name.
  const struct {
    const char* field;
    std::string got, want;
  } cases[] = {
      {"LeftMargin", std::to_string(c.LeftMargin()), "50"},
      {"LinesPerPage", std::to_string(c.LinesPerPage()), "60"},
      {"TabStop", std::to_string(c.TabStop()), "4"},
      {"FontFile", c.FontFile(), "APFAX.FNT"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(k.got, k.want) << k.field;
}

// The rule works in one direction: coYieldOften brings coYield with it, while coYield alone and
// the unrelated bits come back as they were set.
TEST(FaxConverterComponent, YieldOftenImpliesYield) {
  struct Case {
    TFaxCvtOptionsSet in, out;
  };
  const Case cases[] = {
      {coYieldOften, coYield | coYieldOften},
      {coYieldOften | coHalfHeight, coYield | coYieldOften | coHalfHeight},
      {coYield, coYield},
      {0, 0},
      {coDoubleWidth | coCenterImage, coDoubleWidth | coCenterImage},
  };
  // One component serves all cases, so each call must replace the previous set. The case of 0
  // after coYield would fail if old bits were kept.
  TQvFaxConverter c;
  for (const auto& k : cases) {
    c.SetOptions(k.in);
    EXPECT_EQ(c.Options(), k.out) << k.in;
  }
}

TEST(FaxConverterComponent, DocumentFileNamesTheOutput) {
  struct Case {
    const char* doc;
    const char* out;
  };
  const Case cases[] = {
      {"/docs/letter.txt", "/docs/letter.APF"},
      {"letter.TXT", "letter.APF"},
      {"/docs/letter", "/docs/letter.APF"},
      {"/my.docs/letter", "/my.docs/letter.APF"}, // a dot in a folder is no extension
      {"/docs/a.b.c", "/docs/a.b.APF"},
  };
  for (const auto& k : cases) {
    TQvFaxConverter c;
    c.SetDocumentFile(k.doc);
    EXPECT_EQ(c.DocumentFile(), k.doc);
    EXPECT_EQ(c.OutFileName(), k.out) << k.doc;
  }

  // These steps share one component because the result depends on the order of the two setters: a
  // non-empty document name overrides an output name set earlier.
  TQvFaxConverter c;
  c.SetDocumentFile("/docs/letter.txt");
  c.SetOutFileName("/elsewhere/x.apf");
  c.SetDocumentFile("/docs/letter.txt"); // the same name again names the output again
  EXPECT_EQ(c.DocumentFile(), "/docs/letter.txt");
  EXPECT_EQ(c.OutFileName(), "/docs/letter.APF");
  c.SetOutFileName("/elsewhere/x.apf");
  c.SetDocumentFile("/docs/LETTER.txt"); // names differ by case on Linux
  EXPECT_EQ(c.OutFileName(), "/docs/LETTER.APF");
  c.SetOutFileName("/elsewhere/x.apf");
  c.SetDocumentFile(""); // an empty name leaves the output alone
  EXPECT_EQ(c.OutFileName(), "/elsewhere/x.apf");
}

// A user reader that delivers pages of a fixed pattern: on each line a black bar whose position
// depends on the line number.
struct PatternReader {
  int pages = 1;
  int linesPerPage = 20;
  // Counts from 1 and has moved one past the last page when a conversion ends, with nothing
  // setting it back. A second conversion therefore needs a fresh reader to get the same pattern.
  int page = 1;
  int line = 0;
  std::vector<std::string> opened;
  int closed = 0;

  static bool BlackAt(int page, int line, int x) {
    const int start = 10 + line * 7 + page * 3;
    return x >= start && x < start + 30 + line;
  }

  // The handlers keep a pointer to this reader, so it must stay alive and in place through every
  // conversion that uses them. Tests that need a different handler assign it after this call,
  // which would otherwise overwrite it.
  void Attach(TQvCustomFaxConverter& c) {
    c.OnOpenUserFile = [this](TQvCustomFaxConverter*, const std::string& name) {
      opened.push_back(name);
    };
    c.OnCloseUserFile = [this](TQvCustomFaxConverter*) { ++closed; };
    c.OnReadUserLine = [this](TQvCustomFaxConverter*, uint8_t* data, int& len, bool& endOfPage,
                              bool& morePages) {
      // The end of a page takes a call of its own that delivers no line, so a page of 20 lines
      // needs 21 calls.
      if (line == linesPerPage) {
        endOfPage = true;
        // Must be worked out before page is advanced: with two pages, 1 < 2 announces another page
        // and 2 < 2 ends the document.
        morePages = page < pages;
        ++page;
        line = 0;
        return;
      }
      endOfPage = false;
      // Bits are only set here, never cleared, so the line buffer has to arrive all white. The
      // leftmost pixel is the high bit: x = 13 sets 0x04 in byte 1.
      for (int x = 0; x < kStandardWidth; ++x)
        if (BlackAt(page, line, x))
          data[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      len = kStandardWidthBytes;
      ++line;
    };
  }
};

TEST(FaxConverterComponent, UserReaderConvertsThroughTheComponent) {
  TempDir dir;
  TQvFaxConverter c;
  PatternReader reader;
  reader.pages = 2;
  reader.Attach(c);
  int starts = 0, ends = 0, lineReports = 0;
  c.OnStatus = [&](TQvCustomFaxConverter* f, bool starting, bool ending, int, int, int32_t, int32_t,
                   bool& abort) {
    // Handlers are given the component itself, and abort comes in as false, so a handler that
    // leaves it alone lets the conversion go on.
    EXPECT_EQ(f, &c);
    EXPECT_FALSE(abort);
    starts += starting;
    ends += ending;
    lineReports += !starting && !ending;
  };
  c.SetInputDocumentType(idUser);
  c.SetDefUserExtension("USR");
  // The default margin of 50 would shift the bars; at 0 the decoded columns can be compared with
  // BlackAt directly.
  c.SetLeftMargin(0);
  // The name has no extension, so the input is opened with the user extension, as doc.USR, and the
  // output becomes doc.APF.
  c.SetDocumentFile(dir.File("doc"));
  c.ConvertToApf();

  EXPECT_EQ(c.InputDocumentType(), idUser);
  ASSERT_EQ(reader.opened.size(), 1u);
  EXPECT_EQ(reader.opened[0], dir.File("doc.USR"));
  EXPECT_EQ(reader.closed, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  // Two pages of 20 lines need at least 40 reports; the calls that end the pages may add to them.
  EXPECT_GE(lineReports, 40);

  const auto pages = DecodeApfWithPeer(dir.File("doc.APF"), dir);
  ASSERT_EQ(pages.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const Page& pg = pages[p];
    EXPECT_EQ(pg.flags, pfLengthWords);
    ASSERT_EQ(pg.width, kStandardWidth);
    ASSERT_EQ(pg.height, 20);
    int wrong = 0;
    // BlackAt counts pages from 1, hence p + 1, and lines from 0, as the decoded rows do.
    for (int y = 0; y < pg.height; ++y)
      for (int x = 0; x < pg.width; ++x)
        wrong += pg.Black(x, y) != PatternReader::BlackAt(p + 1, y, x);
    EXPECT_EQ(wrong, 0) << "page " << p + 1;
  }
}

// Each report carries the core's page and read-call counts: the start before any page, one report
// after every read call (the one that ends a page included), the end after the last page.
TEST(FaxConverterComponent, StatusReportsInOrder) {
  TempDir dir;
  TQvFaxConverter c;
  PatternReader reader;
  reader.pages = 2;
  reader.linesPerPage = 2;
  reader.Attach(c);
  struct Report {
    bool starting, ending;
    int pages, lines;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;
  c.OnStatus = [&](TQvCustomFaxConverter*, bool starting, bool ending, int pages, int lines,
                   int32_t, int32_t, bool&) {
    reports.push_back({starting, ending, pages, lines});
  };
  c.SetInputDocumentType(idUser);
  c.SetOutFileName(dir.File("order.apf"));
  c.ConvertToApf();
  // The line number starts again on each page, and with two lines a page the count of 3 belongs to
  // the call that ends it. That makes one start, three reports for each of two pages, and an end
  // that repeats the last counts: eight in all.
  const std::vector<Report> expect = {
      {true, false, 0, 0},  {false, false, 1, 1}, {false, false, 1, 2}, {false, false, 1, 3},
      {false, false, 2, 1}, {false, false, 2, 2}, {false, false, 2, 3}, {false, true, 2, 3},
  };
  ASSERT_EQ(reports.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(reports[i], expect[i])
        << "report " << i << ": " << reports[i].starting << " " << reports[i].ending << " "
        << reports[i].pages << " " << reports[i].lines;
  }
}

TEST(FaxConverterComponent, SettingsReachTheCore) {
  TempDir dir;
  TQvFaxConverter c;
  PatternReader reader;
  reader.Attach(c);
  c.SetInputDocumentType(idUser);
  c.SetResolution(frHigh);
  c.SetWidth(fwWide);
  c.SetTopMargin(3);
  c.SetLeftMargin(16);
  // Given without an extension, the output name gets .APF.
  c.SetOutFileName(dir.File("wide"));
  c.ConvertToApf();
  const auto pages = DecodeApfWithPeer(dir.File("wide.APF"), dir);
  ASSERT_EQ(pages.size(), 1u);
  const Page& pg = pages[0];
  EXPECT_EQ(pg.flags, pfLengthWords | pfHighRes | pfWide);
  ASSERT_EQ(pg.width, kWideWidth);
  // Three rows of top margin and the reader's 20 lines.
  ASSERT_EQ(pg.height, 23);
  int wrong = 0;
  for (int y = 0; y < pg.height; ++y)
    for (int x = 0; x < pg.width; ++x) {
      const bool expected = y >= 3 && x >= 16 && PatternReader::BlackAt(1, y - 3, x - 16);
      wrong += pg.Black(x, y) != expected;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(FaxConverterComponent, AbortFromTheStatusHandler) {
  struct Case {
    const char* what;
    // Report 1 is the start, so report 10 follows the ninth read call, in the middle of a page of
    // 20 lines.
    int abortAtReport; // 1 = at the start
  };
  const Case cases[] = {{"at the start", 1}, {"in the middle", 10}};
  for (const auto& k : cases) {
    TempDir dir;
    TQvFaxConverter c;
    PatternReader reader;
    reader.Attach(c);
    int reports = 0;
    c.OnStatus = [&](TQvCustomFaxConverter*, bool, bool, int, int, int32_t, int32_t, bool& abort) {
      // Assigned on each report, so the request is made exactly once, at the chosen one.
      abort = ++reports == k.abortAtReport;
    };
    c.SetInputDocumentType(idUser);
    c.SetOutFileName(dir.File("out.apf"));
    try {
      c.ConvertToApf();
      ADD_FAILURE() << k.what << ": nothing raised";
    } catch (const EFaxError& e) {
      EXPECT_EQ(e.ErrorCode(), errConvertAborted) << k.what;
      EXPECT_STREQ(e.what(), "User aborted fax conversion");
    }
    // Aborting must remove the partly written output, and the chosen input kind must still be set
    // for another try.
    EXPECT_FALSE(Exists(dir.File("out.apf"))) << k.what;
    EXPECT_EQ(c.InputDocumentType(), idUser);
  }
}

TEST(FaxConverterComponent, HandlerExceptionsEndTheConversionCleanly) {
  struct Case {
    const char* what;
    bool inOpen; // else in the line reader
    std::function<void()> raise;
    int16_t code;
  };
  // Input/output errors come out as their negated number and the program's own errors keep their
  // code. Running out of memory has a code of its own, and other exceptions are folded into
  // errUnknownException.
  const Case cases[] = {
      {"open, in/out error 5", true, [] { throw EInOutError(5); }, -5},
      {"open, ours", true, [] { throw EFaxError(errUnsupportedImage); }, errUnsupportedImage},
      {"read, out of memory", false, [] { throw std::bad_alloc(); }, errOutOfMemory},
      {"read, foreign", false, [] { throw std::runtime_error("boom"); }, errUnknownException},
      {"read, in/out error 2", false, [] { throw EInOutError(2); }, -2},
  };
  for (const auto& k : cases) {
    TempDir dir;
    TQvFaxConverter c;
    PatternReader reader;
    reader.Attach(c);
    int readCalls = 0;
    if (k.inOpen) {
      c.OnOpenUserFile = [&](TQvCustomFaxConverter*, const std::string&) { k.raise(); };
    } else {
      // The pattern reader's handler is wrapped, not replaced, so that four lines are delivered
      // before the fifth call raises. The copy is captured by value because this variable is gone
      // by the time the conversion runs.
      auto inner = c.OnReadUserLine;
      c.OnReadUserLine = [&, inner](TQvCustomFaxConverter* f, uint8_t* d, int& l, bool& e,
                                    bool& m) {
        if (++readCalls == 5)
          k.raise();
        inner(f, d, l, e, m);
      };
    }
    c.SetInputDocumentType(idUser);
    c.SetOutFileName(dir.File("out.apf"));
    try {
      c.ConvertToApf();
      ADD_FAILURE() << k.what << ": nothing raised";
    } catch (const EQvException& e) {
      EXPECT_EQ(e.ErrorCode(), k.code) << k.what;
    }
    EXPECT_FALSE(Exists(dir.File("out.apf"))) << k.what;
    // The close handler is owed only to a file that was opened: a failure in the open handler must
    // not lead to a close, while one in the reader must lead to exactly one.
    EXPECT_EQ(reader.closed, k.inOpen ? 0 : 1) << k.what;
  }
}

// Unlike the open and read handlers, whose exceptions are turned into error codes, a status
// handler has its exception reach the caller with its type unchanged. The output is still removed
// and the user file still closed.
TEST(FaxConverterComponent, StatusHandlerExceptionsPropagate) {
  TempDir dir;
  TQvFaxConverter c;
  PatternReader reader;
  reader.Attach(c);
  int reports = 0;
  c.OnStatus = [&](TQvCustomFaxConverter*, bool, bool, int, int, int32_t, int32_t, bool&) {
    if (++reports == 7)
      throw std::runtime_error("from the handler");
  };
  c.SetInputDocumentType(idUser);
  c.SetOutFileName(dir.File("out.apf"));
  EXPECT_THROW(c.ConvertToApf(), std::runtime_error);
  EXPECT_FALSE(Exists(dir.File("out.apf")));
  EXPECT_EQ(reader.closed, 1);
  EXPECT_EQ(c.InputDocumentType(), idUser);
}

TEST(FaxConverterComponent, NoInputKindIsRefused) {
  TempDir dir;
  TQvFaxConverter c;
  // The extension doesn't choose an input kind: without SetInputDocumentType even a .txt name is
  // refused.
  c.SetDocumentFile(dir.File("x.txt"));
  try {
    c.ConvertToApf();
    ADD_FAILURE() << "nothing raised";
  } catch (const EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), errBadArgument);
  }
  EXPECT_FALSE(Exists(dir.File("x.APF")));
}

TEST(FaxConverterComponent, MissingInputFileIsRaised) {
  TempDir dir;
  TQvFaxConverter c;
  c.SetInputDocumentType(idText);
  c.SetDocumentFile(dir.File("missing.txt"));
  try {
    c.ConvertToApf();
    ADD_FAILURE() << "nothing raised";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.ErrorCode(), errFileNotFound);
  }
  EXPECT_FALSE(Exists(dir.File("missing.APF")));
}

} // namespace

namespace {

// Converts the text with default settings apart from those passed in. Input and output names are
// the same on each call, so a later call overwrites the earlier files; the pages returned are held
// in memory and can still be compared.
std::vector<Page> ConvertText(const std::string& text, TFaxFont font, TFaxResolution res,
                              unsigned linesPerPage, const TempDir& dir) {
  const std::string in = dir.File("letter.txt");
  WriteBytes(in, std::vector<uint8_t>(text.begin(), text.end()));
  TQvFaxConverter c;
  c.SetInputDocumentType(idText);
  c.SetFontType(font);
  c.SetResolution(res);
  c.SetLinesPerPage(linesPerPage);
  c.SetDocumentFile(in);
  c.ConvertToApf();
  EXPECT_EQ(c.OutFileName(), dir.File("letter.APF"));
  return DecodeApfWithPeer(dir.File("letter.APF"), dir);
}

// Pixels are stored as 0 or 1, so their sum is the count of black ones.
int BlackPixels(const Page& p) {
  int n = 0;
  for (const auto& row : p.rows)
    for (uint8_t b : row)
      n += b;
  return n;
}

TEST(FaxConverterComponent, TextSettingsReachTheReader) {
  TempDir dir;
  const std::string text = "one\ntwo\nthree\nfour\nfive\n";
  const auto standard = ConvertText(text, ffStandard, frNormal, 2, dir);
  // Five lines at two a page fill pages of 2, 2 and 1.
  ASSERT_EQ(standard.size(), 3u); // two lines a page
  for (const auto& p : standard) {
    EXPECT_EQ(p.width, kStandardWidth);
    EXPECT_GT(BlackPixels(p), 0);
  }
  const auto small = ConvertText(text, ffSmall, frNormal, 2, dir);
  ASSERT_EQ(small.size(), 3u);
  EXPECT_LT(small[0].height, standard[0].height);
  EXPECT_LT(BlackPixels(small[0]), BlackPixels(standard[0]));

  const auto fine = ConvertText(text, ffStandard, frHigh, 2, dir);
  ASSERT_EQ(fine.size(), 3u);
  EXPECT_EQ(fine[0].flags, pfLengthWords | pfHighRes);
  // The comparison can be exact because fine resolution repeats each row of the text and draws no
  // new shapes.
  EXPECT_EQ(BlackPixels(fine[0]), 2 * BlackPixels(standard[0])); // rows doubled

  EXPECT_EQ(ConvertText(text, ffStandard, frNormal, 60, dir).size(), 1u);
}

TEST(FaxConverterComponent, MissingFontIsRaisedBeforeAnyConversion) {
  TempDir dir;
  const std::string in = dir.File("letter.txt");
  WriteBytes(in, {'h', 'i', '\n'});
  TQvFaxConverter c;
  c.SetInputDocumentType(idText);
  c.SetDocumentFile(in);
  // The switch lies outside the component, so it has to be turned back below or later conversions
  // would find no font either.
  SetFaxFontMissingForTest(true);
  try {
    c.ConvertToApf();
    ADD_FAILURE() << "nothing raised";
  } catch (const EFaxError& e) {
    EXPECT_EQ(e.ErrorCode(), errFontMissing);
  }
  SetFaxFontMissingForTest(false);
  EXPECT_FALSE(Exists(dir.File("letter.APF")));
  EXPECT_EQ(c.InputDocumentType(), idText);
}

} // namespace

namespace {

// The test image: a frame, a diagonal and a few bars, 203 x 61 so that rows end mid-byte.
bool PatternBlack(int x, int y) {
  // The frame runs along the outermost pixels, so an image cut short or shifted by a single pixel
  // loses part of it.
  if (x == 0 || y == 0 || x == 202 || y == 60)
    return true;
  // The diagonal reaches x = 180 in the last row, and its ink differs from row to row.
  if (x == y * 3)
    return true;
  // Bars appear in every second band of six rows, starting with rows 6 to 11, and take 5 of each
  // 17 columns. As 17 is no multiple of 8, they begin at changing bit positions.
  return (y / 6) % 2 == 1 && x % 17 < 5;
}
constexpr int kPatternWidth = 203, kPatternHeight = 61;

// A DCX file holding the given PCX files as its pages.
std::vector<uint8_t> DcxOf(const std::vector<std::vector<uint8_t>>& pcx) {
  // A DCX file opens with a four-byte signature and a table of 1024 four-byte offsets, so the
  // first page lands at 4 + 4096 = 4100. The table starts out as zeros, and the first zero entry
  // ends the list of pages.
  std::vector<uint8_t> out(4 + 4 * 1024, 0);
  const uint32_t sig = 987654321;
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(sig >> (8 * i));
  for (size_t p = 0; p < pcx.size(); ++p) {
    // Has to be taken before the page is appended, while the size of the buffer is still the
    // page's starting offset.
    const uint32_t at = static_cast<uint32_t>(out.size());
    // Offsets are stored low byte first; the entry for the second page fills bytes 8 to 11.
    for (int i = 0; i < 4; ++i)
      out[4 + 4 * p + i] = static_cast<uint8_t>(at >> (8 * i));
    out.insert(out.end(), pcx[p].begin(), pcx[p].end());
  }
  return out;
}

// Converts file through the component as kind with nothing moved or scaled, and checks every
// pixel of every page against the pattern as netpbm reads it.
void ExpectKindConverts(TFaxInputDocumentType kind, const std::string& input, int pages,
                        const imgtest::TempDir& dir, const imgtest::Pnm& expected) {
  TQvFaxConverter c;
  c.SetInputDocumentType(kind);
  // Double width and centring are on by default, and the margin is 50. All of them have to go
  // before the page can be compared with the 203-pixel source in place.
  c.SetOptions(0);
  c.SetLeftMargin(0);
  c.SetDocumentFile(input);
  c.ConvertToApf();
  const auto raw = imgtest::ReadApfPages(c.OutFileName());
  ASSERT_EQ(static_cast<int>(raw.size()), pages) << kind;
  for (const auto& p : raw) {
    imgtest::Pnm page;
    ASSERT_TRUE(imgtest::DecodePage(dir, p, page)) << kind;
    // The image is far narrower than the page, so its rows must have been filled up to the full
    // fax width.
    EXPECT_EQ(page.width, kStandardWidth) << kind;
    EXPECT_EQ(page.height, kPatternHeight) << kind;
    EXPECT_EQ(imgtest::CountPlacementErrors(page, expected, 0), 0) << kind;
  }
}

TEST(FaxConverterComponent, EachInputKindThroughTheComponent) {
  imgtest::TempDir dir;
  const std::string pbm = dir.File("a.pbm");
  imgtest::WritePbm(pbm, kPatternWidth, kPatternHeight, PatternBlack);
  imgtest::Pnm expected;
  // All the input files below are made from this one PBM, so a single expected image serves each
  // kind.
  ASSERT_TRUE(imgtest::ReadPnm(pbm, expected));
  ASSERT_TRUE(qvtest::RunPeer({"pamtotiff", "-packbits", pbm}, "", dir.File("a.tif")));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtopcx", pbm}, "", dir.File("a.pcx")));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=1", pbm}, "", dir.File("a.bmp")));
  const auto pcx = imgtest::ReadFileBytes(dir.File("a.pcx"));
  // The same PCX file is put in twice, so both pages of the DCX file must match the one expected
  // image.
  imgtest::WriteFileBytes(dir.File("a.dcx"), DcxOf({pcx, pcx}));

  ExpectKindConverts(idTiff, dir.File("a.tif"), 1, dir, expected);
  ExpectKindConverts(idPcx, dir.File("a.pcx"), 1, dir, expected);
  ExpectKindConverts(idDcx, dir.File("a.dcx"), 2, dir, expected);
  ExpectKindConverts(idBmp, dir.File("a.bmp"), 1, dir, expected);
  // The reader's default extension is added to a name without one.
  imgtest::WriteFileBytes(dir.File("b.TIF"), imgtest::ReadFileBytes(dir.File("a.tif")));
  ExpectKindConverts(idTiff, dir.File("b"), 1, dir, expected);
}

TEST(FaxConverterComponent, BitmapConvertsAsOnePage) {
  imgtest::TempDir dir;
  MonoBitmap bitmap(kPatternWidth, kPatternHeight);
  for (int y = 0; y < kPatternHeight; ++y)
    for (int x = 0; x < kPatternWidth; ++x)
      bitmap.SetBlack(x, y, PatternBlack(x, y));
  const std::string pbm = dir.File("a.pbm");
  imgtest::WritePbm(pbm, kPatternWidth, kPatternHeight, PatternBlack);
  imgtest::Pnm expected;
  ASSERT_TRUE(imgtest::ReadPnm(pbm, expected));

  TQvFaxConverter c;
  // A kind that doesn't fit a bitmap is set on purpose: the bitmap conversion must work regardless
  // and leave the setting as it was.
  c.SetInputDocumentType(idText);
  c.SetOptions(0);
  c.SetLeftMargin(0);
  c.SetResolution(frHigh);
  c.SetOutFileName(dir.File("cover"));
  c.ConvertBitmapToApf(bitmap);
  EXPECT_EQ(c.InputDocumentType(), idText);

  const auto raw = imgtest::ReadApfPages(dir.File("cover.APF"));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].flags, pfLengthWords | pfHighRes);
  imgtest::Pnm page;
  ASSERT_TRUE(imgtest::DecodePage(dir, raw[0], page));
  // Fine resolution keeps the bitmap's 61 rows as they are, whereas text has its rows doubled.
  EXPECT_EQ(page.height, kPatternHeight);
  EXPECT_EQ(imgtest::CountPlacementErrors(page, expected, 0), 0);
}

TEST(FaxConverterComponent, NonMonochromeBitmapIsRefused) {
  imgtest::TempDir dir;
  MonoBitmap bitmap(64, 8);
  struct Case {
    const char* what;
    BitmapHandle handle;
  };
  const Case cases[] = {
      {"24 bits per pixel", BitmapHandle{&bitmap, 24}},
      {"no bitmap", BitmapHandle{nullptr, 1}},
  };
  for (const auto& k : cases) {
    TQvFaxConverter c;
    c.SetInputDocumentType(idTiff);
    // This file is never created. The name is there to give the output a known name, page.APF,
    // whose absence can be checked.
    c.SetDocumentFile(dir.File("page.bmp"));
    try {
      c.ConvertBitmapToApf(k.handle);
      ADD_FAILURE() << k.what << ": nothing raised";
    } catch (const EGeneralError& e) {
      EXPECT_EQ(e.ErrorCode(), errBadArgument) << k.what;
    }
    EXPECT_FALSE(Exists(dir.File("page.APF"))) << k.what;
    EXPECT_EQ(c.InputDocumentType(), idTiff) << k.what;
  }
}

TEST(FaxConverterComponent, ColourBmpIsDitheredAndItsCopyRemoved) {
  imgtest::TempDir dir;
  ASSERT_TRUE(qvtest::RunPeer({"ppmmake", "rgb:80/40/c0", "120", "40"}, "", dir.File("c.ppm")));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=24", dir.File("c.ppm")}, "", dir.File("c.bmp")));
  // Counted once the tools have written their files, so that the difference afterwards comes from
  // the conversion alone.
  const auto before = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                    std::filesystem::directory_iterator());
  TQvFaxConverter c;
  c.SetInputDocumentType(idBmp);
  c.SetDocumentFile(dir.File("c.bmp"));
  c.ConvertToApf();
  // Only the number of pages is checked here, not the dither pattern.
  EXPECT_EQ(imgtest::ReadApfPages(dir.File("c.APF")).size(), 1u);
  const auto after = std::distance(std::filesystem::directory_iterator(dir.Path()),
                                   std::filesystem::directory_iterator());
  EXPECT_EQ(after, before + 1); // only the APF file is new
}

} // namespace

namespace {

TEST(FaxConverterComponent, FaxtoolConvertUsesTheComponent) {
  imgtest::TempDir dir;
  const std::string tool = std::string(QV_TOOLS_DIR) + "/faxtool";
  imgtest::WriteFileBytes(dir.File("note.txt"), {'H', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(
      qvtest::RunProgram({tool, "convert", dir.File("note.txt"), dir.File("note.apf"), "--fine"}),
      0);
  const auto pages = imgtest::ReadApfPages(dir.File("note.apf"));
  ASSERT_EQ(pages.size(), 1u);
  // The --fine option has to arrive as the high-resolution flag of the page.
  EXPECT_EQ(pages[0].flags, pfLengthWords | pfHighRes);

  // A missing input fails with the code's text and leaves nothing behind.
  EXPECT_NE(qvtest::RunProgram({tool, "convert", dir.File("gone.txt"), dir.File("gone.apf")}, "",
                               "", dir.File("err.txt")),
            0);
  const auto err = imgtest::ReadFileBytes(dir.File("err.txt"));
  EXPECT_NE(std::string(err.begin(), err.end()).find("File not found"), std::string::npos);
  EXPECT_FALSE(Exists(dir.File("gone.apf")));
}

} // namespace

namespace {

TEST(FaxConverterComponent, ASecondConversionFromAHandlerIsRefused) {
  TempDir dir;
  TQvFaxConverter c;
  PatternReader reader;
  reader.Attach(c);
  MonoBitmap bitmap(16, 4);
  std::vector<int16_t> refused;
  c.OnStatus = [&](TQvCustomFaxConverter* f, bool starting, bool, int, int, int32_t, int32_t,
                   bool&) {
    if (starting)
      return; // the core does not exist yet
    const std::function<void()> calls[] = {
        [&] { f->ConvertToApf(); },
        [&] { static_cast<TQvFaxConverter*>(f)->ConvertBitmapToApf(bitmap); },
        [&] { f->PrepareConverter(); },
    };
    // Each refusal is caught inside the handler, since an exception leaving it would end the outer
    // conversion that this test needs to see finish.
    for (const auto& call : calls) {
      try {
        call();
      } catch (const EQvException& e) {
        refused.push_back(e.ErrorCode());
      }
    }
    f->ReleaseConverter(); // does nothing while the core is in use
  };
  c.SetInputDocumentType(idUser);
  c.SetOutFileName(dir.File("out.apf"));
  c.ConvertToApf();
  EXPECT_TRUE(Exists(dir.File("out.apf")));
  // Without this check the loop below would pass even if no call had been refused.
  ASSERT_FALSE(refused.empty());
  for (int16_t code : refused)
    EXPECT_EQ(code, errBadArgument);
  EXPECT_EQ(c.InputDocumentType(), idUser);

  // Once it has ended the component converts again.
  c.OnStatus = nullptr;
  PatternReader again;
  again.Attach(c);
  c.SetOutFileName(dir.File("again.apf"));
  c.ConvertToApf();
  EXPECT_TRUE(Exists(dir.File("again.apf")));
}

} // namespace

namespace {

// Listing the folder takes a descriptor of its own, which is included in the result. Only the
// difference between two calls means something.
int OpenFdCount() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    n += !e.path().empty();
  return n;
}

TEST(FaxConverterComponent, ExceptionsAtTheEndLeaveNoFileOrDescriptor) {
  struct Case {
    const char* what;
    bool inClose; // else in the end status
  };
  const Case cases[] = {{"close handler", true}, {"end status", false}};
  for (const auto& k : cases) {
    TempDir dir;
    imgtest::WritePbm(dir.File("a.pbm"), 40, 10, [](int x, int) { return x < 5; });
    ASSERT_EQ(
        qvtest::RunProgram({"pamtotiff", dir.File("a.pbm")}, "", dir.File("a.tif"), "/dev/null"),
        0);
    // Taken after the outside tools have run and before the component exists, so descriptors
    // opened by either the component or its reader are noticed.
    const int fdsBefore = OpenFdCount();
    TQvFaxConverter c;
    PatternReader reader;
    reader.Attach(c);
    if (k.inClose) {
      c.SetInputDocumentType(idUser);
      c.OnCloseUserFile = [](TQvCustomFaxConverter*) { throw EInOutError(5); };
    } else {
      // This case converts a real TIFF file, so the descriptor count also covers an input file
      // opened by the converter itself.
      c.SetInputDocumentType(idTiff);
      c.SetDocumentFile(dir.File("a.tif"));
      c.OnStatus = [](TQvCustomFaxConverter*, bool, bool ending, int, int, int32_t, int32_t,
                      bool&) {
        if (ending)
          throw std::runtime_error("at the end");
      };
    }
    c.SetOutFileName(dir.File("out.apf"));
    // The two cases raise different types, so any exception is accepted.
    EXPECT_ANY_THROW(c.ConvertToApf()) << k.what;
    EXPECT_FALSE(Exists(dir.File("out.apf"))) << k.what;
    // The component is still alive here, so the failed conversion must have closed its files
    // itself and not left them to the destructor.
    EXPECT_EQ(OpenFdCount(), fdsBefore) << k.what;
  }
}

} // namespace

namespace {

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
    ++n;
  return n;
}

// Failed conversions over an output that exists already: each raises, and the earlier file is
// still there byte for byte with nothing new beside it.
TEST(FaxConverterComponent, FailuresKeepAnEarlierOutput) {
  enum class Fault { MissingInput, GarbageInput, OutputIsInputByLink, StatusThrows, ReadThrows };
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {
      {"missing input", Fault::MissingInput},
      {"garbage input", Fault::GarbageInput},
      {"output is the input through a link", Fault::OutputIsInputByLink},
      {"status handler throws", Fault::StatusThrows},
      {"read handler throws", Fault::ReadThrows},
  };
  const std::vector<uint8_t> earlier = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
  for (const auto& k : cases) {
    TempDir dir;
    const std::string out = dir.File("keep.apf");
    WriteBytes(out, earlier);
    // The first four bytes are a proper little-endian TIFF signature and the rest is junk, so the
    // file can't be refused on its signature alone.
    WriteBytes(dir.File("bad.tif"), {'I', 'I', '*', 0, 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'});
    TQvFaxConverter c;
    PatternReader reader;
    reader.Attach(c);
    // The faults raised from handlers keep this kind; the others replace it with one that reads a
    // file.
    c.SetInputDocumentType(idUser);
    switch (k.fault) {
    case Fault::MissingInput:
      c.SetInputDocumentType(idTiff);
      c.SetDocumentFile(dir.File("missing.tif"));
      break;
    case Fault::GarbageInput:
      c.SetInputDocumentType(idTiff);
      c.SetDocumentFile(dir.File("bad.tif"));
      break;
    case Fault::OutputIsInputByLink:
      // The two names differ though they lead to the same file, so comparing names wouldn't reveal
      // that the input is about to be overwritten.
      std::filesystem::create_symlink(out, dir.File("link.txt"));
      c.SetInputDocumentType(idText);
      c.SetDocumentFile(dir.File("link.txt"));
      break;
    case Fault::StatusThrows:
      // Raises after the fifth read call, when part of the page has already been converted.
      c.OnStatus = [](TQvCustomFaxConverter*, bool, bool, int, int lines, int32_t, int32_t, bool&) {
        if (lines == 5)
          throw std::runtime_error("mid-page");
      };
      break;
    case Fault::ReadThrows:
      c.OnReadUserLine = [](TQvCustomFaxConverter*, uint8_t*, int&, bool&, bool&) {
        throw EInOutError(5);
      };
      break;
    }
    // Counted after the switch, because the link case adds an entry of its own.
    const size_t entries = EntriesIn(dir.Path());
    // Has to follow SetDocumentFile, which would otherwise point the output at a name derived from
    // the input.
    c.SetOutFileName(out);
    EXPECT_ANY_THROW(c.ConvertToApf()) << k.what;
    EXPECT_EQ(ReadBytes(out), earlier) << k.what;
    EXPECT_EQ(EntriesIn(dir.Path()), entries) << k.what << ": a temporary file was left";
  }
}

// Messages that run while the conversion yields: a quit request ends it with -1003, and a
// conversion started from such a message is refused.
TEST(FaxConverterComponent, MessagesRunWhileYielding) {
  struct Case {
    const char* what;
    bool quit;
  };
  for (const Case k : {Case{"quit", true}, Case{"second conversion", false}}) {
    TempDir dir;
    TQvFaxConverter c;
    PatternReader reader;
    reader.pages = 3;
    reader.Attach(c);
    c.SetInputDocumentType(idUser);
    c.SetOptions(coYieldOften);
    c.SetOutFileName(dir.File("out.apf"));
    int yields = 0;
    int16_t refused = 0;
    // Returning true from the hook asks the conversion to quit, here at the third yield. The other
    // case returns false each time, so the outer conversion runs on after its nested one is
    // refused.
    SetYieldHook([&] {
      ++yields;
      if (k.quit)
        return yields == 3;
      try {
        c.ConvertToApf();
      } catch (const EQvException& e) {
        refused = e.ErrorCode();
      }
      return false;
    });
    if (k.quit) {
      try {
        c.ConvertToApf();
        ADD_FAILURE() << "nothing raised";
      } catch (const EGeneralError& e) {
        EXPECT_EQ(e.ErrorCode(), errGotQuitMsg);
      }
      EXPECT_FALSE(Exists(dir.File("out.apf")));
    } else {
      c.ConvertToApf();
      EXPECT_EQ(refused, errBadArgument);
      // All three pages must be there: the refused attempts, aimed at the same output name, may
      // not disturb the running conversion.
      EXPECT_EQ(imgtest::ReadApfPages(dir.File("out.apf")).size(), 3u);
    }
    // The hook refers to variables of this loop pass, so it has to be removed before they go out
    // of scope.
    SetYieldHook(nullptr);
    EXPECT_GE(yields, k.quit ? 3 : 4) << k.what;
  }
}

} // namespace
