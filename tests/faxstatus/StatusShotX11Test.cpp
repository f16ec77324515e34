// The status window on a real X server: statustool shows it mid-page and writes what it shows.
#include <QImage>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"
#include "tests/viewer/XvfbServer.h"

namespace {

const std::string kStatustool = std::string(QV_TOOLS_DIR) + "/statustool";

TEST(StatusShotX11, TheWindowShowsOnARealServer) {
  viewtest::XvfbServer server;
  if (!server.Running())
    GTEST_SKIP() << "no Xvfb";
  qvtest::TempDir dir;
  for (const std::string role : {"send", "receive"}) {
    const std::string out = dir.File(role + ".png");
    std::vector<std::string> argv = {kStatustool, "shot", out};
    if (role == "receive")
      argv.push_back("--receiver");
    ASSERT_EQ(server.Run(argv), 0) << role;
    const QImage shot(QString::fromStdString(out));
    ASSERT_FALSE(shot.isNull()) << role;
    EXPECT_EQ(shot.size(), QSize(529, 295));
    // Text was drawn: the window is not one flat colour.
    const QRgb corner = shot.pixel(1, 1);
    bool drawn = false;
    for (int y = 0; y < shot.height() && !drawn; y += 3)
      for (int x = 0; x < shot.width() && !drawn; x += 3)
        drawn = shot.pixel(x, y) != corner;
    EXPECT_TRUE(drawn) << role;
  }
}

} // namespace
