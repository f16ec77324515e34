#include "codec/PcxInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/ErrorCodes.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;

constexpr int32_t kRaster = 4096;

struct Pages {
  int result = 0;
  std::vector<std::vector<std::vector<uint8_t>>> pages; // page, row, raster bytes
};

bool RasterBlack(const std::vector<uint8_t>& row, int x) {
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// Reads every page and row; for a DCX file walks its pages the way the converter does.
Pages ReadAll(const std::string& path, bool dcx, int32_t pageWidth = 1728, int32_t centering = 0) {
  Pages out;
  qv::TPcxInputRec rec;
  out.result = dcx ? qv::DcxOpenFile(rec, path, pageWidth) : qv::PcxOpenFile(rec, path, pageWidth);
  if (out.result != 0)
    return out;
  int32_t done = 0;
  out.pages.emplace_back();
  for (int guard = 0; guard < 100000; ++guard) {
    std::vector<uint8_t> raster(kRaster, 0xEE);
    bool end = false;
    out.result = qv::PcxReadNextRow(rec, raster.data(), centering, end, done);
    if (out.result != 0)
      break;
    if (!end) {
      out.pages.back().push_back(raster);
      continue;
    }
    const int32_t page = static_cast<int32_t>(out.pages.size());
    if (!dcx || rec.DcxIndex->PageCount <= page)
      break;
    out.result = qv::DcxGotoPage(rec, page + 1, pageWidth);
    if (out.result != 0)
      break;
    out.pages.emplace_back();
  }
  qv::PcxCloseFile(rec);
  return out;
}

void ExpectPageLikePeer(const std::vector<std::vector<uint8_t>>& rows, const Pnm& peer,
                        const std::string& what) {
  ASSERT_EQ(static_cast<int>(rows.size()), peer.height) << what;
  int bad = 0;
  for (int y = 0; y < peer.height; ++y) {
    for (int x = 0; x < peer.width; ++x)
      if (RasterBlack(rows[y], x) != peer.Black(x, y) && bad++ < 5)
        ADD_FAILURE() << what << " pixel " << x << "," << y;
    // Nothing black after the image's last pixel.
    for (int x = peer.width; x < 2048; ++x)
      if (RasterBlack(rows[y], x) && bad++ < 5)
        ADD_FAILURE() << what << " past width " << x;
  }
  EXPECT_EQ(bad, 0) << what;
}

bool Pattern(int x, int y) {
  return ((x * 3 + y * 5) % 11 < 4) || (y % 13 == 0) || x % 97 == 0;
}

// Makes a one-bit PCX of the pattern with netpbm and the expected pixels with its reader.
void MakePcx(const imgtest::TempDir& dir, const std::string& name, int width, int height,
             bool (*black)(int, int), Pnm& peer) {
  const std::string pbm = dir.File(name + ".pbm"), pcx = dir.File(name);
  imgtest::WritePbm(pbm, width, height, black);
  ASSERT_EQ(qvtest::RunProgram({"ppmtopcx", pbm}, "", pcx, "/dev/null"), 0);
  ASSERT_EQ(qvtest::RunProgram({"pcxtoppm", pcx}, "", pbm + ".peer", "/dev/null"), 0);
  ASSERT_TRUE(imgtest::ReadPnm(pbm + ".peer", peer));
}

TEST(PcxInput, ReadsWhatNetpbmWrites) {
  imgtest::TempDir dir;
  const int sizes[][2] = {{1728, 30}, {1729, 3}, {17, 5}, {13, 2}, {1001, 4}, {1, 1}};
  for (const auto& s : sizes) {
    const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]);
    Pnm peer;
    MakePcx(dir, "t.pcx", s[0], s[1], Pattern, peer);
    const Pages got = ReadAll(dir.File("t.pcx"), false);
    ASSERT_EQ(got.result, 0) << what;
    ASSERT_EQ(got.pages.size(), 1u) << what;
    ExpectPageLikePeer(got.pages[0], peer, what);
  }
}

TEST(PcxInput, CentredImageKeepsItsRightmostPixel) {
  imgtest::TempDir dir;
  Pnm peer;
  MakePcx(
      dir, "c.pcx", 1001, 2, [](int x, int) { return x == 1000 || x == 0; }, peer);
  const int32_t offset = (1728 - 1001) / 16;
  const Pages got = ReadAll(dir.File("c.pcx"), false, 1728, offset);
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.pages[0].size(), 2u);
  for (const auto& row : got.pages[0]) {
    EXPECT_TRUE(RasterBlack(row, offset * 8));
    EXPECT_TRUE(RasterBlack(row, offset * 8 + 1000));
    EXPECT_FALSE(RasterBlack(row, offset * 8 + 1001));
    EXPECT_FALSE(RasterBlack(row, offset * 8 - 1));
  }
}

// A hand-made PCX image: header fields and the coded bytes.
std::vector<uint8_t> PcxBytes(int width, int bytesPerLine, const std::vector<uint8_t>& data,
                              uint8_t version = 5) {
  // Sized once for header and data: growing it by insert trips a false g++ 12 overread warning.
  std::vector<uint8_t> f(128 + data.size(), 0);
  std::copy(data.begin(), data.end(), f.begin() + 128);
  f[0] = 10;
  f[1] = version;
  f[2] = 1;
  f[3] = 1;
  f[8] = static_cast<uint8_t>((width - 1) & 0xFF);
  f[9] = static_cast<uint8_t>((width - 1) >> 8);
  f[65] = 1;
  f[66] = static_cast<uint8_t>(bytesPerLine);
  f[67] = static_cast<uint8_t>(bytesPerLine >> 8);
  return f;
}

Pages ReadBytes(const imgtest::TempDir& dir, const std::vector<uint8_t>& bytes, bool dcx = false) {
  imgtest::WriteFileBytes(dir.File("crafted"), bytes);
  return ReadAll(dir.File("crafted"), dcx);
}

TEST(PcxInput, RunCodes) {
  imgtest::TempDir dir;
  struct Case {
    const char* what;
    int width, bytesPerLine;
    uint8_t version;
    std::vector<uint8_t> data;
    std::vector<uint8_t> firstRow;
  } cases[] = {
      // C5 00: five bytes of 00, white in the file, black in the raster.
      {"run of five", 40, 5, 5, {0xC5, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"lone byte", 8, 1, 5, {0x3F}, {0xC0, 0x00}},
      {"empty run", 16, 2, 5, {0xC0, 0x12, 0x3F, 0xFF}, {0xC0, 0x00, 0x00}},
      // A run reaching past the row's bytes: drawn (inside the row) from version 4 on ...
      {"version 5 run past the row", 16, 4, 5, {0x00, 0xC3, 0x0F}, {0xFF, 0xF0, 0x00}},
      // ... and skipped whole by the older rule.
      {"version 2 run past the row", 16, 4, 2, {0x00, 0xC3, 0x0F}, {0xFF, 0x00, 0x00}},
      {"version 2 run inside the row",
       24,
       4,
       2,
       {0xC2, 0x0F, 0x00, 0x00},
       {0xF0, 0xF0, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    const Pages got = ReadBytes(dir, PcxBytes(c.width, c.bytesPerLine, c.data, c.version));
    ASSERT_EQ(got.result, 0) << c.what;
    ASSERT_FALSE(got.pages[0].empty()) << c.what;
    const auto& row = got.pages[0][0];
    for (size_t i = 0; i < c.firstRow.size(); ++i)
      EXPECT_EQ(row[i], c.firstRow[i]) << c.what << " byte " << i;
  }
}

TEST(PcxInput, RowsComeFromTheDataNotTheHeader) {
  imgtest::TempDir dir;
  // Seven rows of one byte each, whatever Ymax says (it is 0 here).
  const Pages got = ReadBytes(dir, PcxBytes(8, 1, {1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.pages[0].size(), 7u);
  EXPECT_EQ(got.pages[0][6][0], 0xF8);
}

TEST(PcxInput, RefusesWhatItDoesNotRead) {
  imgtest::TempDir dir;
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
  } cases[] = {
      {"manufacturer", [](std::vector<uint8_t>& f) { f[0] = 11; }},
      {"encoding", [](std::vector<uint8_t>& f) { f[2] = 0; }},
      {"8 bits per pixel", [](std::vector<uint8_t>& f) { f[3] = 8; }},
      {"Xmax - Xmin 1729",
       [](std::vector<uint8_t>& f) {
         f[8] = 0xC1;
         f[9] = 0x06;
       }},
      {"Xmax below Xmin",
       [](std::vector<uint8_t>& f) {
         f[4] = 20;
         f[8] = 3;
         f[9] = 0;
       }},
      // Rows of no bytes would never use up the data: refused instead of looping.
      {"0 bytes per line", [](std::vector<uint8_t>& f) { f[66] = 0; }},
  };
  for (const auto& c : cases) {
    auto bytes = PcxBytes(64, 8, std::vector<uint8_t>(80, 0x11));
    c.change(bytes);
    EXPECT_EQ(ReadBytes(dir, bytes).result, qv::errUnsupportedImage) << c.what;
  }
  // Xmax - Xmin = 1728 is still accepted on a 1728-pixel page.
  auto wide = PcxBytes(1729, 218, {0xC1, 0xFF});
  EXPECT_EQ(ReadBytes(dir, wide).result, 0);
  // A file shorter than a header.
  EXPECT_EQ(ReadBytes(dir, std::vector<uint8_t>(50, 10)).result, qv::errReadBeyondEof);
  EXPECT_EQ(ReadAll(dir.File("missing.pcx"), false).result, qv::errFileNotFound);
}

TEST(PcxInput, EightBitPcxIsRefused) {
  imgtest::TempDir dir;
  imgtest::WritePpm(dir.File("c.ppm"), 20, 4,
                    [](int x, int y) { return (x * 40u) << 16 | (y * 60u); });
  ASSERT_EQ(qvtest::RunProgram({"ppmtopcx", "-8bit", dir.File("c.ppm")}, "", dir.File("c.pcx"),
                               "/dev/null"),
            0);
  EXPECT_EQ(ReadAll(dir.File("c.pcx"), false).result, qv::errUnsupportedImage);
}

// A DCX file of the given PCX images, placed in the file in the given order.
std::vector<uint8_t> DcxBytes(const std::vector<std::vector<uint8_t>>& images,
                              const std::vector<size_t>& fileOrder) {
  std::vector<uint8_t> out(4 + 4 * 1024, 0);
  const uint32_t sig = 987654321;
  std::memcpy(out.data(), &sig, 4);
  std::vector<uint32_t> offsets(images.size());
  for (size_t i : fileOrder) {
    offsets[i] = static_cast<uint32_t>(out.size());
    out.insert(out.end(), images[i].begin(), images[i].end());
  }
  for (size_t i = 0; i < images.size(); ++i)
    std::memcpy(out.data() + 4 + 4 * i, &offsets[i], 4);
  return out;
}

TEST(PcxInput, DcxPagesInTableOrderEachWithItsOwnSize) {
  imgtest::TempDir dir;
  const int sizes[][2] = {{1728, 20}, {300, 7}, {999, 11}};
  std::vector<std::vector<uint8_t>> images;
  std::vector<Pnm> peers(3);
  for (int i = 0; i < 3; ++i) {
    MakePcx(dir, "p" + std::to_string(i) + ".pcx", sizes[i][0], sizes[i][1],
            i == 1 ? [](int x, int y) { return (x + y) % 3 == 0; } : Pattern, peers[i]);
    images.push_back(imgtest::ReadFileBytes(dir.File("p" + std::to_string(i) + ".pcx")));
  }
  for (const auto& order : {std::vector<size_t>{0, 1, 2}, std::vector<size_t>{2, 0, 1}}) {
    const Pages got = ReadBytes(dir, DcxBytes(images, order), true);
    ASSERT_EQ(got.result, 0);
    ASSERT_EQ(got.pages.size(), 3u);
    for (int i = 0; i < 3; ++i)
      ExpectPageLikePeer(got.pages[i], peers[i], "page " + std::to_string(i));
  }
}

TEST(PcxInput, DcxPageShorterThanItsHeaderEndsAtOnce) {
  imgtest::TempDir dir;
  // Page 1 lies only 100 bytes before page 2, so its header runs into page 2 and its size is below
  // 128. It ends without rows instead of writing blank lines for ever.
  const auto page = PcxBytes(16, 2, {0xC2, 0x00, 0xC2, 0x0F});
  std::vector<uint8_t> dcx = DcxBytes({}, {});
  const uint32_t first = static_cast<uint32_t>(dcx.size()), second = first + 100;
  std::memcpy(dcx.data() + 4, &first, 4);
  std::memcpy(dcx.data() + 8, &second, 4);
  dcx.insert(dcx.end(), page.begin(), page.begin() + 100);
  dcx.insert(dcx.end(), page.begin(), page.end());
  const Pages got = ReadBytes(dir, dcx, true);
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.pages.size(), 2u);
  EXPECT_TRUE(got.pages[0].empty());
  EXPECT_EQ(got.pages[1].size(), 2u);
}

TEST(PcxInput, DcxPageReachingPastTheFileEndStopsThere) {
  imgtest::TempDir dir;
  auto page = PcxBytes(16, 2, {0xC2, 0x00, 0xC2, 0x0F});
  auto dcx = DcxBytes({page}, {0});
  const uint32_t beyond = static_cast<uint32_t>(dcx.size()) + 5000;
  std::memcpy(dcx.data() + 8, &beyond, 4); // a second page past the end of the file
  const Pages got = ReadBytes(dir, dcx, true);
  ASSERT_EQ(got.pages.size(), 1u);
  EXPECT_EQ(got.pages[0].size(), 2u);
  EXPECT_EQ(got.result, qv::errReadBeyondEof); // the second page has no header to read
}

TEST(PcxInput, DcxRefusals) {
  imgtest::TempDir dir;
  auto page = PcxBytes(16, 2, {0xC2, 0x00, 0xC2, 0x0F});
  auto dcx = DcxBytes({page}, {0});
  dcx[0] ^= 1;
  EXPECT_EQ(ReadBytes(dir, dcx, true).result, qv::errUnsupportedImage);
  // No pages: the first page would be read at offset 0, where the signature is.
  auto empty = DcxBytes({}, {});
  EXPECT_EQ(ReadBytes(dir, empty, true).result, qv::errUnsupportedImage);
  // A file that is only a signature has no page header to read.
  EXPECT_EQ(ReadBytes(dir, {0xB1, 0x68, 0xDE, 0x3A}, true).result, qv::errReadBeyondEof);
  EXPECT_EQ(ReadBytes(dir, {0xB1, 0x68, 0xDE, 0x3B}, true).result, qv::errUnsupportedImage);
}

TEST(PcxInput, DcxConvertsToOnePagePerImage) {
  imgtest::TempDir dir;
  const int sizes[][2] = {{1728, 25}, {700, 9}, {1200, 13}};
  std::vector<std::vector<uint8_t>> images;
  std::vector<Pnm> peers(3);
  for (int i = 0; i < 3; ++i) {
    MakePcx(dir, "p" + std::to_string(i) + ".pcx", sizes[i][0], sizes[i][1], Pattern, peers[i]);
    images.push_back(imgtest::ReadFileBytes(dir.File("p" + std::to_string(i) + ".pcx")));
  }
  imgtest::WriteFileBytes(dir.File("doc.dcx"), DcxBytes(images, {1, 2, 0}));
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewDcxConverter, qv::DisposeDcxConverter,
                                      dir.File("doc.dcx"), imgtest::ConvertSettings{}, pages),
            0);
  ASSERT_EQ(pages.size(), 3u);
  // Each page is placed by its own width: the full one behind the margin, the 700-pixel one
  // doubled and centred by (1728 - 1400) div 32 = 10 bytes, the 1200-pixel one centred by 33.
  EXPECT_EQ(pages[0].height, 25);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], peers[0], 50), 0);
  EXPECT_EQ(pages[1].height, 9);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[1], peers[1], 50 + 2 * 10 * 8, 2), 0);
  EXPECT_EQ(pages[2].height, 13);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[2], peers[2], 50 + 33 * 8), 0);
}

TEST(PcxInput, PcxConvertsLikeThePeerAndBadOnesLeaveNoFile) {
  imgtest::TempDir dir;
  Pnm peer;
  MakePcx(dir, "a.pcx", 1728, 40, Pattern, peer);
  imgtest::ConvertSettings plain;
  plain.options = 0;
  plain.left = 0;
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewPcxConverter, qv::DisposePcxConverter,
                                      dir.File("a.pcx"), plain, pages),
            0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], peer, 0), 0);

  // A bad one leaves no file where there was none, and an earlier one as it was.
  imgtest::WriteFileBytes(dir.File("bad.pcx"), PcxBytes(64, 0, {1, 2, 3}));
  const auto earlier = imgtest::ReadFileBytes(dir.File("out.apf"));
  ASSERT_FALSE(earlier.empty());
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewPcxConverter, qv::DisposePcxConverter,
                                      dir.File("bad.pcx"), plain, pages),
            qv::errUnsupportedImage);
  EXPECT_EQ(imgtest::ReadFileBytes(dir.File("out.apf")), earlier);
  std::filesystem::remove(dir.File("out.apf"));
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewPcxConverter, qv::DisposePcxConverter,
                                      dir.File("bad.pcx"), plain, pages),
            qv::errUnsupportedImage);
  EXPECT_NE(::access(dir.File("out.apf").c_str(), F_OK), 0);
  // The default extension is added to a name without one.
  imgtest::WriteFileBytes(dir.File("b.PCX"), imgtest::ReadFileBytes(dir.File("a.pcx")));
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewPcxConverter, qv::DisposePcxConverter,
                                      dir.File("b"), plain, pages),
            0);
}

} // namespace
