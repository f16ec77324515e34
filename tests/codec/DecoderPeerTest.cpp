// Pages coded by independent encoders (netpbm's pbmtog3, libtiff's CCITT Group 3 1-D codec) and
// by our own converter decode to the pixels of the ITU test charts.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "codec/FaxConverter.h"
#include "codec/FaxUnpacker.h"
#include "codec/PageBitmap.h"

namespace {

using qvdec::ApfPage;
using qvdec::Pbm;

const char* const kCharts[] = {"itu1", "itu2", "itu3", "itu4", "itu5", "itu6", "itu7", "itu8"};

std::string ChartPath(const char* chart) {
  return std::string(QV_ITU_DIR) + "/" + chart + ".pbm";
}

Pbm LoadChart(const char* chart) {
  Pbm pbm;
  EXPECT_TRUE(qvdec::ReadPbm(ChartPath(chart), pbm)) << chart;
  EXPECT_EQ(pbm.width, 1728) << chart;
  return pbm;
}

int CollectLine(qv::TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
  if (flags == 0)
    static_cast<std::vector<std::vector<uint8_t>>*>(unp->Owner)->emplace_back(data, data + len);
  return 0;
}

// Decodes page 1 of a file at fine resolution, so that lines come out as they are coded.
std::vector<std::vector<uint8_t>> DecodeAll(const std::string& name, int page = 1) {
  std::vector<std::vector<uint8_t>> lines;
  qv::TFaxUnpackerRec* unp = nullptr;
  EXPECT_EQ(qv::NewUnpacker(unp, &lines, CollectLine), 0);
  qv::ClearUnpackerFlags(unp, qv::ufYield);
  EXPECT_EQ(qv::DecodePage(unp, name, page), 0);
  EXPECT_EQ(unp->BadCodes, 0);
  qv::DisposeUnpacker(unp);
  return lines;
}

void ExpectChartPixels(const Pbm& pbm, const std::vector<std::vector<uint8_t>>& lines,
                       const std::string& what) {
  ASSERT_EQ(lines.size(), static_cast<size_t>(pbm.height)) << what;
  for (int y = 0; y < pbm.height; ++y) {
    ASSERT_EQ(lines[static_cast<size_t>(y)].size(), pbm.RowBytes()) << what << " row " << y;
    ASSERT_EQ(std::memcmp(lines[static_cast<size_t>(y)].data(), pbm.Row(y), pbm.RowBytes()), 0)
        << what << " row " << y;
  }
}

// What a peer program writes to its standard output.
std::vector<uint8_t> RunToBytes(const std::vector<std::string>& argv) {
  qvtest::TempDir dir;
  const std::string out = dir.File("stdout");
  EXPECT_EQ(qvtest::RunProgram(argv, "", out), 0) << argv[0];
  return qvtest::ReadBytes(out);
}

TEST(DecoderPeers, PbmToG3PagesDecodeToTheChart) {
  qvtest::TempDir dir;
  for (const char* chart : kCharts) {
    const Pbm pbm = LoadChart(chart);
    // Unaligned rows (codes run across bytes) and rows aligned to 16 bits (fill before EOLs).
    for (const char* option : {"", "-align16"}) {
      std::vector<std::string> argv = {"pbmtog3", "-reversebits"};
      if (*option)
        argv.push_back(option);
      argv.push_back(ChartPath(chart));
      const std::vector<uint8_t> g3 = RunToBytes(argv);
      ASSERT_FALSE(g3.empty());
      const std::string name = dir.File("g3.apf");
      qvtest::WriteBytes(name, qvdec::ApfBytes({ApfPage{qv::pfHighRes, g3}}));
      ExpectChartPixels(pbm, DecodeAll(name), std::string(chart) + (*option ? " " : "") + option);
    }
  }
}

// The chart coded by libtiff as one CCITT Group 3 1-D strip, least significant bit first.
std::vector<uint8_t> LibtiffStrip(const Pbm& pbm, const std::string& tifName) {
  TIFF* tif = TIFFOpen(tifName.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (!tif)
    return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pbm.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pbm.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(pbm.height));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint8_t> row(pbm.RowBytes());
  for (int y = 0; y < pbm.height; ++y) {
    std::memcpy(row.data(), pbm.Row(y), row.size());
    EXPECT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tif);
  tif = TIFFOpen(tifName.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  if (!tif)
    return {};
  EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
  std::vector<uint8_t> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
  EXPECT_EQ(TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
            static_cast<tmsize_t>(strip.size()));
  TIFFClose(tif);
  return strip;
}

TEST(DecoderPeers, LibtiffStripsDecodeToTheChart) {
  qvtest::TempDir dir;
  for (const char* chart : kCharts) {
    const Pbm pbm = LoadChart(chart);
    std::vector<uint8_t> strip = LibtiffStrip(pbm, dir.File("chart.tif"));
    ASSERT_FALSE(strip.empty());
    // A TIFF strip ends without the return-to-control a sender puts behind the last line.
    qvdec::BitWriter rtc;
    rtc.Rtc();
    strip.insert(strip.end(), rtc.Bytes().begin(), rtc.Bytes().end());
    const std::string name = dir.File("tiff.apf");
    qvtest::WriteBytes(name, qvdec::ApfBytes({ApfPage{qv::pfHighRes, strip}}));
    ExpectChartPixels(pbm, DecodeAll(name), chart);
  }
}

struct ChartReader {
  const Pbm* pbm;
  int row;
};

int ReadChartLine(qv::TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                  bool& morePages) {
  auto* r = static_cast<ChartReader*>(conv->InputData);
  if (r->row >= r->pbm->height) {
    endOfPage = true;
    morePages = false;
    return 0;
  }
  std::memcpy(data, r->pbm->Row(r->row++), 216);
  len = 216;
  return 0;
}

TEST(DecoderPeers, OurEncoderRoundTripsTheCharts) {
  qvtest::TempDir dir;
  for (const char* chart : kCharts) {
    const Pbm pbm = LoadChart(chart);
    ChartReader reader{&pbm, 0};
    qv::TFaxConverterRec* conv = nullptr;
    ASSERT_EQ(qv::NewConverter(conv, &reader, ReadChartLine, nullptr, nullptr, "PBM"), 0);
    qv::SetConverterMargins(conv, 0, 0);
    qv::SetConverterResolution(conv, true);
    qv::ClearConverterOptions(conv, 0xFFFF);
    const std::string name = dir.File("ours.apf");
    ASSERT_EQ(qv::ConvertToApfFile(conv, dir.File("chart.pbm"), name), 0);
    qv::DisposeConverter(conv);
    ExpectChartPixels(pbm, DecodeAll(name), chart);
  }
}

// The chart at the right end of a 2048-pixel line, so that its ink reaches the wide part.
Pbm WideChart(const Pbm& chart) {
  Pbm wide;
  wide.width = 2048;
  wide.height = chart.height;
  wide.bits.assign(wide.RowBytes() * static_cast<size_t>(wide.height), 0);
  const size_t shift = wide.RowBytes() - chart.RowBytes();
  for (int y = 0; y < chart.height; ++y)
    std::memcpy(wide.bits.data() + wide.RowBytes() * static_cast<size_t>(y) + shift, chart.Row(y),
                chart.RowBytes());
  return wide;
}

TEST(DecoderPeers, WidePbmToG3PagesDecodeToTheImage) {
  qvtest::TempDir dir;
  for (const char* chart : {"itu1", "itu4", "itu8"}) {
    const Pbm wide = WideChart(LoadChart(chart));
    const std::string pbm = dir.File("wide.pbm");
    ASSERT_TRUE(qvtest::WritePbmFile(pbm, {wide}));
    const std::vector<uint8_t> g3 = RunToBytes({"pbmtog3", "-reversebits", "-nofixedwidth", pbm});
    ASSERT_FALSE(g3.empty());
    const std::string name = dir.File("wide.apf");
    qvtest::WriteBytes(name, qvdec::ApfBytes({ApfPage{qv::pfHighRes | qv::pfWide, g3}}));
    ExpectChartPixels(wide, DecodeAll(name), chart);
  }
}

struct Damaged {
  int result = 0;
  int badCodes = 0;
  std::vector<std::vector<uint8_t>> lines;
};

Damaged DecodeDamaged(const std::string& name) {
  Damaged d;
  qv::TFaxUnpackerRec* unp = nullptr;
  EXPECT_EQ(qv::NewUnpacker(unp, &d.lines, CollectLine), 0);
  qv::ClearUnpackerFlags(unp, qv::ufYield);
  d.result = qv::DecodePage(unp, name, 1);
  d.badCodes = unp->BadCodes;
  qv::DisposeUnpacker(unp);
  return d;
}

// How many of the lines are the chart's first rows, and how many of the rest its last rows.
std::pair<size_t, size_t> FrontAndBack(const Pbm& pbm,
                                       const std::vector<std::vector<uint8_t>>& lines) {
  auto same = [&](const std::vector<uint8_t>& line, int y) {
    return line.size() == pbm.RowBytes() && std::memcmp(line.data(), pbm.Row(y), line.size()) == 0;
  };
  size_t front = 0;
  while (front < lines.size() && front < static_cast<size_t>(pbm.height) &&
         same(lines[front], static_cast<int>(front)))
    ++front;
  size_t back = 0;
  while (back < lines.size() - front && back < static_cast<size_t>(pbm.height) - front &&
         same(lines[lines.size() - 1 - back], pbm.height - 1 - static_cast<int>(back)))
    ++back;
  return {front, back};
}

// Damaged pages from a peer: the decoder delivers only lines of the chart itself, drops the few
// the damage touches and picks up again at the next end-of-line code; a page that ends early
// ends quietly at its own last byte, even with a page behind it.
TEST(DecoderPeers, DamagedPagesResynchroniseAndEndAtTheirOwnBytes) {
  qvtest::TempDir dir;
  enum Damage { Flipped, Zeros, Ones, CutMidLine, NoEndOfPage };
  struct Case {
    Damage damage;
    const char* what;
  };
  const Case cases[] = {
      {Flipped, "five bytes changed in the middle"},
      {Zeros, "forty zero bytes in the middle"},
      {Ones, "forty bytes of ones in the middle"},
      {CutMidLine, "cut in the middle of a line"},
      {NoEndOfPage, "no end-of-page codes behind the last line"},
  };
  for (const char* chart : {"itu1", "itu4", "itu7"}) {
    const Pbm pbm = LoadChart(chart);
    const std::vector<uint8_t> plain = RunToBytes({"pbmtog3", "-reversebits", ChartPath(chart)});
    // Every end-of-line code ends at a byte's end, so that the 6 of the end-of-page sequence
    // are its last 12 bytes.
    const std::vector<uint8_t> aligned =
        RunToBytes({"pbmtog3", "-reversebits", "-align8", ChartPath(chart)});
    ASSERT_GT(plain.size(), 1000u);
    ASSERT_GT(aligned.size(), 1000u);
    for (const auto& c : cases) {
      std::vector<uint8_t> g3 = c.damage == NoEndOfPage ? aligned : plain;
      const size_t mid = g3.size() / 2;
      switch (c.damage) {
      case Flipped:
        for (size_t i = 0; i < 5; ++i)
          g3[mid + i] ^= 0x5A;
        break;
      case Zeros:
      case Ones:
        std::fill(g3.begin() + static_cast<std::ptrdiff_t>(mid),
                  g3.begin() + static_cast<std::ptrdiff_t>(mid + 40), c.damage == Zeros ? 0 : 0xFF);
        break;
      case CutMidLine:
        g3.resize(mid);
        break;
      case NoEndOfPage:
        g3.resize(g3.size() - 10); // one end-of-line code closes the last line
        break;
      }
      const std::string name = dir.File("damaged.apf");
      // A well-formed page behind it, which a page that ends early must not run into.
      qvtest::WriteBytes(
          name, qvdec::ApfBytes({ApfPage{qv::pfHighRes, g3}, ApfPage{qv::pfHighRes, plain}}));
      const std::string label = std::string(chart) + ": " + c.what;
      const Damaged d = DecodeDamaged(name);
      ASSERT_EQ(d.result, 0) << label;
      const auto [front, back] = FrontAndBack(pbm, d.lines);
      EXPECT_EQ(front + back, d.lines.size()) << label << ": a line that is not the chart's";
      const size_t height = static_cast<size_t>(pbm.height);
      switch (c.damage) {
      case CutMidLine:
        EXPECT_EQ(back, 0u) << label;
        EXPECT_GT(front, height / 3) << label;
        EXPECT_LT(front, height * 2 / 3) << label;
        break;
      case NoEndOfPage:
        EXPECT_EQ(front, height) << label;
        break;
      default:
        EXPECT_GT(front, height / 3) << label;
        EXPECT_GT(back, height / 3) << label;
        EXPECT_LE(height - d.lines.size(), 6u) << label << ": too many lines lost";
      }
      // The bitmap path takes the same page without complaint.
      qv::TFaxUnpackerRec* unp = nullptr;
      ASSERT_EQ(qv::NewUnpacker(unp, nullptr, nullptr), 0);
      qv::ClearUnpackerFlags(unp, qv::ufYield);
      qv::TUnpackedPage page;
      EXPECT_EQ(qv::DecodePageToBitmap(unp, name, 1, true, page), 0) << label;
      EXPECT_EQ(page.Height, static_cast<int32_t>(d.lines.size())) << label;
      qv::DisposeUnpacker(unp);
    }
  }
}

// pbmtog3 without -reversebits puts the first bit of the stream in bit 7: read from bit 0, as
// this format is, the page is garbage, which must give bad codes and no lines, not a crash.
TEST(DecoderPeers, PagesInTheOtherBitOrderGiveNoLines) {
  qvtest::TempDir dir;
  for (const char* chart : {"itu2", "itu5"}) {
    const std::vector<uint8_t> g3 = RunToBytes({"pbmtog3", ChartPath(chart)});
    ASSERT_FALSE(g3.empty());
    for (uint16_t flags : {qv::pfHighRes, static_cast<uint16_t>(qv::pfHighRes | qv::pfWide)}) {
      const std::string name = dir.File("msb.apf");
      qvtest::WriteBytes(name, qvdec::ApfBytes({ApfPage{flags, g3}}));
      const Damaged d = DecodeDamaged(name);
      EXPECT_EQ(d.result, 0) << chart;
      EXPECT_TRUE(d.lines.empty()) << chart;
      EXPECT_GT(d.badCodes, 100) << chart;
    }
  }
}

} // namespace
