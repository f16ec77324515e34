// `faxtool decode` on every page of files made by `faxtool encode`, at both resolutions and
// widths, and on a file it must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "PbmSupport.h"
#include "tests/support/TempDir.h"

namespace {

// QV_TOOLS_DIR and QV_ITU_DIR must be defined by the build as string literals.
const std::string kFaxtool = std::string(QV_TOOLS_DIR) + "/faxtool";

// Joins the pages of the named charts in the order given. A chart that can't be read is reported
// as a failure but doesn't stop the helper, so the result may then have fewer pages than names.
std::vector<qvtest::PbmImage> Charts(const std::vector<const char*>& names) {
  std::vector<qvtest::PbmImage> out;
  for (const char* n : names) {
    std::vector<qvtest::PbmImage> one;
    std::string error;
    EXPECT_TRUE(qvtest::ReadPbmFile(std::string(QV_ITU_DIR) + "/" + n + ".pbm", one, error))
        << error;
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// The first row where the decoded page differs from the image as it stands on a page of the
// page's width (cut there, or filled white), or -1. Chart widths are whole bytes.
int FirstDifferentRow(const qvtest::PbmImage& page, const qvtest::PbmImage& img, int width) {
  // A page of the wrong size also gives 0, so that result can mean either the first row or the
  // dimensions.
  if (page.width != width || page.height != img.height)
    return 0;
  // For a 1728-pixel image on a 2048-pixel page, the first 216 bytes of a row must match the image
  // and bytes 216 to 255 must be white (0). If the image is wider than the page, only the page's
  // part is compared.
  const size_t common = static_cast<size_t>(std::min(width, img.width) / 8);
  for (int y = 0; y < img.height; ++y) {
    if (std::memcmp(page.Row(y), img.Row(y), common) != 0)
      return y;
    for (size_t i = common; i < static_cast<size_t>(page.RowBytes()); ++i)
      if (page.Row(y)[i] != 0)
        return y;
  }
  return -1;
}

TEST(FaxtoolDecode, EveryPageComesBackAsEncoded) {
  qvtest::TempDir dir;
  const auto charts = Charts({"itu2", "itu5", "itu7"});
  const std::string pbm = dir.File("in.pbm");
  ASSERT_TRUE(qvtest::WritePbmFile(pbm, charts));
  // Covers both resolutions at both widths. The same file names are used each time round, so each
  // round overwrites the files of the one before.
  for (const char* flags : {"", "--fine", "--wide", "--fine --wide"}) {
    const std::string apf = dir.File("out.apf");
    const std::string back = dir.File("back.pbm");
    std::vector<std::string> encode = {kFaxtool, "encode", pbm, apf};
    if (std::string(flags).find("--fine") != std::string::npos)
      encode.push_back("--fine");
    const bool wide = std::string(flags).find("--wide") != std::string::npos;
    if (wide)
      encode.push_back("--wide");
    ASSERT_EQ(qvtest::RunProgram(encode), 0) << flags;
    ASSERT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, back}), 0) << flags;
    std::vector<qvtest::PbmImage> pages;
    std::string error;
    ASSERT_TRUE(qvtest::ReadPbmFile(back, pages, error)) << error;
    ASSERT_EQ(pages.size(), charts.size()) << flags;
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(FirstDifferentRow(pages[i], charts[i], wide ? 2048 : 1728), -1)
          << flags << " page " << i + 1;

    // With a page number only that page is written. Pages count from 1, so page 2 is charts[1].
    ASSERT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, back, "--page=2"}), 0);
    ASSERT_TRUE(qvtest::ReadPbmFile(back, pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(FirstDifferentRow(pages[0], charts[1], wide ? 2048 : 1728), -1);
  }
}

TEST(FaxtoolDecode, BitmapsHaveTheComponentsShape) {
  qvtest::TempDir dir;
  const auto charts = Charts({"itu1"});
  const std::string pbm = dir.File("in.pbm");
  ASSERT_TRUE(qvtest::WritePbmFile(pbm, charts));
  const std::string apf = dir.File("out.apf");
  ASSERT_EQ(qvtest::RunProgram({kFaxtool, "encode", pbm, apf}), 0);
  const std::string back = dir.File("back.pbm");
  ASSERT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, back, "--bitmap"}), 0);
  std::vector<qvtest::PbmImage> pages;
  std::string error;
  ASSERT_TRUE(qvtest::ReadPbmFile(back, pages, error)) << error;
  ASSERT_EQ(pages.size(), 1u);
  // A standard page comes with every line twice, trimmed to the used width.
  EXPECT_EQ(pages[0].height, 2 * charts[0].height);
  EXPECT_LE(pages[0].width, 1728);
  EXPECT_EQ(pages[0].width % 16, 0);
  // Of each doubled pair the second row, 2 * y + 1, is compared with chart row y, which shows that
  // the repeat holds the same picture. Sampling every 97th row keeps the pixel-by-pixel check
  // short, while all columns of a sampled row are checked.
  for (int y = 0; y < charts[0].height; y += 97)
    for (int x = 0; x < pages[0].width; ++x)
      ASSERT_EQ(pages[0].Pixel(x, 2 * y + 1), charts[0].Pixel(x, y)) << x << "," << y;
}

TEST(FaxtoolDecode, PageNumbersThatAreNoNumbersAreUsageErrors) {
  qvtest::TempDir dir;
  const auto charts = Charts({"itu3"});
  const std::string pbm = dir.File("in.pbm"), apf = dir.File("in.apf");
  ASSERT_TRUE(qvtest::WritePbmFile(pbm, charts));
  ASSERT_EQ(qvtest::RunProgram({kFaxtool, "encode", pbm, apf}), 0);
  const std::string out = dir.File("out.pbm");
  // Not a number, empty, negative, and too large even for 64 bits: all must end with exit code 2.
  // The run with --page=1 afterwards shows that the other arguments were not what was refused.
  for (const char* flag : {"--page=x", "--page=", "--page=-1", "--page=99999999999999999999"})
    EXPECT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, out, flag}), 2) << flag;
  EXPECT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, out, "--page=1"}), 0);
}

// Covers a file with foreign content and one that doesn't exist. Any nonzero exit code will do
// here.
TEST(FaxtoolDecode, RefusesWhatIsNotAFaxFile) {
  qvtest::TempDir dir;
  const std::string bad = dir.File("bad.apf");
  qvtest::WriteBytes(bad, std::vector<uint8_t>(100, 'z'));
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "decode", bad, dir.File("x.pbm")}), 0);
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "decode", dir.File("none.apf"), dir.File("x.pbm")}), 0);
}

// A PBM image has at least one row, so a page without lines cannot be written as it is: asked
// for alone it fails (and so does a file without pages) instead of leaving a file no reader
// takes; in a whole file it becomes one white row of the page width, so the other pages come out.
TEST(FaxtoolDecode, PagesWithoutLinesAreBlankRowsOrRefused) {
  qvtest::TempDir dir;
  // The three pages hold just the end-of-page codes, no data at all, and one white line of 1728
  // pixels followed by the end codes. Only the third has a line to write.
  qvdec::BitWriter rtc;
  rtc.Rtc();
  rtc.AlignByte();
  qvdec::BitWriter line;
  line.Line({1728});
  line.Rtc();
  line.AlignByte();
  const std::string apf = dir.File("empty.apf");
  qvtest::WriteBytes(apf, qvdec::ApfBytes({qvdec::ApfPage{qv::pfHighRes, rtc.Bytes()},
                                           qvdec::ApfPage{qv::pfHighRes, {}},
                                           qvdec::ApfPage{qv::pfHighRes, line.Bytes()}}));
  const std::string none = dir.File("none.apf");
  qvtest::WriteBytes(none, qvdec::ApfBytes({}));
  const std::string out = dir.File("out.pbm");
  // The page number is given here as a plain argument between input and output, not as --page. The
  // expected page count matters only where ok is true.
  struct Case {
    std::vector<std::string> args;
    bool ok;
    size_t pages;
  };
  const Case cases[] = {
      {{apf, "1", out}, false, 0},
      {{apf, "1", out, "--bitmap"}, false, 0},
      {{apf, "2", out}, false, 0},
      {{apf, out}, true, 3},
      {{apf, out, "--bitmap"}, true, 3},
      {{none, out}, false, 0},
      {{none, out, "--bitmap"}, false, 0},
      {{apf, "3", out}, true, 1},
      {{apf, "3", out, "--bitmap"}, true, 1},
  };
  for (const auto& c : cases) {
    // The output of an earlier case must go first: a leftover file would fail the check that a
    // refused run leaves none, or be read as the result of a run that wrote nothing.
    std::filesystem::remove(out);
    std::vector<std::string> argv = {kFaxtool, "decode"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string what;
    // Shortens paths to file names for the failure message. For an argument without a slash, such
    // as "1", find_last_of gives npos, and adding 1 wraps to 0, so the whole argument is kept.
    for (const auto& a : c.args)
      what += " " + a.substr(a.find_last_of('/') + 1);
    EXPECT_EQ(qvtest::RunProgram(argv) == 0, c.ok) << what;
    std::vector<qvtest::PbmImage> pages;
    std::string error;
    if (c.ok) {
      ASSERT_TRUE(qvtest::ReadPbmFile(out, pages, error)) << what << ": " << error;
      ASSERT_EQ(pages.size(), c.pages) << what;
      // Only whole-file runs give three pages. The first two are those without lines and must be a
      // single white row each, with --bitmap as well, where the usual trimming of the width must
      // not apply to them.
      if (c.pages == 3) {
        for (size_t i : {0u, 1u}) {
          EXPECT_EQ(pages[i].width, 1728) << what << " page " << i + 1;
          EXPECT_EQ(pages[i].height, 1) << what << " page " << i + 1;
          EXPECT_TRUE(pages[i].SamePixels(qvtest::PbmImage::Blank(1728, 1))) << what;
        }
      }
    } else {
      // A nonzero exit code is not enough: a refused run must not leave an output file behind.
      EXPECT_FALSE(std::filesystem::exists(out)) << what;
    }
  }
}

} // namespace
