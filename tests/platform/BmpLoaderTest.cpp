/*
 * Checks the bitmap loader against netpbm and against files built byte by byte. Where netpbm can
 * write the kind of file, ppmtobmp makes it and bmptopnm decodes it again, so that its pixels are
 * the reference for ours; BmpBuilder supplies the run-length, top-down and damaged files.
 * ExpectLikePeer joins the two decoders and ExpectSamePixels compares their output pixel by pixel.
 * The refusal tests change or cut one good file and look at the result code, and the writer test
 * sends its own output back through both decoders.
 */
#include "platform/BmpLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;
using qv::BmpImage;
using qv::BmpLoadResult;

// The size assertions come first because the loops index both images by the peer's size. A failed
// ASSERT leaves only this helper, so the calling test goes on with its next case.
void ExpectSamePixels(const BmpImage& ours, const Pnm& peer, const std::string& what) {
  ASSERT_EQ(ours.width, peer.width) << what;
  ASSERT_EQ(ours.height, peer.height) << what;
  int bad = 0;
  for (int y = 0; y < peer.height; ++y) {
    for (int x = 0; x < peer.width; ++x) {
      // bad++ is reached only for a differing pixel, so bad counts all the differences while just
      // the first five are printed.
      if (ours.Pixel(x, y) != peer.rgb[static_cast<size_t>(y) * peer.width + x] && bad++ < 5) {
        ADD_FAILURE() << what << " pixel " << x << "," << y << " ours " << std::hex
                      << ours.Pixel(x, y) << " peer " << peer.rgb[y * peer.width + x];
      }
    }
  }
  EXPECT_EQ(bad, 0) << what;
}

// Loads a file with our loader and with netpbm's bmptopnm and expects the same pixels.
void ExpectLikePeer(const imgtest::TempDir& dir, const std::string& bmp, const std::string& what) {
  // Our loader runs first, so a file it refuses is reported without starting the peer. peer.pnm is
  // written anew by each call in the same folder.
  BmpImage ours;
  ASSERT_EQ(qv::LoadBmpFile(bmp, ours), BmpLoadResult::Ok) << what;
  const std::string pnm = dir.File("peer.pnm");
  ASSERT_TRUE(qvtest::RunPeer({"bmptopnm", bmp}, "", pnm)) << what;
  Pnm peer;
  ASSERT_TRUE(imgtest::ReadPnm(pnm, peer)) << what;
  ExpectSamePixels(ours, peer, what);
}

// Each channel follows its own rule, so swapped channels, rows or columns show up as differences.
// Pixel (1, 2) gives 37, 106 and 3, that is 0x256A03.
uint32_t Colourful(int x, int y) {
  return static_cast<uint32_t>(((x * 37) & 0xFF) << 16 | ((y * 53) & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

// At most 256 colours, for the palette depths.
uint32_t Paletted(int x, int y) {
  // 16 reds times 16 greens with a fixed blue make 256 colours, just what an 8-bit palette holds.
  // Pixel (1, 2) is 0x112233.
  return static_cast<uint32_t>((x % 16) * 0x110000 + (y % 16) * 0x1100 + 0x33);
}

TEST(BmpLoader, ReadsWhatNetpbmWritesAtEveryDepth) {
  imgtest::TempDir dir;
  struct Case {
    const char* options;
    bool mono;
    // Null for the mono cases, which take their pattern from the WritePbm call below. The 4-bit
    // case uses seven greys, within the 16 entries its palette can have.
    uint32_t (*colour)(int, int);
  } cases[] = {
      {"-bpp=1", true, nullptr},
      {"-bpp=1 -os2", true, nullptr},
      {"-bpp=4", false, [](int x, int y) { return ((x / 3 + y) % 7) * 0x242424u; }},
      {"-bpp=8", false, Paletted},
      {"-bpp=8 -os2", false, Paletted},
      {"-bpp=24", false, Colourful},
      {"-bpp=24 -os2", false, Colourful},
  };
  // Odd widths exercise the row padding; 1 x 1 is the smallest image.
  const int sizes[][2] = {{1, 1}, {13, 7}, {33, 5}, {100, 40}};
  for (const auto& c : cases) {
    for (const auto& s : sizes) {
      const std::string what =
          std::string(c.options) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]);
      const std::string src = dir.File("src.pnm"), bmp = dir.File("t.bmp");
      if (c.mono) {
        imgtest::WritePbm(src, s[0], s[1], [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; });
      } else {
        imgtest::WritePpm(src, s[0], s[1], c.colour);
      }
      // The options are split into separate arguments, since "-bpp=1 -os2" passed as one word
      // would not be two options. The assertion stops the whole test if the peer cannot write the
      // file.
      ASSERT_TRUE(
          qvtest::RunPeer(qvtest::Argv({{"ppmtobmp"}, qvtest::Words(c.options), {src}}), "", bmp))
          << what;
      ExpectLikePeer(dir, bmp, what);
    }
  }
}

// Hand-made bitmap files for the kinds netpbm does not write.
struct BmpBuilder {
  // The tests fill these by position, so the order of the fields matters. A negative height marks
  // rows stored top first. Nothing here is checked against the pixels, which lets a test describe
  // a file that contradicts itself.
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    // Bitmap fields are little-endian: the low byte goes first, and p32 sends its low half first
    // for the same reason.
    auto p16 = [&](uint32_t v) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto p32 = [&](uint32_t v) {
      p16(v & 0xFFFF);
      p16(v >> 16);
    };
    // The file header takes 14 bytes, the info header 40 and each palette entry 4, so four colours
    // put the pixel data at byte 70. The refusal test patches fields by their byte position in
    // this layout.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
    out.push_back('B');
    out.push_back('M');
    p32(offset + static_cast<uint32_t>(pixels.size()));
    p32(0);
    p32(offset);
    p32(40);
    p32(static_cast<uint32_t>(width));
    p32(static_cast<uint32_t>(height));
    p16(1);
    p16(bits);
    p32(compression);
    p32(static_cast<uint32_t>(pixels.size()));
    p32(2835);
    p32(2835);
    p32(static_cast<uint32_t>(palette.size()));
    p32(0);
    // Written low byte first, 0xFF0000 becomes 00 00 FF 00: the blue, green, red, reserved order
    // of a palette entry.
    for (uint32_t c : palette)
      p32(c);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// Black, red, green and white, at indexes 0 to 3. The header carries the count of four, so an
// 8-bit file need not hold 256 entries.
const std::vector<uint32_t> kFourColours = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};

TEST(BmpLoader, Rle8LikeNetpbm) {
  imgtest::TempDir dir;
  BmpBuilder b{9, 4, 8, 1, kFourColours, {}};
  // A pair is a count and a colour index; a leading 0 makes it an escape: 0 ends the row, 1 the
  // bitmap, and 3 or more announces that many literal indexes. Literals are padded to an even
  // number of bytes, so the three in row 1 are followed by a 0. Each row adds up to the width of
  // 9.
  b.pixels = {
      3, 1, 0, 4, 2, 3, 1, 2, 2, 3, 0, 0, // row 0: run of 3, absolute 4 (even), run of 2
      0, 3, 3, 2, 1, 0, 2, 0, 4, 1, 0, 0, // row 1: absolute 3 (padded), runs of 2 and 4
      9, 3, 0, 0,                         // row 2: run of 9
      4, 0, 1, 2, 4, 1,                   // row 3: runs of 4, 1 and 4
      0, 1,                               // end of bitmap
  };
  imgtest::WriteFileBytes(dir.File("rle8.bmp"), b.Bytes());
  ExpectLikePeer(dir, dir.File("rle8.bmp"), "rle8");
}

TEST(BmpLoader, Rle4LikeNetpbm) {
  imgtest::TempDir dir;
  BmpBuilder b{10, 3, 4, 2, kFourColours, {}};
  // Counts are in pixels, but each byte holds two indexes, the high half first. A run of 5 with
  // 0x12 gives 1, 2, 1, 2, 1; five literals need three bytes and one of padding.
  b.pixels = {
      5,  0x12, 0,    3,    0x32, 0x10, 2, 0x33,
      0,  0,                                     // row 0: run of 5 alternating, absolute 3, run
      10, 0x33, 0,    0,                         // row 1: run of 10 of colour 3
      0,  5,    0x01, 0x23, 0x10, 0,    5, 0x21, // row 2: absolute 5 (3 bytes, padded), run of 5
      0,  1,
  };
  imgtest::WriteFileBytes(dir.File("rle4.bmp"), b.Bytes());
  ExpectLikePeer(dir, dir.File("rle4.bmp"), "rle4");
}

TEST(BmpLoader, RleDeltaSkipsPixelsAndClipsRuns) {
  BmpBuilder b{4, 3, 8, 1, kFourColours, {}};
  // Escape 2 moves the position by the two bytes after it. From pixel 1 of row 1, the run of 2
  // fills pixels 1 and 2, and the run of 9 has room for pixel 3 alone. Skipped pixels keep index
  // 0, black here.
  b.pixels = {
      0, 2, 1,   1,   // delta: right 1, up 1
      2, 2,           // row 1, pixels 1 and 2
      9, 3,           // a run longer than the row is clipped at its end
      0, 2, 200, 200, // a delta far outside the image
      7, 1,           // is drawn nowhere
      0, 1,
  };
  const auto bytes = b.Bytes();
  BmpImage img;
  ASSERT_EQ(qv::LoadBmpFromMemory(bytes.data(), bytes.size(), img), BmpLoadResult::Ok);
  // Rows top first: row 2 of the file is the top row and stays colour 0.
  const uint32_t expected[3][4] = {{0, 0, 0, 0}, {0, 0x00FF00, 0x00FF00, 0xFFFFFF}, {0, 0, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(img.Pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST(BmpLoader, TopDownAnd32BitRows) {
  // Two rows of two pixels, 32 bits each, stored top row first.
  BmpBuilder b{2, -2, 32, 0, {}, {}};
  // The bytes of a pixel are blue, green, red and one that does not count: 01 02 03 FF reads as
  // 0x030201. Two pixels fill 8 bytes, so the rows need no padding.
  b.pixels = {0x01, 0x02, 0x03, 0xFF, 0x10, 0x20, 0x30, 0x00,
              0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00};
  const auto bytes = b.Bytes();
  BmpImage img;
  ASSERT_EQ(qv::LoadBmpFromMemory(bytes.data(), bytes.size(), img), BmpLoadResult::Ok);
  EXPECT_TRUE(img.topDown);
  // The header says -2, but the image reports the row count without the sign.
  ASSERT_EQ(img.height, 2);
  EXPECT_EQ(img.Pixel(0, 0), 0x030201u);
  EXPECT_EQ(img.Pixel(1, 0), 0x302010u);
  EXPECT_EQ(img.Pixel(0, 1), 0xCCBBAAu);
  EXPECT_EQ(img.Pixel(1, 1), 0x000000u);

  // The same rows bottom-up come out in the other order.
  b.height = 2;
  // Loading into the same image also shows that the second result replaces the first.
  const auto up = b.Bytes();
  ASSERT_EQ(qv::LoadBmpFromMemory(up.data(), up.size(), img), BmpLoadResult::Ok);
  EXPECT_EQ(img.Pixel(0, 0), 0xCCBBAAu);
  EXPECT_EQ(img.Pixel(0, 1), 0x030201u);
}

TEST(BmpLoader, RefusesHeaderFieldsThatDoNotFitTheFile) {
  // Three 8-bit pixels are padded to a row of 4 bytes, so the 8 bytes fit two rows exactly.
  // Raising the height to 3 asks for 12 and must fail.
  BmpBuilder good{3, 2, 8, 0, kFourColours, std::vector<uint8_t>(8, 1)};
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
    BmpLoadResult expected;
  } cases[] = {
      {"not BM", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, BmpLoadResult::BadFormat},
      {"width 0", [](std::vector<uint8_t>& f) { f[18] = 0; }, BmpLoadResult::BadFormat},
      {"width negative", [](std::vector<uint8_t>& f) { f[21] = 0x80; }, BmpLoadResult::BadFormat},
      {"height 0", [](std::vector<uint8_t>& f) { f[22] = 0; }, BmpLoadResult::BadFormat},
      {"more rows than data", [](std::vector<uint8_t>& f) { f[22] = 3; }, BmpLoadResult::BadFormat},
      {"huge image",
       [](std::vector<uint8_t>& f) {
         // With f[20] these bytes make the image 0x0F0003 by 0x0F0002 pixels. The data is far too
         // short for that as well, so the expected TooLarge means that the size limit takes
         // precedence.
         f[20] = 0x0F;
         f[24] = 0x0F;
       },
       BmpLoadResult::TooLarge},
      {"planes 2", [](std::vector<uint8_t>& f) { f[26] = 2; }, BmpLoadResult::BadFormat},
      {"bit count 7", [](std::vector<uint8_t>& f) { f[28] = 7; }, BmpLoadResult::BadFormat},
      {"JPEG inside", [](std::vector<uint8_t>& f) { f[30] = 4; }, BmpLoadResult::Unsupported},
      {"RLE4 at 8 bits", [](std::vector<uint8_t>& f) { f[30] = 2; }, BmpLoadResult::BadFormat},
      {"palette past the end", [](std::vector<uint8_t>& f) { f[46] = 200; },
       BmpLoadResult::BadFormat},
      {"data offset past the end", [](std::vector<uint8_t>& f) { f[11] = 0x10; },
       BmpLoadResult::BadFormat},
      {"data offset inside the header", [](std::vector<uint8_t>& f) { f[10] = 20; },
       BmpLoadResult::BadFormat},
      {"odd header size", [](std::vector<uint8_t>& f) { f[14] = 41; }, BmpLoadResult::Unsupported},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh bytes, so a refusal comes from its one change alone.
    auto bytes = good.Bytes();
    c.change(bytes);
    BmpImage img;
    EXPECT_EQ(qv::LoadBmpFromMemory(bytes.data(), bytes.size(), img), c.expected) << c.what;
    // A refused file must leave no pixels behind, whichever check turned it down.
    EXPECT_TRUE(img.pixels.empty()) << c.what;
  }
  // The unchanged file has to load, or the refusals above would prove nothing.
  const auto bytes = good.Bytes();
  BmpImage img;
  EXPECT_EQ(qv::LoadBmpFromMemory(bytes.data(), bytes.size(), img), BmpLoadResult::Ok);
}

TEST(BmpLoader, EveryTruncationIsRefusedOrReadSafely) {
  BmpBuilder rle{9, 4, 8, 1, kFourColours, {3, 1, 0, 4, 2, 3, 1, 2, 0, 0, 0, 2, 200, 200, 9, 3}};
  BmpBuilder raw{5, 3, 24, 0, {}, std::vector<uint8_t>(48, 0x55)};
  for (const auto* b : {&rle, &raw}) {
    const auto full = b->Bytes();
    for (size_t n = 0; n < full.size(); ++n) {
      // The copy holds just the first n bytes, so a read beyond the cut leaves the vector's
      // contents and a sanitizer build can report it.
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      BmpImage img;
      const BmpLoadResult r = qv::LoadBmpFromMemory(cut.data(), cut.size(), img);
      // Uncompressed data must be complete; a cut run-length stream just ends early.
      if (b->compression == 0 || n < 14 + 40 + 16) {
        // 70 bytes cover the headers and the four colours of the run-length file. From there on
        // its result is left open, and the loop only exercises the decoder.
        EXPECT_NE(r, BmpLoadResult::Ok) << n;
      }
    }
  }
}

TEST(BmpLoader, MissingFileIsAReadFailure) {
  BmpImage img;
  EXPECT_EQ(qv::LoadBmpFile("/nonexistent/x.bmp", img), BmpLoadResult::ReadFailed);
  // A directory exists but cannot be read as a file, and must give the same result as a missing
  // one.
  EXPECT_EQ(qv::LoadBmpFile("/tmp", img), BmpLoadResult::ReadFailed);
}

TEST(BmpLoader, MonochromeWriterRoundTripsThroughNetpbm) {
  imgtest::TempDir dir;
  qv::MonoBmpWriter w(37, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x)
      w.SetWhite(x, y, (x + 2 * y) % 3 != 0);
  // 37 pixels at one bit each take 5 bytes, padded to 8. The file size below adds 62 bytes of
  // headers and two palette entries to nine such rows.
  EXPECT_EQ(w.Stride(), 8u);
  const std::string path = dir.File("mono.bmp");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(w.WriteTo(fd));
  ::close(fd);
  // The file ends with its pixel data and is read back as monochrome, by us and by netpbm.
  EXPECT_EQ(imgtest::ReadFileBytes(path).size(), 62u + 8u * 9u);
  BmpImage img;
  ASSERT_EQ(qv::LoadBmpFile(path, img), BmpLoadResult::Ok);
  EXPECT_TRUE(qv::IsMonochromeBmp(img));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 37; ++x)
      EXPECT_EQ(img.Pixel(x, y), w.IsWhite(x, y) ? 0xFFFFFFu : 0u) << x << "," << y;
  ExpectLikePeer(dir, path, "mono writer");
}

TEST(BmpLoader, OtherFilesAreNotReadWhole) {
  imgtest::TempDir dir;
  imgtest::WriteFileBytes(dir.File("text.bmp"), {'h', 'e', 'l', 'l', 'o'});
  BmpImage img;
  EXPECT_EQ(qv::LoadBmpFile(dir.File("text.bmp"), img), BmpLoadResult::BadFormat);
  imgtest::WriteFileBytes(dir.File("empty.bmp"), {});
  EXPECT_EQ(qv::LoadBmpFile(dir.File("empty.bmp"), img), BmpLoadResult::BadFormat);
  // A sparse file far larger than any accepted bitmap, starting with the signature.
  const std::string big = dir.File("big.bmp");
  imgtest::WriteFileBytes(big, {'B', 'M'});
  // Growing the file this way adds a hole that reads as zeros, so it takes hardly any disk space.
  // It is one byte over the limit, and its signature is right, so only the size can refuse it.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(qv::kBmpMaxFileSize + 1)), 0);
  EXPECT_EQ(qv::LoadBmpFile(big, img), BmpLoadResult::TooLarge);
}

} // namespace
