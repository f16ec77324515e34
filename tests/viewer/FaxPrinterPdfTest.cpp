// What TQvFaxPrinter puts on paper, read back from the PDF by poppler: the pixels of each page in
// its quadrant, thin lines after a reduction, the header and footer texts, and the clip of pages
// printed at their own size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"

namespace {

using namespace printertest;

constexpr int kDpi = 300;

class FaxPrinterPdf : public ::testing::Test {
 protected:
  FaxPrinterPdf() : seam_(dir_.File("out.pdf")) { EnsureApplication(); }

  qv::PrintRect ImageArea(int page, int first = 1) const {
    return PageImageArea(printer_, page, first);
  }

  TempDir dir_;
  PdfSeam seam_;
  qv::TQvFaxPrinter printer_;
};

TEST_F(FaxPrinterPdf, PagesMatchTheirSourceInEachQuadrant) {
  std::vector<PbmImage> pages;
  for (int i = 0; i < 4; ++i)
    pages.push_back(BlockPage(1728, 1100, i));
  printer_.SetFileName(MakeApf(dir_, "FAX0010.APF", pages));
  printer_.SetMultiPage(true);
  printer_.PrintJob();
  ASSERT_EQ(PdfPageCount(dir_, seam_.Pdf()), 1);
  const PbmImage sheet = RenderSheet(dir_, seam_.Pdf(), 1, kDpi);
  ASSERT_GT(sheet.width, 0);
  for (int page = 1; page <= 4; ++page) {
    const qv::PrintRect r = ImageArea(page);
    const qv::PrintSize size = qv::SizeOnPaper(1728, 1100, r.Width(), r.Height(), qv::psFitToPage);
    ASSERT_GT(size.width, 0);
    const int bad = CountMismatches(sheet, r.left, r.top, pages[page - 1], size.width, size.height);
    EXPECT_LE(bad, size.width * size.height / 2000) << "page " << page;
    // Beside the page, inside its rectangle, the paper is white.
    if (size.width + 4 < r.Width()) {
      for (int y = r.top; y < r.top + size.height; y += 7)
        EXPECT_FALSE(sheet.Pixel(r.left + size.width + 3, y)) << "page " << page << " y " << y;
    }
  }
}

TEST_F(FaxPrinterPdf, OneHalfPageAtItsOwnSize) {
  // Fine 1728 x 1000 at its own size: one sheet pixel for each page pixel.
  const std::vector<PbmImage> pages = {BlockPage(1728, 1000, 2)};
  printer_.SetFileName(MakeApf(dir_, "FAX0011.APF", pages));
  printer_.SetPrintScale(qv::psNone);
  printer_.PrintJob();
  const PbmImage sheet = RenderSheet(dir_, seam_.Pdf(), 1, kDpi);
  const qv::PrintRect r = ImageArea(1);
  EXPECT_LE(CountMismatches(sheet, r.left, r.top, pages[0], 1728, 1000), 1728 * 1000 / 2000);
}

TEST_F(FaxPrinterPdf, ThinLinesSurviveAReduction) {
  // Lines one pixel high across the whole width, so that the page keeps its width.
  PbmImage page = PbmImage::Blank(1728, 4000);
  for (int y = 50; y < 4000; y += 100)
    for (int x = 0; x < 1728; ++x)
      page.Set(x, y);
  printer_.SetFileName(MakeApf(dir_, "FAX0012.APF", {page, page, page, page}));
  printer_.SetMultiPage(true);
  printer_.PrintJob();
  // In grey, so that a line the reader's resampling spreads over two rows still counts.
  const imgtest::Pnm sheet = RenderSheetGray(dir_, seam_.Pdf(), 1, kDpi);
  const qv::PrintRect r = ImageArea(4);
  const qv::PrintSize size = qv::SizeOnPaper(1728, 4000, r.Width(), r.Height(), qv::psFitToPage);
  ASSERT_LT(size.height, 4000 / 2); // a reduction by more than half
  const auto ink = [&](int x, int y) {
    return 255 - static_cast<int>(sheet.rgb[y * sheet.width + x] & 0xFF);
  };
  for (int y = 50; y < 4000; y += 100) {
    const int at = r.top + static_cast<int>(int64_t(y) * size.height / 4000);
    // Columns where the ink within a pixel of the line's place adds up to a half-black pixel.
    int covered = 0;
    for (int x = 0; x < size.width; ++x)
      covered += ink(r.left + x, at - 1) + ink(r.left + x, at) + ink(r.left + x, at + 1) >= 128;
    EXPECT_GE(covered, size.width * 95 / 100) << "line " << y;
  }
}

TEST_F(FaxPrinterPdf, HeaderAndFooterInEachQuadrant) {
  std::vector<PbmImage> pages;
  for (int i = 0; i < 7; ++i)
    pages.push_back(BlockPage(1728, 300, i));
  const std::string file = MakeApf(dir_, "FAX0013.APF", pages);
  printer_.SetFileName(file);
  printer_.SetMultiPage(true);
  printer_.FaxFooter().SetCaption("Page: $P of $N");
  printer_.PrintJob();
  ASSERT_EQ(PdfPageCount(dir_, seam_.Pdf()), 2);
  std::string text = PdfText(dir_, seam_.Pdf());
  // The PDF's font joins "fi" and "fl"; the paper shows the letters either way.
  for (const auto& [lig, letters] : {std::pair<std::string, std::string>{"\xEF\xAC\x81", "fi"},
                                     std::pair<std::string, std::string>{"\xEF\xAC\x82", "fl"}})
    for (size_t at = text.find(lig); at != std::string::npos; at = text.find(lig))
      text.replace(at, lig.size(), letters);
  EXPECT_EQ(CountOf(text, "FILE: " + file), 7) << text;
  for (int page = 1; page <= 7; ++page)
    EXPECT_EQ(CountOf(text, "Page: " + std::to_string(page) + " of 7"), 1) << text;
}

TEST_F(FaxPrinterPdf, OwnSizePagesStayInTheirQuadrant) {
  // A wide black page at its own size is wider than its quadrant; the blank page beside it
  // must stay white.
  PbmImage black = PbmImage::Blank(2048, 400);
  for (auto& b : black.bits)
    b = 0xFF;
  const std::string blackFile = MakeApf(dir_, "BLACK.APF", {black}, true, true);
  const std::string blankFile = MakeApf(dir_, "BLANK.APF", {PbmImage::Blank(1728, 400)});
  // Join the two one-page files: page 1 wide and black, page 2 blank.
  {
    auto a = qvtest::ReadBytes(blackFile);
    const auto b = qvtest::ReadBytes(blankFile);
    a[32] = 2; // page count
    a.insert(a.end(), b.begin() + 64, b.end());
    qvtest::WriteBytes(dir_.File("JOINED.APF"), a);
  }
  printer_.SetFileName(dir_.File("JOINED.APF"));
  ASSERT_EQ(printer_.TotalPages(), 2);
  EXPECT_EQ(printer_.FaxWidth(), 1);
  printer_.SetMultiPage(true);
  printer_.SetPrintScale(qv::psNone);
  printer_.PrintJob();
  const PbmImage sheet = RenderSheet(dir_, seam_.Pdf(), 1, kDpi);
  const qv::PrintRect left = ImageArea(1);
  const qv::PrintRect right = ImageArea(2);
  ASSERT_LT(left.Width(), 2048);
  int blackInRight = 0;
  for (int y = right.top; y < right.top + 400; ++y)
    for (int x = right.left; x < right.right; ++x)
      blackInRight += sheet.Pixel(x, y) ? 1 : 0;
  EXPECT_EQ(blackInRight, 0);
  // The black page fills its own rectangle's width.
  EXPECT_TRUE(sheet.Pixel(left.right - 2, left.top + 200));
  EXPECT_FALSE(sheet.Pixel(left.right + 2, left.top + 200));
}

TEST_F(FaxPrinterPdf, PageWithoutLinesStillGetsHeaderAndFooter) {
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = 1;
  qv::TApfPageHeader page;
  page.ImageLength = 0;
  page.Flags = qv::pfHighRes;
  const auto h = qv::ApfFileHeaderToBytes(header);
  const auto p = qv::ApfPageHeaderToBytes(page);
  std::vector<uint8_t> bytes(h.begin(), h.end());
  bytes.insert(bytes.end(), p.begin(), p.end());
  qvtest::WriteBytes(dir_.File("NOLINES.APF"), bytes);
  printer_.SetFileName(dir_.File("NOLINES.APF"));
  printer_.FaxFooter().SetCaption("Page: $P of $N");
  printer_.PrintJob();
  ASSERT_EQ(PdfPageCount(dir_, seam_.Pdf()), 1);
  EXPECT_EQ(CountOf(PdfText(dir_, seam_.Pdf()), "Page: 1 of 1"), 1);
}

} // namespace
