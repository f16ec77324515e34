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
    ASSERT_EQ(lines[static_cast<size_t>(y)].size(), 216u) << what << " row " << y;
    ASSERT_EQ(std::memcmp(lines[static_cast<size_t>(y)].data(), pbm.Row(y), 216), 0)
        << what << " row " << y;
  }
}

std::vector<uint8_t> RunToBytes(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p)
    return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.insert(out.end(), buf, buf + n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

TEST(DecoderPeers, PbmToG3PagesDecodeToTheChart) {
  qvtest::TempDir dir;
  for (const char* chart : kCharts) {
    const Pbm pbm = LoadChart(chart);
    // Unaligned rows (codes run across bytes) and rows aligned to 16 bits (fill before EOLs).
    for (const char* option : {"", " -align16"}) {
      const std::vector<uint8_t> g3 =
          RunToBytes("pbmtog3 -reversebits" + std::string(option) + " '" + ChartPath(chart) + "'");
      ASSERT_FALSE(g3.empty());
      const std::string name = dir.File("g3.apf");
      qvtest::WriteBytes(name, qvdec::ApfBytes({ApfPage{qv::pfHighRes, g3}}));
      ExpectChartPixels(pbm, DecodeAll(name), std::string(chart) + option);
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

} // namespace
