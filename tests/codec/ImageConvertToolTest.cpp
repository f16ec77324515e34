// Each image kind through `faxtool convert`, the converter component's road, against the pixels
// of the peer tools' own readers.
#include <gtest/gtest.h>

#include "codec/BitmapInput.h"
#include "codec/BmpInput.h"
#include "codec/PcxInput.h"
#include "codec/TiffInput.h"

#include "tests/support/ApfPeer.h"
#include "tests/support/ImagePeers.h"

namespace {

using imgtest::Pnm;

// Blocks three pixels wide and two rows high, shifted step by step into diagonals, so a shifted,
// mirrored or swapped bit shows up. Row 0 is all black and marks the top. Column 1727 marks the
// right edge of a 1728-pixel page; on the 1000-pixel images below it never applies.
bool Pattern(int x, int y) {
  return (x / 3 + y / 2) % 7 == 0 || x == 1727 || y == 0;
}

TEST(ImageConvertTool, EveryImageKindDecodesToThePeersPixels) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 1728, 60, Pattern);
  imgtest::WritePbm(dir.File("b.pbm"), 1728, 25, [](int x, int y) { return (x + y) % 9 < 2; });
  struct Case {
    const char* input;
    // Each step is a command line, the file for its stdin and the file for its stdout, with ""
    // where the program names its files itself. Thus ppmtoppm reads a.pbm from stdin, while tiffcp
    // writes m.tif from its own arguments.
    std::vector<qvtest::PeerStep> make; // makes the input in the folder
    std::vector<std::string> peer;      // writes the expected pixels of the input to stdout
    int pages;
  } cases[] = {
      {"a.tif", {{{"pamtotiff", "-packbits", "a.pbm"}, "", "a.tif"}}, {"tifftopnm", "a.tif"}, 1},
      {"m.tif",
       {{{"pamtotiff", "-miniswhite", "a.pbm"}, "", "w.tif"},
        {{"tiffcp", "-B", "-r", "5", "w.tif", "m.tif"}, "", ""}},
       {"tifftopnm", "m.tif"},
       1},
      {"a.pcx", {{{"ppmtopcx", "a.pbm"}, "", "a.pcx"}}, {"pcxtoppm", "a.pcx"}, 1},
      {"a.bmp", {{{"ppmtobmp", "-bpp=1", "a.pbm"}, "", "a.bmp"}}, {"bmptopnm", "a.bmp"}, 1},
      // Black and white only: the dithering of a 24-bit file keeps it exactly.
      {"c.bmp",
       {{{"ppmtoppm"}, "a.pbm", "a.ppm"}, {{"ppmtobmp", "-bpp=24", "a.ppm"}, "", "c.bmp"}},
       {"bmptopnm", "c.bmp"},
       1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), c.make)) << c.input;
    // Each case overwrites peer.pnm, so it must be read before the next case runs.
    ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), {{c.peer, "", "peer.pnm"}})) << c.input;
    Pnm peer;
    ASSERT_TRUE(imgtest::ReadPnm(dir.File("peer.pnm"), peer)) << c.input;
    std::vector<Pnm> pages;
    ASSERT_EQ(imgtest::FaxtoolConvert(dir, QV_TOOLS_DIR, dir.File(c.input), pages), 0) << c.input;
    // Stops the test on a wrong page count, since pages[0] is read next.
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages) << c.input;
    EXPECT_EQ(pages[0].height, peer.height) << c.input;
    // The default left margin of 50 puts the image behind it and cuts its last 50 pixels.
    EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], peer, 50), 0) << c.input;
  }
}

TEST(ImageConvertTool, DcxPagesAndRefusedInputs) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 1728, 30, Pattern);
  imgtest::WritePbm(dir.File("b.pbm"), 1728, 12, [](int x, int) { return x % 5 == 0; });
  ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), {{{"ppmtopcx", "a.pbm"}, "", "a.pcx"},
                                                {{"ppmtopcx", "b.pbm"}, "", "b.pcx"},
                                                {{"pcxtoppm", "a.pcx"}, "", "a.peer"},
                                                {{"pcxtoppm", "b.pcx"}, "", "b.peer"}}));
  const auto a = imgtest::ReadFileBytes(dir.File("a.pcx"));
  const auto b = imgtest::ReadFileBytes(dir.File("b.pcx"));
  std::vector<uint8_t> dcx(4100, 0);
  // A DCX header is an identifying word and room for 1024 page offsets: 4 + 1024 * 4 = 4100 bytes.
  // The first page therefore starts at 4100 and the second right behind it, at 4100 + a.size().
  // The zeros left in the vector end the list after two pages.
  const uint32_t words[] = {987654321u, 4100u, static_cast<uint32_t>(4100 + a.size())};
  std::memcpy(dcx.data(), words, sizeof words);
  dcx.insert(dcx.end(), a.begin(), a.end());
  dcx.insert(dcx.end(), b.begin(), b.end());
  imgtest::WriteFileBytes(dir.File("doc.dcx"), dcx);
  std::vector<Pnm> pages;
  ASSERT_EQ(imgtest::FaxtoolConvert(dir, QV_TOOLS_DIR, dir.File("doc.dcx"), pages), 0);
  ASSERT_EQ(pages.size(), 2u);
  Pnm pa, pb;
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("a.peer"), pa));
  ASSERT_TRUE(imgtest::ReadPnm(dir.File("b.peer"), pb));
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[0], pa, 50), 0);
  EXPECT_EQ(imgtest::CountPlacementErrors(pages[1], pb, 50), 0);

  // An 8-bit PCX, a compressed TIFF and a text file called .bmp fail and leave the earlier output
  // as it was.
  ASSERT_TRUE(qvtest::RunPeerSteps(dir.Path(), {{{"pamtotiff", "a.pbm"}, "", "a.tif"},
                                                {{"tiffcp", "-c", "g4", "a.tif", "g4.tif"}, "", ""},
                                                {{"ppmtoppm"}, "a.pbm", "a.ppm"},
                                                {{"ppmtopcx", "-8bit", "a.ppm"}, "", "e.pcx"}}));
  imgtest::WriteFileBytes(dir.File("t.bmp"), {'h', 'e', 'l', 'l', 'o', '\n'});
  // tool.apf is what FaxtoolConvert wrote for doc.dcx above. It must hold something, or the
  // comparisons after the refused inputs would prove nothing.
  const auto earlier = imgtest::ReadFileBytes(dir.File("tool.apf"));
  ASSERT_FALSE(earlier.empty());
  for (const char* name : {"g4.tif", "e.pcx", "t.bmp"}) {
    EXPECT_NE(imgtest::FaxtoolConvert(dir, QV_TOOLS_DIR, dir.File(name), pages), 0) << name;
    EXPECT_EQ(imgtest::ReadFileBytes(dir.File("tool.apf")), earlier) << name;
  }
}

// Progress: by the end of a conversion the bytes done have reached the bytes total.
struct Progress {
  // Starting at -1 keeps a run that never reports its bytes from passing: the expected totals
  // below are all positive.
  int32_t done = -1, total = -1;
  int calls = 0;
};
// The status callback is a plain function that is handed only the converter record, so its counts
// go through this global. ConvertCounting resets it before a run and returns a copy.
Progress gProgress;

int RecordProgress(qv::TFaxConverterRec*, uint16_t flags, int32_t done, int32_t total) {
  ++gProgress.calls;
  // Every call is counted, but only those with this flag bit carry the numbers kept here. A later
  // one overwrites an earlier one, so the last report remains.
  if (flags & 2) {
    gProgress.done = done;
    gProgress.total = total;
  }
  return 0;
}

// Runs one converter through its whole life: make, install the callback, convert, dispose. The
// callback has to be in place before the conversion starts. Make is a template parameter so that a
// lambda can also give the new converter its source. The checks are EXPECT because ASSERT cannot
// be used in a function that returns a value.
template <typename New, typename Dispose>
Progress ConvertCounting(New make, Dispose dispose, const std::string& in, const std::string& out) {
  gProgress = Progress{};
  qv::TFaxConverterRec* conv = nullptr;
  EXPECT_EQ(make(conv), 0);
  qv::SetConverterStatusProc(conv, RecordProgress);
  EXPECT_EQ(qv::ConvertToApfFile(conv, in, out), 0) << in;
  dispose(conv);
  return gProgress;
}

TEST(ImageConvertTool, ProgressReachesTheTotal) {
  imgtest::TempDir dir;
  imgtest::WritePbm(dir.File("a.pbm"), 1000, 40, Pattern);
  ASSERT_TRUE(qvtest::RunPeerSteps(
      dir.Path(), {{{"pamtotiff", "-packbits", "-rowsperstrip", "7", "a.pbm"}, "", "a.tif"},
                   {{"ppmtopcx", "a.pbm"}, "", "a.pcx"},
                   {{"ppmtobmp", "-bpp=1", "a.pbm"}, "", "a.bmp"}}));
  const std::string out = dir.File("out.apf");
  const Progress tif =
      ConvertCounting(qv::NewTiffConverter, qv::DisposeTiffConverter, dir.File("a.tif"), out);
  // The total counts unpacked row bytes, not the PackBits data in the file: 1000 pixels are 125
  // bytes, times 40 rows is 5000. Seven rows to a strip make six strips, the last of five rows, so
  // the count has to carry on across strips.
  EXPECT_EQ(tif.total, 125 * 40);
  EXPECT_EQ(tif.done, tif.total);
  EXPECT_GT(tif.calls, 40);
  const Progress pcx =
      ConvertCounting(qv::NewPcxConverter, qv::DisposePcxConverter, dir.File("a.pcx"), out);
  // PCX progress is measured in compressed bytes instead: the file's size less its 128-byte
  // header.
  EXPECT_EQ(pcx.total,
            static_cast<int32_t>(imgtest::ReadFileBytes(dir.File("a.pcx")).size()) - 128);
  EXPECT_EQ(pcx.done, pcx.total);
  const Progress bmp =
      ConvertCounting(qv::NewBmpConverter, qv::DisposeBmpConverter, dir.File("a.bmp"), out);
  // BMP rows are stored padded to four bytes, 128 here, but the total counts only the 125 bytes
  // that hold pixels.
  EXPECT_EQ(bmp.total, 125 * 40);
  EXPECT_EQ(bmp.done, bmp.total);
  const qv::MonoBitmap bitmap(1000, 40);
  const Progress bit = ConvertCounting(
      [&](qv::TFaxConverterRec*& conv) {
        const int r = qv::NewBitmapConverter(conv);
        // The bitmap is set only on a converter that was made; otherwise the first error is passed
        // on. The input name stays empty because the pixels come from memory.
        return r != 0 ? r : qv::SetConverterBitmap(conv, qv::BitmapHandleOf(bitmap));
      },
      qv::DisposeBitmapConverter, "", out);
  // Whole rows as they lie in memory are counted here, so the row size is asked of the bitmap and
  // not taken to be 125.
  EXPECT_EQ(bit.total, bitmap.Stride() * 40);
  EXPECT_EQ(bit.done, bit.total);
}

} // namespace
