/*
 * Checks the TIFF reader against libtiff and Netpbm tools and against files built byte by byte.
 * ReadAll opens an image, collects raster rows until the end or an error and closes it;
 * ExpectRowsLikePeer compares them pixel by pixel with what tifftopnm makes of the same file.
 * TiffBuilder and SmallTiff produce tiny files whose single fields can be changed, mainly to test
 * byte order and refusals. The later tests send images through the whole converter and decode the
 * fax pages again, to check margin, centring, doubling and half height.
 */
#include "codec/TiffInput.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ErrorCodes.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;

// Room for 32768 pixels in a row, at 8 to the byte.
constexpr int32_t kRaster = 4096;

// On an error, result holds the code and rows keeps what was delivered before it.
struct Rows {
  int result = 0;
  std::vector<std::vector<uint8_t>> rows;
};

// Reads every row the reader delivers, without centring.
Rows ReadAll(const std::string& path, int32_t centering = 0) {
  Rows out;
  // A new record for each file, so nothing carries over from one read to the next.
  qv::TTiffInputRec rec;
  out.result = qv::TiffOpenImage(rec, path);
  if (out.result != 0)
    return out;
  // The bound ends the loop should the reader never report an end; it is far above the tallest
  // image used here.
  for (int guard = 0; guard < 100000; ++guard) {
    // Starts white, as a 0 bit is white, so bytes the reader does not write compare as white.
    std::vector<uint8_t> raster(kRaster, 0);
    bool end = false;
    out.result = qv::TiffReadNextRow(rec, raster.data(), kRaster, centering, end);
    if (out.result != 0 || end)
      break;
    out.rows.push_back(raster);
  }
  qv::TiffCloseImage(rec);
  return out;
}

// The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
bool RasterBlack(const std::vector<uint8_t>& row, int x) {
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// Every pixel as the peer reads it, and white (0) bits after the last pixel of the row's last byte.
void ExpectRowsLikePeer(const Rows& got, const Pnm& peer, const std::string& what) {
  // A failed ASSERT leaves only this function; the calling test goes on with its next variant. The
  // row count must be right before rows are indexed.
  ASSERT_EQ(got.result, 0) << what;
  ASSERT_EQ(static_cast<int>(got.rows.size()), peer.height) << what;
  int bad = 0;
  for (int y = 0; y < peer.height; ++y) {
    for (int x = 0; x < peer.width; ++x) {
      // The counter goes up for each wrong pixel but only the first five are printed, so a shifted
      // image does not flood the log.
      if (RasterBlack(got.rows[y], x) != peer.Black(x, y) && bad++ < 5)
        ADD_FAILURE() << what << " pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(bad, 0) << what;
}

// Wholly black rows every 13 lines pack into long runs, while the irregular pixels between them
// need literal bytes, so both kinds of PackBits code occur.
bool Pattern(int x, int y) {
  return ((x * 3 + y * 5) % 11 < 4) || (y % 13 == 0) || x % 97 == 0;
}

TEST(TiffInput, ReadsWhatLibtiffAndNetpbmWrite) {
  imgtest::TempDir dir;
  // 1727 and 203 leave part of the last byte unused: 203 pixels take 26 bytes with 5 bits over.
  // The 8 x 1 image is a single byte.
  const struct { int width, height; } sizes[] = {{1728, 40}, {1727, 9}, {203, 37}, {8, 1}};
  const char* photometric[] = {"-minisblack", "-miniswhite"};
  const char* compression[] = {"none", "packbits"};
  const char* order[] = {"-L", "-B"};
  // No option leaves the strip size to tiffcp; 3 rows to a strip cut the 40-row image into 14
  // strips, the last with one row.
  const char* strips[] = {"", "-r 3", "-r 1"};
  for (const auto& s : sizes) {
    const std::string pbm = dir.File("src.pbm");
    imgtest::WritePbm(pbm, s.width, s.height, Pattern);
    for (const char* p : photometric) {
      const std::string base = dir.File("base.tif");
      // The base file is uncompressed, and tiffcp then makes each variant from it, so the variants
      // of one base differ only in how they are stored.
      ASSERT_EQ(qvtest::RunProgram({"pamtotiff", "-none", p, pbm}, "", base, "/dev/null"), 0);
      for (const char* c : compression) {
        for (const char* o : order) {
          for (const char* r : strips) {
            const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) +
                                     " " + p + " " + c + " " + o + " " + r;
            const std::string tif = dir.File("t.tif");
            // Words splits an option such as "-r 3" into separate arguments, as tiffcp needs them.
            ASSERT_EQ(qvtest::RunProgram(qvtest::Argv(
                          {{"tiffcp", "-c", c}, qvtest::Words(o), qvtest::Words(r), {base, tif}})),
                      0)
                << what;
            const std::string pnm = dir.File("peer.pbm");
            // The peer reads the very file that the reader gets, so both start from the same
            // bytes.
            ASSERT_EQ(qvtest::RunProgram({"tifftopnm", tif}, "", pnm, "/dev/null"), 0);
            Pnm peer;
            ASSERT_TRUE(imgtest::ReadPnm(pnm, peer)) << what;
            const Rows got = ReadAll(tif);
            ExpectRowsLikePeer(got, peer, what);
            // Inverted rows keep the bits after the last pixel white.
            if (std::string(p) == "-minisblack" && s.width % 8 != 0) {
              // With 0 as black the reader must invert each row, which would also turn the unused
              // 0 bits black. For 203 pixels the mask is 0xFF >> 3 = 0x1F, the last 5 bits of byte
              // 25.
              for (const auto& row : got.rows)
                EXPECT_EQ(row[s.width / 8] & (0xFF >> (s.width % 8)), 0) << what;
            }
          }
        }
      }
    }
  }
}

// Files that store each byte's pixels lowest bit first (FillOrder 2): the strips' bytes, the
// PackBits codes among them, read with their bits reversed, as libtiff does.
TEST(TiffInput, LowBitFirstFillOrder) {
  imgtest::TempDir dir;
  const std::string pbm = dir.File("src.pbm"), base = dir.File("base.tif"), tif = dir.File("t.tif"),
                    pnm = dir.File("peer.pbm");
  // 203 has unused bits at the end of a row, 16 has none; the 23 rows in strips of 5 leave a last
  // strip of 3.
  for (const int width : {203, 16}) {
    imgtest::WritePbm(pbm, width, 23, Pattern);
    for (const char* p : {"-minisblack", "-miniswhite"}) {
      ASSERT_EQ(qvtest::RunProgram({"pamtotiff", "-none", p, pbm}, "", base, "/dev/null"), 0);
      for (const char* c : {"none", "packbits"}) {
        for (const char* o : {"-L -r 5", "-B"}) {
          const std::string what = std::to_string(width) + " " + p + " " + c + " " + o;
          ASSERT_EQ(qvtest::RunProgram(qvtest::Argv(
                        {{"tiffcp", "-f", "lsb2msb", "-c", c}, qvtest::Words(o), {base, tif}})),
                    0)
              << what;
          ASSERT_EQ(qvtest::RunProgram({"tifftopnm", tif}, "", pnm, "/dev/null"), 0);
          Pnm peer;
          ASSERT_TRUE(imgtest::ReadPnm(pnm, peer)) << what;
          ExpectRowsLikePeer(ReadAll(tif), peer, what);
        }
      }
    }
  }
}

// A control byte above 128 repeats the next byte 257 - n times: 0xFE gives 3 copies, 0x81 gives
// 128. One below 128 is followed by n + 1 literal bytes, so 0x02 takes three. The 128-byte run for
// a row of 127 is stored whole, as the raster still has room for it.
TEST(TiffInput, PackBitsRuns) {
  struct Case {
    std::vector<uint8_t> in;
    int rowBytes;
    std::vector<uint8_t> out;
  } cases[] = {
      {{0xFE, 0x00}, 3, {0, 0, 0}},
      {{0x02, 0x11, 0x22, 0x33}, 3, {0x11, 0x22, 0x33}},
      {{0xFF, 0x44}, 2, {0x44, 0x44}},
      {{0x81, 0x55}, 127, std::vector<uint8_t>(128, 0x55)},
      // 128 is no operation: the byte after it is the next control byte.
      {{0x80, 0xFE, 0x07}, 3, {7, 7, 7}},
      {{0x80, 0x80, 0x00, 0x09}, 1, {9}},
  };
  for (const auto& c : cases) {
    // The filler 0xEE shows below that nothing was written behind the expected bytes.
    std::vector<uint8_t> data(kRaster, 0xEE);
    size_t at = 0;
    const int r = qv::UnpackBitsRow(data.data(), c.rowBytes, kRaster, [&](uint8_t& b) {
      // Any nonzero return stops the unpacking with an error; the check of r shows that no case
      // asks for more bytes than it has.
      if (at >= c.in.size())
        return -161;
      b = c.in[at++];
      return 0;
    });
    EXPECT_EQ(r, 0);
    // Exactly the row's codes must be used up, because the next row starts at the following byte.
    EXPECT_EQ(at, c.in.size());
    EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), data.begin()));
    EXPECT_EQ(data[c.out.size()], 0xEE);
  }
  // A run that would pass the raster is stored only up to its end.
  std::vector<uint8_t> small(4, 0);
  // A run of 128 bytes meets a raster of 4: it ends without an error after 4 bytes.
  const uint8_t in[] = {0x81, 0x01};
  size_t at = 0;
  EXPECT_EQ(qv::UnpackBitsRow(small.data(), 4, 4,
                              [&](uint8_t& b) {
                                b = in[at++];
                                return 0;
                              }),
            0);
  EXPECT_EQ(small, std::vector<uint8_t>(4, 1));
}

// A hand-made TIFF file: header, one directory, then the data blocks appended.
struct TiffBuilder {
  bool intel = true;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> tail; // bytes after the directory, at offset DataStart()

  // Header 8, entry count 2, 12 for each entry and 4 for the next directory's offset: 8 entries
  // put the data at 110. The result changes with the number of entries, so ask for it after the
  // last Add.
  uint32_t DataStart() const { return 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4; }
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    entries.push_back({tag, type, count, value});
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    // Writes n bytes of v in the file's byte order: 42 in two bytes is 2A 00 for intel and 00 2A
    // otherwise.
    auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) {
        const int shift = intel ? 8 * i : 8 * (n - 1 - i);
        out.push_back(static_cast<uint8_t>(v >> shift));
      }
    };
    out.push_back(intel ? 'I' : 'M');
    out.push_back(intel ? 'I' : 'M');
    put(42, 2);
    put(8, 4);
    put(static_cast<uint32_t>(entries.size()), 2);
    for (const auto& e : entries) {
      put(e.tag, 2);
      put(e.type, 2);
      put(e.count, 4);
      // A 16-bit value (type 3) stands in the first two bytes of the 4-byte field. Written as 32
      // bits in big-endian order it would land in the last two and read as 0.
      if (e.type == 3) {
        put(e.value, 2);
        put(0, 2);
      } else {
        put(e.value, 4);
      }
    }
    // A next-directory offset of 0 ends the list of images.
    put(0, 4);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
};

// 16 x 3 pixels, one strip, white is zero: rows AA 55, FF 00, 0F F0.
TiffBuilder SmallTiff(bool intel, uint16_t offsetType) {
  // Entries are added in ascending tag order. Tests reach them by position: 0 width, 1 length, 2
  // bits per sample, 3 compression, 5 strip offsets.
  TiffBuilder b;
  b.intel = intel;
  b.Add(256, 3, 1, 16);
  b.Add(257, 3, 1, 3);
  b.Add(258, 3, 1, 1);
  b.Add(259, 3, 1, 1);
  b.Add(262, 3, 1, 0);
  b.Add(273, offsetType, 1, 0); // patched below
  b.Add(278, 3, 1, 3);
  b.Add(279, 4, 1, 6);
  // Possible only now that the number of entries is final; with 8 entries the strip starts at byte
  // 110.
  b.entries[5].value = b.DataStart();
  b.tail = {0xAA, 0x55, 0xFF, 0x00, 0x0F, 0xF0};
  return b;
}

Rows ReadBytes(const imgtest::TempDir& dir, const std::vector<uint8_t>& bytes,
               int32_t centering = 0) {
  const std::string path = dir.File("crafted.tif");
  imgtest::WriteFileBytes(path, bytes);
  return ReadAll(path, centering);
}

TEST(TiffInput, BothByteOrdersAndShortStripOffsets) {
  imgtest::TempDir dir;
  const std::vector<std::vector<uint8_t>> expected = {{0xAA, 0x55}, {0xFF, 0x00}, {0x0F, 0xF0}};
  for (bool intel : {true, false}) {
    // Type 3 stores the strip offset in 16 bits and type 4 in 32, and the reader must take both.
    for (uint16_t type : {3, 4}) {
      const Rows got = ReadBytes(dir, SmallTiff(intel, type).Bytes());
      ASSERT_EQ(got.result, 0);
      ASSERT_EQ(got.rows.size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.rows[i][0], expected[i][0]);
        EXPECT_EQ(got.rows[i][1], expected[i][1]);
        EXPECT_EQ(got.rows[i][2], 0);
      }
    }
  }
}

TEST(TiffInput, CentringMovesEachRowRight) {
  imgtest::TempDir dir;
  // The centring is given in bytes, so 10 moves the row 80 pixels to the right.
  const Rows got = ReadBytes(dir, SmallTiff(true, 4).Bytes(), 10);
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.rows.size(), 3u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(got.rows[0][i], 0);
  EXPECT_EQ(got.rows[0][10], 0xAA);
  EXPECT_EQ(got.rows[0][11], 0x55);
  EXPECT_EQ(got.rows[2][11], 0xF0);
}

TEST(TiffInput, ThreeStripsOf1000And200Rows) {
  imgtest::TempDir dir;
  const std::string pbm = dir.File("big.pbm"), tif = dir.File("big.tif");
  // Row y carries its strip in its first pixels, so a wrong seek shows.
  imgtest::WritePbm(pbm, 1728, 2200,
                    [](int x, int y) { return x < 8 ? (y / 1000) == x : (x + y) % 7 == 0; });
  ASSERT_EQ(qvtest::RunProgram({"pamtotiff", "-none", "-rowsperstrip", "1000", pbm}, "", tif,
                               "/dev/null"),
            0);
  qv::TTiffInputRec rec;
  ASSERT_EQ(qv::TiffOpenImage(rec, tif), 0);
  EXPECT_EQ(rec.StripCount, 3);
  EXPECT_EQ(rec.StripRows, 1000);
  Pnm peer;
  ASSERT_TRUE(imgtest::ReadPnm(pbm, peer));
  std::vector<int> stripRows;
  // The reader counts strips from 1.
  int32_t lastStrip = 1, inStrip = 0;
  for (int y = 0;; ++y) {
    std::vector<uint8_t> raster(kRaster, 0);
    bool end = false;
    ASSERT_EQ(qv::TiffReadNextRow(rec, raster.data(), kRaster, 0, end), 0);
    if (end)
      break;
    // Ends the test if the reader goes on after the last row.
    ASSERT_LT(y, 2200);
    for (int x = 0; x < 1728; ++x)
      ASSERT_EQ(RasterBlack(raster, x), peer.Black(x, y)) << x << "," << y;
    ++inStrip;
    // CurrentStrip must move on in the same call that delivers a strip's last row. Were it to
    // change one row later, the first count would be 1001.
    if (rec.CurrentStrip != lastStrip) {
      stripRows.push_back(inStrip);
      inStrip = 0;
      lastStrip = rec.CurrentStrip;
    }
  }
  // The last strip has none behind it to move on to, so its 200 rows are added after the loop.
  stripRows.push_back(inStrip);
  qv::TiffCloseImage(rec);
  EXPECT_EQ(stripRows, (std::vector<int>{1000, 1000, 200}));
}

TEST(TiffInput, OnlyTheFirstImageOfTwo) {
  imgtest::TempDir dir;
  // The images differ in width, height and content, so a row from the second one would show.
  imgtest::WritePbm(dir.File("a.pbm"), 64, 5, [](int x, int) { return x < 10; });
  imgtest::WritePbm(dir.File("b.pbm"), 96, 9, [](int, int) { return true; });
  ASSERT_TRUE(
      qvtest::RunPeerSteps(dir.Path(), {{{"pamtotiff", "a.pbm"}, "", "a.tif"},
                                        {{"pamtotiff", "b.pbm"}, "", "b.tif"},
                                        {{"tiffcp", "a.tif", "b.tif", "two.tif"}, "", ""}}));
  const Rows got = ReadAll(dir.File("two.tif"));
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.rows.size(), 5u);
  // Ten black pixels are FF and then the top two bits of the next byte, C0.
  EXPECT_EQ(got.rows[0][0], 0xFF);
  EXPECT_EQ(got.rows[0][1], 0xC0);
  EXPECT_EQ(got.rows[0][2], 0x00);
}

TEST(TiffInput, RefusesWhatItDoesNotRead) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 64, 5, Pattern);
  // A grey ramp, which one bit per pixel cannot hold, gives an 8-bit TIFF.
  imgtest::WritePpm(dir.File("g.ppm"), 64, 5, [](int x, int) { return x * 0x030303u; });
  ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), {{{"pamtotiff", "a.pbm"}, "", "a.tif"},
                                                {{"tiffcp", "-c", "g3", "a.tif", "g3.tif"}, "", ""},
                                                {{"ppmtopgm", "g.ppm"}, "", "g.pgm"},
                                                {{"pamtotiff", "g.pgm"}, "", "g8.tif"},
                                                {{"ppmtobmp", "-bpp=1", "a.pbm"}, "", "a.bmp"}}));
  for (const char* name : {"g3.tif", "g8.tif", "a.bmp"})
    EXPECT_EQ(ReadAll(dir.File(name)).result, qv::errUnsupportedImage) << name;

  // Each change is made to a fresh copy of a file that reads without error, so that field is what
  // causes the refusal.
  struct Case {
    const char* what;
    void (*change)(TiffBuilder&);
  } cases[] = {
      {"no width", [](TiffBuilder& b) { b.entries.erase(b.entries.begin()); }},
      {"no length", [](TiffBuilder& b) { b.entries.erase(b.entries.begin() + 1); }},
      {"no strip offsets", [](TiffBuilder& b) { b.entries.erase(b.entries.begin() + 5); }},
      {"width past the raster",
       [](TiffBuilder& b) {
         // One pixel more than the 32768 that 4096 bytes can hold.
         b.entries[0] = {256, 4, 1, 32769};
       }},
      {"width of 2^16 + 16",
       [](TiffBuilder& b) {
         // Cut to 16 bits, 65552 would look like the valid width 16. Type 4 is needed to store it
         // whole.
         b.entries[0] = {256, 4, 1, 65552};
       }},
      {"CCITT compression", [](TiffBuilder& b) { b.entries[3].value = 4; }},
      {"two bits per sample", [](TiffBuilder& b) { b.entries[2].value = 2; }},
      {"more strips than rows", [](TiffBuilder& b) { b.entries[5].count = 4; }},
      {"no strips", [](TiffBuilder& b) { b.entries[5].count = 0; }},
      {"strip arrays past the end",
       [](TiffBuilder& b) {
         // The length is raised as well, so the file is not refused just for having more strips
         // than rows. 50000 offsets of 4 bytes need 200000 bytes, far more than the file has.
         b.entries[1].value = 60000;
         b.entries[5].count = 50000;
       }},
      {"strip count that overflows 32 bits",
       [](TiffBuilder& b) {
         // At 4 bytes a strip this count needs 0x80000004 bytes, past the signed 32-bit range; at
         // 8 bytes it is 0x100000008, which 32 bits would cut down to 8.
         b.entries[1].value = 65535;
         b.entries[5].count = 0x20000001;
       }},
  };
  for (const auto& c : cases) {
    TiffBuilder b = SmallTiff(true, 4);
    c.change(b);
    EXPECT_EQ(ReadBytes(dir, b.Bytes()).result, qv::errUnsupportedImage) << c.what;
  }
  EXPECT_EQ(ReadAll(dir.File("missing.tif")).result, qv::errFileNotFound);
}

TEST(TiffInput, DataEndingEarlyIsAReadError) {
  imgtest::TempDir dir;
  auto bytes = SmallTiff(true, 4).Bytes();
  // The strip keeps 3 of its 6 bytes: the first row is whole and the second lacks a byte, so one
  // row arrives before the error.
  bytes.resize(bytes.size() - 3);
  const Rows got = ReadBytes(dir, bytes);
  EXPECT_EQ(got.result, qv::errDeviceRead);
  EXPECT_EQ(got.rows.size(), 1u);
  // A header cut short is the same error.
  bytes.resize(5);
  EXPECT_EQ(ReadBytes(dir, bytes).result, qv::errDeviceRead);
}

// Through the converter: our pages, decoded by g3topbm, show the peer's pixels.
TEST(TiffInput, ConvertedPagesDecodeToThePeersPixels) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 1728, 120, Pattern);
  ASSERT_TRUE(qvtest::RunPeerSteps(
      dir.Path(), {{{"pamtotiff", "-miniswhite", "a.pbm"}, "", "w.tif"},
                   {{"tiffcp", "-B", "-c", "packbits", "-r", "7", "w.tif", "b.tif"}, "", ""},
                   {{"tifftopnm", "b.tif"}, "", "peer.pbm"}}));
  Pnm peer;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("peer.pbm"), peer));
  // Without options and margin, page pixel 0 is image pixel 0, and the comparison below can use an
  // offset of 0.
  imgtest::ConvertSettings plain;
  plain.options = 0;
  plain.left = 0;
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewTiffConverter, qv::DisposeTiffConverter,
                                      dir.File("b.tif"), plain, pages),
            0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 1728);
  EXPECT_EQ(pages[0].height, 120);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], peer, 0), 0);
}

TEST(TiffInput, FullPageWithHalfHeightKeepsEveryOtherRow) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 1728, 2200,
                    [](int x, int y) { return (x / 9 + y) % 5 == 0; });
  ASSERT_TRUE(qvtest::RunPeerSteps(
      dir.Path(), {{{"pamtotiff", "-none", "-miniswhite", "a.pbm"}, "", "a.tif"}}));
  imgtest::ConvertSettings s;
  // The flag is added to the default options, so those stay in force.
  s.options = qv::kDefaultConverterOptions | qv::coHalfHeight;
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewTiffConverter, qv::DisposeTiffConverter,
                                      dir.File("a.tif"), s, pages),
            0);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].height, 1100);
  Pnm src;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("a.pbm"), src));
  Pnm odd = src; // rows 1, 3, 5, ... of the image
  odd.height = 1100;
  odd.rgb.clear();
  // Takes indexes 0, 2, 4 and so on, 1100 of the 2200 rows; rgb holds one value per pixel, so a
  // row is 1728 entries.
  for (int y = 0; y < 2200; y += 2)
    odd.rgb.insert(odd.rgb.end(), src.rgb.begin() + y * 1728, src.rgb.begin() + (y + 1) * 1728);
  // The default left margin of 50 pushes the image right; its last 50 pixels fall off the page.
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], odd, 50), 0);
}

TEST(TiffInput, NarrowImageIsDoubledAndCentred) {
  imgtest::TempDir dir;
  // At 600 pixels the image is narrow enough to be doubled at standard resolution.
  imgtest::WritePbm(dir.File("a.pbm"), 600, 30, Pattern);
  ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), {{{"pamtotiff", "a.pbm"}, "", "a.tif"}}));
  Pnm src;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("a.pbm"), src));
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewTiffConverter, qv::DisposeTiffConverter,
                                      dir.File("a.tif"), imgtest::ConvertSettings{}, pages),
            0);
  ASSERT_EQ(pages.size(), 1u);
  // (1728 - 1200) div 32 = 16 bytes of the undoubled raster, behind the 50-pixel margin.
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], src, 50 + 2 * 16 * 8, 2), 0);
  // At fine resolution nothing is doubled: centred by (1728 - 600) div 16 = 70 bytes.
  imgtest::ConvertSettings fine;
  fine.high = true;
  ASSERT_EQ(imgtest::ConvertAndDecode(dir, qv::NewTiffConverter, qv::DisposeTiffConverter,
                                      dir.File("a.tif"), fine, pages),
            0);
  // 70 bytes are 560 pixels, so the image starts at 610 and ends well inside the page.
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], src, 50 + 70 * 8), 0);
}

TEST(TiffInput, RefusalLeavesNoOutputFile) {
  imgtest::TempDir dir;
  // Eight bytes are a full header's length, so the wrong first bytes cause the refusal and not a
  // short read.
  imgtest::WriteFileBytes(dir.File("bad.tif"), {'B', 'M', 0, 0, 0, 0, 0, 0});
  std::vector<Pnm> pages;
  EXPECT_EQ(imgtest::ConvertAndDecode(dir, qv::NewTiffConverter, qv::DisposeTiffConverter,
                                      dir.File("bad.tif"), imgtest::ConvertSettings{}, pages),
            qv::errUnsupportedImage);
  EXPECT_NE(::access(dir.File("out.apf").c_str(), F_OK), 0);
}

TEST(TiffInput, ASecondFileOnTheSameRecordStartsFromTheDefaults) {
  imgtest::TempDir dir;
  imgtest::WriteFileBytes(dir.File("good.tif"), SmallTiff(true, 4).Bytes());
  // Without its own strip offsets this file could pass only on values left over from good.tif.
  TiffBuilder noOffsets = SmallTiff(true, 4);
  noOffsets.entries.erase(noOffsets.entries.begin() + 5);
  imgtest::WriteFileBytes(dir.File("bad.tif"), noOffsets.Bytes());
  qv::TTiffInputRec rec;
  ASSERT_EQ(qv::TiffOpenImage(rec, dir.File("good.tif")), 0);
  qv::TiffCloseImage(rec);
  EXPECT_EQ(qv::TiffOpenImage(rec, dir.File("bad.tif")), qv::errUnsupportedImage);
  // A refused open closes the file itself, which is why ReadAll can return without calling
  // TiffCloseImage.
  EXPECT_FALSE(rec.File.IsOpen());
  EXPECT_EQ(rec.Compression, 1);
}

} // namespace
