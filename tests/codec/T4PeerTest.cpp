// Pages coded by the converter (through faxtool) must decode pixel-identical with independent
// decoders: netpbm's g3topbm and libtiff's fax2tiff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/FaxConverter.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/TempDir.h"

namespace {

using qv::TFaxConverterRec;
using qvtest::PbmImage;
using qvtest::TempDir;

const std::string kFaxtool = std::string(QV_TOOLS_DIR) + "/faxtool";

PbmImage ReadOne(const std::string& name) {
  std::vector<PbmImage> images;
  std::string error;
  EXPECT_TRUE(qvtest::ReadPbmFile(name, images, error)) << name << ": " << error;
  return images.empty() ? PbmImage{} : images[0];
}

// fax2tiff turns each end-of-line code of the end-of-page sequence into a white row of its own;
// those rows (at most the sequence's seven) are not part of the page.
PbmImage DropTrailingEopRows(PbmImage img, int expectHeight) {
  if (img.height > expectHeight && img.height <= expectHeight + 7) {
    bool white = true;
    for (size_t i = static_cast<size_t>(expectHeight) * img.RowBytes(); i < img.bits.size(); ++i)
      white = white && img.bits[i] == 0;
    if (white) {
      img.height = expectHeight;
      img.bits.resize(static_cast<size_t>(expectHeight) * img.RowBytes());
    }
  }
  return img;
}

// Peers run under a time limit, so that a peer that loops cannot stall the suite.
const std::string kTimeLimit = "60";

void ExpectPeersDecode(const TempDir& dir, const std::string& stream, const PbmImage& expect,
                       int width, bool withFax2tiff) {
  const std::string g3pbm = dir.File("g3topbm.pbm");
  ASSERT_EQ(
      qvtest::RunProgram({"timeout", kTimeLimit, "g3topbm", "-reversebits", stream}, "", g3pbm), 0);
  const PbmImage a = ReadOne(g3pbm);
  EXPECT_TRUE(a.SamePixels(expect))
      << "g3topbm: first different row " << a.FirstDifferentRow(expect) << " of " << a.height;
  if (!withFax2tiff)
    return;

  const std::string tif = dir.File("fax2tiff.tif");
  const std::string tifpbm = dir.File("fax2tiff.pbm");
  ASSERT_EQ(qvtest::RunProgram({"timeout", kTimeLimit, "fax2tiff", "-1", "-L", "-X",
                                std::to_string(width), "-o", tif, stream},
                               "", "/dev/null"),
            0);
  ASSERT_EQ(qvtest::RunProgram({"timeout", kTimeLimit, "tifftopnm", tif}, "", tifpbm), 0);
  const PbmImage b = DropTrailingEopRows(ReadOne(tifpbm), expect.height);
  EXPECT_TRUE(b.SamePixels(expect))
      << "fax2tiff: first different row " << b.FirstDifferentRow(expect) << " of " << b.height;
}

// Encodes images (one page each) with faxtool and checks every page with both peers.
void RoundTrip(const std::vector<PbmImage>& images, bool fine, bool wide,
               bool withFax2tiff = true) {
  TempDir dir;
  const std::string in = dir.File("in.pbm"), out = dir.File("out.apf");
  ASSERT_TRUE(qvtest::WritePbmFile(in, images));
  std::vector<std::string> cmd = {kFaxtool, "encode", in, out};
  if (fine)
    cmd.push_back("--fine");
  if (wide)
    cmd.push_back("--wide");
  ASSERT_EQ(qvtest::RunProgram(cmd), 0);
  bool ok = false;
  const auto pages = imgtest::ReadApfPages(out, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(pages.size(), images.size());
  const int width = wide ? 2048 : 1728;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    EXPECT_EQ(pages[p].flags, 4 | (fine ? 1 : 0) | (wide ? 2 : 0));
    const std::string stream = dir.File("page.g3");
    qvtest::WriteBytes(stream, imgtest::PageStream(pages[p]));
    ExpectPeersDecode(dir, stream, images[p], width, withFax2tiff);
  }
}

class ItuCharts : public ::testing::TestWithParam<int> {};

TEST_P(ItuCharts, DecodeIdenticallyWithPeers) {
  const PbmImage chart =
      ReadOne(std::string(QV_ITU_DIR) + "/itu" + std::to_string(GetParam()) + ".pbm");
  ASSERT_EQ(chart.width, 1728);
  // Odd charts at standard, even ones at fine resolution.
  RoundTrip({chart}, GetParam() % 2 == 0, false);
}

INSTANTIATE_TEST_SUITE_P(All, ItuCharts, ::testing::Range(1, 9));

TEST(ItuChartsWide, ChartOnWidePageAtBothResolutions) {
  const PbmImage chart = ReadOne(std::string(QV_ITU_DIR) + "/itu1.pbm");
  PbmImage wide = PbmImage::Blank(2048, chart.height);
  for (int y = 0; y < chart.height; ++y)
    for (int x = 0; x < chart.width; ++x)
      if (chart.Pixel(x, y))
        wide.Set(x + 160, y);
  RoundTrip({wide}, false, true);
  RoundTrip({wide}, true, true);
}

PbmImage EdgePage(int width) {
  std::vector<std::vector<int>> rows; // each row as run lengths, white first
  rows.push_back({width});            // all white
  rows.push_back({0, width});         // all black
  rows.push_back({width - 1, 1});     // last pixel black
  rows.push_back({0, 1, width - 1});  // first pixel black
  for (int run : {63, 64, 65, 127, 128, 1727, 1728}) {
    rows.push_back({run, width - run});
    rows.push_back({0, run, width - run});
  }
  if (width == 2048) {
    for (int run : {1792, 1856, 1920, 1984, 2047}) {
      rows.push_back({run, width - run});
      rows.push_back({0, run, width - run});
    }
    rows.push_back({0, 2048});
  }
  PbmImage img = PbmImage::Blank(width, static_cast<int>(rows.size()) + 4 + width);
  int y = 0;
  for (const auto& runs : rows) {
    int x = 0, colour = 0;
    for (int r : runs) {
      for (int i = 0; i < r; ++i, ++x)
        if (colour)
          img.Set(x, y);
      colour ^= 1;
    }
    ++y;
  }
  // Single-pixel alternation (white first: see BlackFirstAlternation) and two-pixel
  // alternation with a one-pixel lead.
  const int pattern[4][2] = {{0, 1}, {0, 1}, {1, 2}, {0, 2}}; // {shift, period}
  for (int k = 0; k < 4; ++k, ++y)
    for (int x = 0; x < width; ++x)
      if (((x + pattern[k][0]) / pattern[k][1]) % 2 == 1)
        img.Set(x, y);
  // Every run length from 1 to the width, in both colours.
  for (int run = 1; run <= width; ++run, ++y)
    for (int x = 0; x < width; ++x)
      if ((x / run) % 2 == 1)
        img.Set(x, y);
  return img;
}

TEST(T4Peers, EdgePagesAtBothWidths) {
  RoundTrip({EdgePage(1728)}, false, false);
  RoundTrip({EdgePage(2048)}, true, true);
}

// A line that starts black and alternates every pixel holds one run more than the width;
// fax2tiff cannot take such a line (it loops on its own encoder's output too), so only g3topbm
// checks it.
TEST(T4Peers, BlackFirstAlternation) {
  for (int width : {1728, 2048}) {
    PbmImage img = PbmImage::Blank(width, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < width; ++x)
        if ((x + y) % 2 == 0)
          img.Set(x, y);
    RoundTrip({img}, false, width == 2048, false);
  }
}

TEST(T4Peers, SeveralImagesBecomeSeveralPages) {
  PbmImage white = PbmImage::Blank(1728, 5);
  PbmImage black = PbmImage::Blank(1728, 3);
  std::fill(black.bits.begin(), black.bits.end(), 0xFF);
  RoundTrip({white, black, EdgePage(1728)}, false, false);
}

// The extended make-up codes above 2048 only occur on lines wider than a fax page; the encoder
// codes such lines when asked to, and g3topbm reads them back.
TEST(T4Peers, ExtendedMakeupCodesOnWiderLines) {
  const int width = 2560;
  std::vector<std::vector<int>> rows = {{2560}, {0, 2560}, {1, 2559}, {0, 1, 2559}};
  for (int run = 2048; run <= 2560; run += 64) {
    rows.push_back({run, width - run});
    rows.push_back({0, run, width - run});
  }
  PbmImage img = PbmImage::Blank(width, static_cast<int>(rows.size()));
  TFaxConverterRec* conv = nullptr;
  ASSERT_EQ(qv::NewConverter(conv, nullptr, nullptr, nullptr, nullptr, ""), 0);
  conv->PageWidth = width;
  conv->LeftMargin = 0;
  std::vector<uint8_t> stream;
  for (size_t y = 0; y < rows.size(); ++y) {
    int x = 0, colour = 0;
    for (int r : rows[y]) {
      for (int i = 0; i < r; ++i, ++x)
        if (colour)
          img.Set(x, static_cast<int>(y));
      colour ^= 1;
    }
    qv::EncodeRasterLine(conv, img.Row(static_cast<int>(y)));
    stream.insert(stream.end(), conv->EncodedLine.get(), conv->EncodedLine.get() + conv->ByteOfs);
  }
  uint8_t eop[12];
  int len = 0;
  qv::BuildEndOfPage(conv, eop, len);
  stream.insert(stream.end(), eop, eop + len);
  qv::DisposeConverter(conv);
  TempDir dir;
  qvtest::WriteBytes(dir.File("wide.g3"), stream);
  ExpectPeersDecode(dir, dir.File("wide.g3"), img, width, false);
}

TEST(Faxtool, ReportsErrorsWithCodeAndExitStatus) {
  TempDir dir;
  qvtest::WriteBytes(dir.File("bad.pbm"), {'P', '7', '\n'});
  EXPECT_EQ(qvtest::RunProgram({kFaxtool, "encode", dir.File("missing.pbm"), dir.File("o.apf")}, "",
                               dir.File("stdout")),
            1);
  EXPECT_EQ(qvtest::RunProgram({kFaxtool, "encode", dir.File("bad.pbm"), dir.File("o.apf")}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.apf")));
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "encode"}), 0);
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "nosuch"}), 0);
}

} // namespace
