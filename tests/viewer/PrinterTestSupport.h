#pragma once
// Helpers of the fax printer tests: the application object, APF files made from PBM pages by
// faxtool, the PDF printer seam, poppler's tools to read back what was printed, and where a page
// lands on its sheet and how far the sheet's pixels differ from it.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPageSize>
#include <gtest/gtest.h>

#include "codec/ApfFile.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/ImagePeers.h"
#include "tests/support/TempDir.h"
#include "viewer/FaxPrintLayout.h"
#include "viewer/FaxPrinter.h"
#include "viewer/PrinterDevice.h"

namespace printertest {

using qvtest::PbmImage;
using qvtest::TempDir;

// The application object must be there (PrinterTestApplication.cpp, or the program's main).
inline void EnsureApplication() {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
}

// Writes the pages as an APF file with `faxtool encode` (every PBM row one raster line).
inline std::string MakeApf(const TempDir& dir, const std::string& name,
                           const std::vector<PbmImage>& pages, bool fine = true,
                           bool wide = false) {
  const std::string pbm = dir.File(name + ".pbm");
  const std::string apf = dir.File(name);
  EXPECT_TRUE(qvtest::WritePbmFile(pbm, pages));
  std::vector<std::string> argv = {std::string(QV_TOOLS_DIR) + "/faxtool", "encode", pbm, apf};
  if (fine)
    argv.push_back("--fine");
  if (wide)
    argv.push_back("--wide");
  EXPECT_EQ(qvtest::RunProgram(argv, "", "", "/dev/null"), 0) << "faxtool encode " << name;
  return apf;
}

// An APF file with a header and no pages.
inline std::string MakeEmptyApf(const TempDir& dir, const std::string& name) {
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = 0;
  const auto bytes = qv::ApfFileHeaderToBytes(header);
  const std::string apf = dir.File(name);
  qvtest::WriteBytes(apf, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return apf;
}

// A page with a distinct pattern for each seed: stripes, a frame and a diagonal.
inline PbmImage PatternPage(int width, int height, int seed) {
  PbmImage img = PbmImage::Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool frame = x < 8 || y < 8 || x >= width - 8 || y >= height - 8;
      const bool block = ((x / (40 + 10 * seed)) + (y / 60)) % 2 == 0 && (x + y) % 3 == 0;
      const bool diagonal = std::abs(x * height / width - y) < 3;
      if (frame || block || diagonal)
        img.Set(x, y);
    }
  }
  return img;
}

// Solid shapes only, so that a reduction that keeps black and one that takes the nearest pixel
// differ at edges alone (CountMismatches).
inline PbmImage BlockPage(int width, int height, int seed) {
  PbmImage img = PbmImage::Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool frame = x < 12 || y < 12 || x >= width - 12 || y >= height - 12;
      const bool block = ((x / (48 + 16 * seed)) + (y / 64)) % 2 == 0;
      const bool diagonal = std::abs(x * height / width - y) < 6;
      if (frame || (block && !diagonal))
        img.Set(x, y);
    }
  }
  return img;
}

// Routes the program's printer into a PDF file for the life of the object, portrait Letter at
// 300 dpi.
class PdfSeam {
 public:
  explicit PdfSeam(const std::string& pdf) : pdf_(pdf) {
    setenv("QUORVELLE_PRINTER_PDF", pdf.c_str(), 1);
    qv::Printer().SetPrinterName(QString::fromLatin1(qv::PrinterDevice::kPdfPrinterName));
    qv::Printer().SetOrientation(QPageLayout::Portrait);
    qv::Printer().SetResolution(300);
    qv::Printer().SetPageSize(QPageSize(QPageSize::Letter));
  }
  ~PdfSeam() {
    qv::Printer().Abort();
    qv::Printer().SetOrientation(QPageLayout::Portrait);
    unsetenv("QUORVELLE_PRINTER_PDF");
  }
  PdfSeam(const PdfSeam&) = delete;
  PdfSeam& operator=(const PdfSeam&) = delete;
  const std::string& Pdf() const { return pdf_; }

 private:
  std::string pdf_;
};

inline bool FileExists(const std::string& name) {
  std::ifstream in(name);
  return static_cast<bool>(in);
}

inline std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page count pdfinfo reads; -1 when it cannot read the file.
inline int PdfPageCount(const TempDir& dir, const std::string& pdf) {
  const std::string out = dir.File("pdfinfo.txt");
  if (qvtest::RunProgram({"pdfinfo", pdf}, "", out, "/dev/null") != 0)
    return -1;
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pages:", 0) == 0)
      return std::atoi(line.c_str() + 6);
  return -1;
}

// The text of the PDF in its layout, from pdftotext.
inline std::string PdfText(const TempDir& dir, const std::string& pdf) {
  const std::string out = dir.File("pdftext.txt");
  EXPECT_EQ(qvtest::RunProgram({"pdftotext", "-layout", pdf, out}, "", "", "/dev/null"), 0);
  return ReadText(out);
}

// Sheet `sheet` (from 1) rendered as a bilevel image at dpi by pdftoppm.
inline PbmImage RenderSheet(const TempDir& dir, const std::string& pdf, int sheet, int dpi) {
  const std::string root = dir.File("sheet");
  const std::string n = std::to_string(sheet);
  EXPECT_EQ(qvtest::RunProgram({"pdftoppm", "-mono", "-r", std::to_string(dpi), "-f", n, "-l", n,
                                "-singlefile", pdf, root},
                               "", "", "/dev/null"),
            0);
  std::vector<PbmImage> images;
  std::string error;
  EXPECT_TRUE(qvtest::ReadPbmFile(root + ".pbm", images, error)) << error;
  return images.empty() ? PbmImage() : images.front();
}

// The same in grey levels (0 black, 255 white).
inline imgtest::Pnm RenderSheetGray(const TempDir& dir, const std::string& pdf, int sheet,
                                    int dpi) {
  const std::string root = dir.File("gray");
  const std::string n = std::to_string(sheet);
  EXPECT_EQ(qvtest::RunProgram({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", n, "-l", n,
                                "-singlefile", pdf, root},
                               "", "", "/dev/null"),
            0);
  imgtest::Pnm image;
  EXPECT_TRUE(imgtest::ReadPnm(root + ".pgm", image));
  return image;
}

// The image area of page (from 1) on its sheet, in sheet pixels, after the header and footer the
// printer drew last.
inline qv::PrintRect PageImageArea(const qv::TQvCustomFaxPrinter& printer, int page,
                                   int first = 1) {
  const qv::PrinterDevice& device = qv::Printer();
  const qv::SheetLayout layout{device.PageWidth(), device.PageHeight(), printer.MultiPage(),
                               device.Orientation() == QPageLayout::Landscape};
  qv::PrintRect r = qv::PageRectOnSheet(layout, page, first);
  r.top += printer.FaxHeader().Height() + 3;
  r.bottom -= printer.FaxFooter().Height() + 3;
  r.left += device.PageLeft();
  r.right += device.PageLeft();
  r.top += device.PageTop();
  r.bottom += device.PageTop();
  return r;
}

// Pixels of the page region that differ from the source resized to w x h by taking the nearest
// pixel, where no neighbour within 1 pixel matches either.
inline int CountMismatches(const PbmImage& sheet, int left, int top, const PbmImage& src, int w,
                           int h) {
  const auto want = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h)
      return false;
    return src.Pixel(static_cast<int>(int64_t(x) * src.width / w),
                     static_cast<int>(int64_t(y) * src.height / h));
  };
  int bad = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool got = sheet.Pixel(left + x, top + y);
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx)
          near = want(x + dx, y + dy) == got;
      if (!near)
        ++bad;
    }
  }
  return bad;
}

// The number of occurrences of needle in text.
inline int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

} // namespace printertest
