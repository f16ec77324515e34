/*
 * Tests the conversion of BMP files into fax pages, with netpbm programs as independent maker and
 * reader of the images. A plain one-bit file goes straight to the row reader; a colour file, or a
 * one-bit file the reader would misread, is first dithered into a monochrome copy in the current
 * folder. The copy's name and the mark that it exists are shared state, so tests clear the mark
 * before they call the dithering directly, and check that conversions leave no copy behind.
 * ConvertAndDecode runs the path to the finished page, whose pixels are compared with the expected
 * ones.
 */
#include "codec/BmpInput.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <map>

#include "codec/TemporaryInputCopy.h"
#include "platform/BmpLoader.h"
#include "platform/ErrorCodes.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;

// Runs a test inside its own folder, the current folder being where the dithered copies go.
class InFolder {
 public:
  // getcwd with a null buffer allocates the path itself, hence the free. Tests declare this object
  // after their TempDir, so it is destroyed first and the process has left the folder before the
  // TempDir's destructor runs.
  explicit InFolder(const std::string& path) {
    char* cwd = ::getcwd(nullptr, 0);
    old_ = cwd ? cwd : "/";
    std::free(cwd);
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

// rfind at position 0 is a prefix test. A folder that cannot be opened also gives an empty list.
std::vector<std::string> DitherCopiesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind("~DIT", 0) == 0)
        names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(BmpInput, DitherMatrix) {
  const qv::TDitherMatrix m;
  const int row0[16] = {0, 96, 48, 112, 24, 120, 56, 120, 12, 108, 60, 124, 28, 124, 60, 124};
  const int row1[16] = {64, 32, 112, 48, 88, 56, 120, 56, 76, 44, 124, 60, 92, 60, 124, 60};
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(m.At(0, j), row0[j]) << j;
    EXPECT_EQ(m.At(1, j), row1[j]) << j;
  }
  std::map<int, int> cells;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      ++cells[m.At(i, j)];
  // Checked before the lookups below, because operator[] would add a missing value with count 0
  // and change the size. The values are spread unevenly: 27 cells each hold 56, 60, 120 and 124,
  // but one each holds 0, 4, 64 and 68.
  EXPECT_EQ(cells.size(), 32u);
  for (int v : {56, 60, 120, 124})
    EXPECT_EQ(cells[v], 27) << v;
  for (int v : {0, 4, 64, 68})
    EXPECT_EQ(cells[v], 1) << v;
  for (const auto& [v, n] : cells)
    EXPECT_EQ(v % 4, 0);
}

// A 24-bit bitmap of one grey made by netpbm.
std::string GreyBmp(const imgtest::TempDir& dir, int grey, int width = 16, int height = 16) {
  const std::string ppm = dir.File("grey.ppm"),
                    bmp = dir.File("grey" + std::to_string(grey) + ".bmp");
  // Multiplying copies the grey into the three colour bytes: 100 is 0x64 and gives 0x646464.
  const uint32_t c = static_cast<uint32_t>(grey) * 0x010101u;
  imgtest::WritePpm(ppm, width, height, [c](int, int) { return c; });
  EXPECT_EQ(qvtest::RunProgram({"ppmtobmp", "-bpp=24", ppm}, "", bmp, "/dev/null"), 0);
  return bmp;
}

TEST(BmpInput, DitheringThresholds) {
  imgtest::TempDir dir;
  InFolder here(dir.Path());
  // Black cells of a 16 x 16 tile for a grey: above 124 always white, 0 always black.
  const struct {
    // A pixel turns white only when its grey is above the cell's value. The image is one tile, so
    // the black pixels count the cells at or above the grey: 93 cells hold 100 or more, and none
    // holds 125.
    int grey, black;
  } cases[] = {{0, 256}, {64, 128}, {100, 93}, {125, 0}, {128, 0}, {255, 0}};
  for (const auto& c : cases) {
    // A mark left from before would let the check below pass without a new copy.
    qv::ClearTemporaryInputMark();
    const std::string copy = qv::DitherBitmapFile(GreyBmp(dir, c.grey));
    ASSERT_TRUE(qv::TemporaryInputCopyMarked()) << c.grey;
    EXPECT_EQ(copy, qv::TemporaryInputCopyName());
    EXPECT_EQ(copy.rfind(dir.Path() + "/~DIT", 0), 0u) << copy;
    qv::BmpImage img;
    ASSERT_EQ(qv::LoadBmpFile(copy, img), qv::BmpLoadResult::Ok);
    EXPECT_TRUE(qv::IsMonochromeBmp(img));
    int black = 0;
    for (uint32_t p : img.pixels)
      black += p == 0;
    EXPECT_EQ(black, c.black) << c.grey;
    qv::DeleteTemporaryInputCopy();
  }
  EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty());
}

TEST(BmpInput, MonochromeFileIsReadWithoutACopy) {
  imgtest::TempDir dir;
  InFolder here(dir.Path());
  imgtest::WritePbm(dir.File("a.pbm"), 1728, 2200,
                    [](int x, int y) { return (x / 5 + y / 3) % 7 == 0; });
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=1", "a.pbm"}, "", "a.bmp"));
  ASSERT_TRUE(qvtest::RunPeer({"bmptopnm", "a.bmp"}, "", "peer.pbm"));
  qv::ClearTemporaryInputMark();
  // Getting the same path back means that nothing was dithered, and the mark must stay clear
  // because no copy was made.
  EXPECT_EQ(qv::DitherBitmapFile(dir.File("a.bmp")), dir.File("a.bmp"));
  EXPECT_FALSE(qv::TemporaryInputCopyMarked());
  Pnm peer;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("peer.pbm"), peer));
  imgtest::ConvertSettings plain;
  plain.options = 0;
  plain.left = 0;
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                      dir.File("a.bmp"), plain, pages),
            0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].height, 2200);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], peer, 0), 0);
  EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty());
}

// What the dithering should make of the peer's pixels.
Pnm Dithered(const Pnm& colour) {
  const qv::TDitherMatrix m;
  Pnm out = colour;
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < colour.width; ++x) {
      const uint32_t c = colour.rgb[static_cast<size_t>(y) * colour.width + x];
      // The mean is cut to a whole number: 30, 20 and 12 add up to 62 and give 20. x and y go in
      // unreduced, up to 332 and 76, so At itself has to repeat the 16 by 16 pattern.
      const int avg = static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
      out.rgb[static_cast<size_t>(y) * colour.width + x] = avg > m.At(x, y) ? 0xFFFFFF : 0;
    }
  }
  return out;
}

TEST(BmpInput, ColourBitmapsAreDitheredConvertedAndTheCopyDeleted) {
  imgtest::TempDir dir;
  InFolder here(dir.Path());
  const auto colour = [](int x, int y) {
    return static_cast<uint32_t>(((x * 3) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | ((x + y) & 0x7F));
  };
  imgtest::WritePpm(dir.File("c.ppm"), 333, 77, colour);
  // An 8-bit palette image with few colours, a 24-bit one, and an old-style header.
  imgtest::WritePpm(dir.File("p.ppm"), 333, 77,
                    [](int x, int y) { return ((x / 20 + y / 7) % 6) * 0x2A2A2Au; });
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=24", "c.ppm"}, "", "c24.bmp"));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=8", "p.ppm"}, "", "p8.bmp"));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=24", "-os2", "c.ppm"}, "", "os2.bmp"));
  for (const char* name : {"c24.bmp", "p8.bmp", "os2.bmp"}) {
    // The peer decodes the finished BMP, so the expected pixels come from the colours in the file,
    // not from the drawing function.
    ASSERT_TRUE(qvtest::RunPeer({"bmptopnm", name}, "", "peer.ppm"));
    Pnm peer;
    ASSERT_TRUE(imgtest::ReadPnm(dir.File("peer.ppm"), peer));
    imgtest::ConvertSettings fine; // no doubling, centred by (1728 - 333) div 16 = 87 bytes
    fine.high = true;
    std::vector<Pnm> pages;
    ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                        dir.File(name), fine, pages),
              0)
        << name;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].height, 77);
    // The image is expected from column 50 + 696 = 746 on.
    EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], Dithered(peer), 50 + 87 * 8), 0) << name;
    EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty()) << name;
    EXPECT_FALSE(qv::TemporaryInputCopyMarked());
  }
}

// Bitmaps the reader's own rule would misread come out right through the copy.
TEST(BmpInput, OddMonochromeLayoutsAreReadRight) {
  imgtest::TempDir dir;
  InFolder here(dir.Path());
  // The solid top row makes the picture differ from its upside-down form, so a wrong row order is
  // noticed.
  imgtest::WritePbm(dir.File("a.pbm"), 50, 9,
                    [](int x, int y) { return (x + y) % 4 == 0 || y == 0; });
  Pnm src;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("a.pbm"), src));
  ASSERT_EQ(qvtest::RunProgram({"ppmtobmp", "-bpp=1", "a.pbm"}, "", "a.bmp", "/dev/null"), 0);
  auto bottomUp = imgtest::ReadFileBytes(dir.File("a.bmp"));
  // White at colour 0, black at 1, bits flipped to match.
  auto swapped = bottomUp;
  const uint32_t offset = imgtest::Le(swapped, 10, 4);
  // The two 4-byte palette entries follow the 14-byte file header and the 40-byte info header, at
  // 54 and 58. Swapping them and inverting the bits cancel out, so the picture stays the same.
  for (int i = 0; i < 4; ++i)
    std::swap(swapped[54 + i], swapped[58 + i]);
  for (size_t i = offset; i < swapped.size(); ++i)
    swapped[i] = static_cast<uint8_t>(~swapped[i]);
  // Rows stored top row first.
  auto topDown = bottomUp;
  // 50 pixels need 7 bytes, padded to a multiple of 4.
  const size_t stride = 8;
  // The new file's first row is stored row 8, the picture's top row. The source is the untouched
  // bottomUp, since reversing inside one buffer would overwrite rows still to be read.
  for (int y = 0; y < 9; ++y)
    std::copy(bottomUp.begin() + offset + (8 - y) * stride,
              bottomUp.begin() + offset + (9 - y) * stride, topDown.begin() + offset + y * stride);
  // The height is at byte 22 of the file; a negative one marks rows stored from the top down.
  const int32_t minus9 = -9;
  std::memcpy(topDown.data() + 22, &minus9, 4);
  // Something after the pixel data.
  auto trailing = bottomUp;
  // Sixteen bytes are two whole rows, so a reader counting back from the end of the file would be
  // two rows off.
  trailing.insert(trailing.end(), 16, 0xAB);
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"swapped.bmp", swapped}, {"topdown.bmp", topDown}, {"trailing.bmp", trailing}}) {
    imgtest::WriteFileBytes(dir.File(name), bytes);
    imgtest::ConvertSettings plain;
    plain.options = 0;
    plain.left = 0;
    std::vector<Pnm> pages;
    ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                        dir.File(name), plain, pages),
              0)
        << name;
    ASSERT_EQ(pages.size(), 1u) << name;
    EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], src, 0), 0) << name;
  }
  EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty());
}

TEST(BmpInput, RefusalsDeleteTheCopyAndLeaveNoOutput) {
  imgtest::TempDir dir;
  InFolder here(dir.Path());
  // One pixel more than the 1728 of a full line.
  imgtest::WritePbm(dir.File("w.pbm"), 1729, 3, [](int x, int) { return x % 2 == 0; });
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=1", "w.pbm"}, "", "wide1.bmp"));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtoppm"}, "w.pbm", "w.ppm"));
  ASSERT_TRUE(qvtest::RunPeer({"ppmtobmp", "-bpp=24", "w.ppm"}, "", "wide24.bmp"));
  // One pixel too wide, directly and through a dithered copy that is then refused.
  for (const char* name : {"wide1.bmp", "wide24.bmp"}) {
    std::vector<Pnm> pages;
    EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                        dir.File(name), imgtest::ConvertSettings{}, pages),
              qv::errUnsupportedImage)
        << name;
    EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty()) << name;
    EXPECT_FALSE(qv::TemporaryInputCopyMarked()) << name;
    EXPECT_NE(::access(dir.File("out.apf").c_str(), F_OK), 0);
  }
  // Widths of 0 and below are refused instead of writing before the raster.
  ASSERT_EQ(qvtest::RunProgram({"ppmtobmp", "-bpp=1", "w.pbm"}, "", "a.bmp", "/dev/null"), 0);
  auto bytes = imgtest::ReadFileBytes(dir.File("a.bmp"));
  for (int32_t width : {0, -8, -1729}) {
    // The width is at byte 18. The reader is also opened directly, to show that it refuses by
    // itself and leaves its file closed.
    std::memcpy(bytes.data() + 18, &width, 4);
    imgtest::WriteFileBytes(dir.File("bad.bmp"), bytes);
    qv::TBmpInputRec rec;
    EXPECT_EQ(qv::BmpOpenMonochrome(rec, dir.File("bad.bmp"), 1728), qv::errUnsupportedImage)
        << width;
    EXPECT_FALSE(rec.File.IsOpen());
    std::vector<Pnm> pages;
    EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                        dir.File("bad.bmp"), imgtest::ConvertSettings{}, pages),
              qv::errUnsupportedImage)
        << width;
  }
  std::vector<Pnm> pages;
  // Five bytes are fewer than the 14 of a BMP file header, so the error is a short read and not an
  // unsupported image.
  imgtest::WriteFileBytes(dir.File("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                      dir.File("text.bmp"), imgtest::ConvertSettings{}, pages),
            qv::errReadBeyondEof);
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewBmpConverter, qv::DisposeBmpConverter,
                                      dir.File("missing.bmp"), imgtest::ConvertSettings{}, pages),
            qv::errFileNotFound);
  EXPECT_TRUE(DitherCopiesIn(dir.Path()).empty());
}

// The reader's own rule: rows from the end of the file backwards, every row byte inverted, the
// bits after the last pixel white.
TEST(BmpInput, ReaderRowsAndHeights) {
  imgtest::TempDir dir;
  // Row 1 is black throughout; in the other rows just the last 8 pixels are, so byte 213 tells the
  // end of a row from its padding.
  imgtest::WritePbm(dir.File("a.pbm"), 1712, 3, [](int x, int y) { return y == 1 || x >= 1704; });
  ASSERT_EQ(qvtest::RunProgram({"ppmtobmp", "-bpp=1", dir.File("a.pbm")}, "", dir.File("a.bmp"),
                               "/dev/null"),
            0);
  qv::TBmpInputRec rec;
  ASSERT_EQ(qv::BmpOpenMonochrome(rec, dir.File("a.bmp"), 1728), 0);
  // 1712 pixels are 214 bytes, and padding to a multiple of 4 puts the rows 216 apart.
  EXPECT_EQ(rec.RowBytes, 214);
  EXPECT_EQ(rec.RowStride, 216);
  std::vector<std::vector<uint8_t>> rows;
  int32_t done = 0;
  for (int line = 1;; ++line) {
    // A fresh zeroed buffer for each row exposes a write past RowBytes: byte 214 must still be 0.
    std::vector<uint8_t> data(4096, 0);
    bool end = false;
    ASSERT_EQ(qv::BmpReadNextRow(rec, data.data(), line, 0, end, done), 0);
    if (end)
      break;
    rows.push_back(data);
  }
  ASSERT_EQ(rows.size(), 3u);
  // The count leaves out the padding: 642 bytes, not 648.
  EXPECT_EQ(done, 3 * 214);
  EXPECT_EQ(rows[0][0], 0x00);
  EXPECT_EQ(rows[0][213], 0xFF); // the last byte, all black, inverted too
  EXPECT_EQ(rows[1][100], 0xFF);
  EXPECT_EQ(rows[0][214], 0x00);

  // 13 pixels: the three bits after the last pixel stay white.
  imgtest::WritePbm(dir.File("b.pbm"), 13, 2, [](int, int) { return true; });
  ASSERT_EQ(qvtest::RunProgram({"ppmtobmp", "-bpp=1", dir.File("b.pbm")}, "", dir.File("b.bmp"),
                               "/dev/null"),
            0);
  qv::TBmpInputRec small;
  ASSERT_EQ(qv::BmpOpenMonochrome(small, dir.File("b.bmp"), 1728), 0);
  std::vector<uint8_t> data(4096, 0);
  bool end = false;
  ASSERT_EQ(qv::BmpReadNextRow(small, data.data(), 1, 0, end, done), 0);
  // Thirteen black pixels fill byte 0 and the top five bits of byte 1; 11111000 is 0xF8.
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0xF8);

  // A negative height read by the rule gives a page without rows.
  auto bytes = imgtest::ReadFileBytes(dir.File("b.bmp"));
  const int32_t minus2 = -2;
  std::memcpy(bytes.data() + 22, &minus2, 4);
  imgtest::WriteFileBytes(dir.File("neg.bmp"), bytes);
  qv::TBmpInputRec neg;
  ASSERT_EQ(qv::BmpOpenMonochrome(neg, dir.File("neg.bmp"), 1728), 0);
  // Opening accepts the negative height; the first read already reports the end.
  ASSERT_EQ(qv::BmpReadNextRow(neg, data.data(), 1, 0, end, done), 0);
  EXPECT_TRUE(end);
}

} // namespace
