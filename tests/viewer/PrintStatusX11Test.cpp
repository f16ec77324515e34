// The "Print Status" window on a real X server: `viewtool print --status --shot` pictures it in
// the middle of a job. The picture is kept in the build folder (tests/artefacts/) to look at.
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "tests/viewer/PrinterTestSupport.h"
#include "tests/viewer/XvfbServer.h"

namespace {

using namespace printertest;

TEST(PrintStatusX11, ShotOfTheWindowInTheMiddleOfAJob) {
  viewtest::XvfbServer x;
  ASSERT_TRUE(x.Running());
  TempDir dir;
  const PdfSeam seam(dir.File("out.pdf"));
  std::vector<PbmImage> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back(PatternPage(1728, 300, i));
  const std::string fax = MakeApf(dir, "fax00042.apf", pages);
  const std::string artefacts = std::string(QV_TOOLS_DIR) + "/../artefacts";
  std::filesystem::create_directories(artefacts);
  const std::string shot = artefacts + "/print-status.png";
  std::filesystem::remove(shot);
  const std::string told = dir.File("told.txt");
  ASSERT_EQ(
      x.Run({std::string(QV_TOOLS_DIR) + "/viewtool", "print", fax, "--status", "--shot", shot},
            told),
      0);
  const QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(267, 225));
  // Not a blank picture: text and frames on the window's background.
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x0 = 0; x0 < image.width(); ++x0)
      dark += qGray(image.pixel(x0, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 200);
  const std::string text = ReadText(told);
  EXPECT_NE(text.find("status: fax00042.apf | 3 | high | 1728 | 1 | 3 | Converting 2 of 3"),
            std::string::npos)
      << text;
  EXPECT_TRUE(FileExists(seam.Pdf()));
}

TEST(PrintStatusX11, AbortAtAPageOnAnXServer) {
  viewtest::XvfbServer x;
  ASSERT_TRUE(x.Running());
  TempDir dir;
  const PdfSeam seam(dir.File("out.pdf"));
  const std::string fax =
      MakeApf(dir, "FAX0043.APF", {PatternPage(1728, 300, 0), PatternPage(1728, 300, 1)});
  const std::string log = dir.File("print.log");
  ASSERT_EQ(x.Run({std::string(QV_TOOLS_DIR) + "/viewtool", "print", fax, "--status", "--abort-at",
                   "2", "--log", log}),
            0);
  EXPECT_FALSE(FileExists(seam.Pdf()));
  EXPECT_NE(ReadText(log).find(" aborted at "), std::string::npos);
}

} // namespace
