// viewtool writes out what a viewer window shows: offscreen and on a real X server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewer/ViewerTestSupport.h"
#include "tests/viewer/XvfbServer.h"

namespace {

using namespace viewtest;

const std::string kViewtool = std::string(QV_TOOLS_DIR) + "/viewtool";

PbmImage Chart(int n) {
  qvdec::Pbm pbm;
  EXPECT_TRUE(qvdec::ReadPbm(std::string(QV_ITU_DIR) + "/itu" + std::to_string(n) + ".pbm", pbm));
  return pbm;
}

// The shot against the chart reduced by div: the window's top-left shows the reduction, the
// rest the background.
void ExpectReducedChart(const std::string& shotFile, const PbmImage& chart, int div, int width,
                        int height) {
  std::vector<PbmImage> images;
  std::string error;
  ASSERT_TRUE(qvtest::ReadPbmFile(shotFile, images, error)) << error;
  const PbmImage& shot = images[0];
  ASSERT_EQ(shot.width, width);
  ASSERT_EQ(shot.height, height);
  // The decoder trims the page to its inked width; nothing is cut from the ink.
  int bad = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bad += shot.Pixel(x, y) != ReducedBlack(chart, x, y, div);
  EXPECT_EQ(bad, 0);
}

TEST(Viewtool, ShotOfAChartAtHalfSize) {
  qvtest::TempDir dir;
  const PbmImage chart = Chart(1);
  const std::string fax = WriteFax(dir, "chart.apf", {{chart}, {Chart(2)}});
  const std::string out = dir.File("shot.pbm");
  ASSERT_EQ(
      qvtest::RunProgram({kViewtool, "shot", fax, out, "--scale", "1/2", "--size", "900x1200"}), 0);
  ExpectReducedChart(out, chart, 2, 900, 1200);
  // Page 2 at 1/4.
  ASSERT_EQ(qvtest::RunProgram({kViewtool, "shot", fax, out, "--page", "2", "--scale", "25/100",
                                "--size", "500x700"}),
            0);
  ExpectReducedChart(out, Chart(2), 4, 500, 700);
}

TEST(Viewtool, ShrunkChartKeepsItsLinesOnAHighDensityScreen) {
  // Window pixels stay logical: Qt doubles the shrunk page into device pixels and loses nothing.
  qvtest::TempDir dir;
  const PbmImage chart = Chart(3);
  const std::string fax = WriteFax(dir, "chart.apf", {{chart}});
  const std::string out = dir.File("shot.pbm");
  setenv("QT_SCALE_FACTOR", "2", 1);
  const int rc =
      qvtest::RunProgram({kViewtool, "shot", fax, out, "--scale", "1/4", "--size", "440x600"});
  unsetenv("QT_SCALE_FACTOR");
  ASSERT_EQ(rc, 0);
  const PbmImage shot = ReadPbmImage(out);
  ASSERT_EQ(shot.width, 880);
  ASSERT_EQ(shot.height, 1200);
  int bad = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      bad += shot.Pixel(x, y) != ReducedBlack(chart, x / 2, y / 2, 4);
  EXPECT_EQ(bad, 0);
}

TEST(Viewtool, RefusesWhatItCannotShow) {
  qvtest::TempDir dir;
  const std::string out = dir.File("shot.pbm");
  EXPECT_EQ(qvtest::RunProgram({kViewtool, "shot", dir.File("missing.apf"), out}, "", "/dev/null",
                               "/dev/null"),
            1);
  EXPECT_EQ(qvtest::RunProgram({kViewtool, "shot", "a.apf", out, "--scale", "x"}, "", "/dev/null",
                               "/dev/null"),
            2);
  EXPECT_EQ(qvtest::RunProgram({kViewtool, "frobnicate"}, "", "/dev/null", "/dev/null"), 2);
}

TEST(ViewtoolX11, ShotOfAChartAtHalfSizeOnAnXServer) {
  XvfbServer x;
  ASSERT_TRUE(x.Running());
  qvtest::TempDir dir;
  const PbmImage chart = Chart(4);
  const std::string fax = WriteFax(dir, "chart.apf", {{chart}});
  const std::string out = dir.File("shot.pbm");
  ASSERT_EQ(x.Run({kViewtool, "shot", fax, out, "--scale", "50/100", "--size", "900x1200"}), 0);
  ExpectReducedChart(out, chart, 2, 900, 1200);
}

// The page turned a quarter clockwise with the mark (x, y, w, h) shown swapped, as the window
// shows its top-left corner.
void ExpectTurnedAndMarked(const std::string& shotFile, const PbmImage& turned, int x, int y, int w,
                           int h) {
  const PbmImage shot = ReadPbmImage(shotFile);
  ASSERT_GT(shot.width, 0);
  int bad = 0;
  for (int sy = 0; sy < shot.height; ++sy)
    for (int sx = 0; sx < shot.width; ++sx) {
      const bool ink = sx < turned.width && sy < turned.height && turned.Pixel(sx, sy);
      const bool marked = sx >= x && sx < x + w && sy >= y && sy < y + h;
      bad += shot.Pixel(sx, sy) != (ink != marked);
    }
  EXPECT_EQ(bad, 0);
}

// The region (x, y, w, h) of the page as a PBM read back from the clipboard.
void ExpectRegion(const std::string& file, const PbmImage& page, int x, int y, int w, int h) {
  const PbmImage got = ReadPbmImage(file);
  ASSERT_EQ(got.width, w);
  ASSERT_EQ(got.height, h);
  int bad = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      bad += got.Pixel(i, j) != page.Pixel(x + i, y + j);
  EXPECT_EQ(bad, 0);
}

PbmImage TurnedClockwise(const qvtest::TempDir& dir, const PbmImage& page) {
  EXPECT_TRUE(qvtest::WritePbmFile(dir.File("page.pbm"), {page}));
  EXPECT_EQ(qvtest::RunProgram({"pnmflip", "-cw", dir.File("page.pbm")}, "", dir.File("cw.pbm")),
            0);
  return ReadPbmImage(dir.File("cw.pbm"));
}

TEST(Viewtool, CopiesTheMarkOffscreen) {
  qvtest::TempDir dir;
  const PbmImage page = PatternPage(1728, 400);
  const std::string fax = WriteFax(dir, "p.apf", {{page}});
  const std::string out = dir.File("copy.pbm");
  ASSERT_EQ(qvtest::RunProgram({kViewtool, "copy", fax, out, "--select", "30,40,120,90"}), 0);
  ExpectRegion(out, page, 30, 40, 120, 90);
}

TEST(ViewtoolX11, MarkedTurnedPageAndTheClipboardOnAnXServer) {
  XvfbServer x;
  ASSERT_TRUE(x.Running());
  qvtest::TempDir dir;
  const PbmImage page = PatternPage(1728, 500);
  const std::string fax = WriteFax(dir, "p.apf", {{page}});
  const std::string out = dir.File("shot.pbm");
  ASSERT_EQ(x.Run({kViewtool, "shot", fax, out, "--rotate", "1", "--select", "20,30,200,100",
                   "--size", "640x480"}),
            0);
  const PbmImage turned = TurnedClockwise(dir, page);
  ExpectTurnedAndMarked(out, turned, 20, 30, 200, 100);
  // Another X client (xclip) reads the copied mark while viewtool serves the clipboard.
  const std::string copy = dir.File("copy.pbm");
  ASSERT_EQ(x.Run({kViewtool, "copy", fax, copy, "--rotate", "1", "--select", "20,30,200,100"}), 0);
  ExpectRegion(copy, turned, 20, 30, 200, 100);
}

} // namespace
