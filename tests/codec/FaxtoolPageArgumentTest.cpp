// `faxtool decode IN.apf PAGE OUT.pbm`: the page number as the middle argument, the form the
// codec's tests were promised, gives the same page as --page=N.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PbmSupport.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kFaxtool = std::string(QV_TOOLS_DIR) + "/faxtool";

TEST(FaxtoolPageArgument, MiddleArgumentNamesThePage) {
  qvtest::TempDir dir;
  std::vector<qvtest::PbmImage> images;
  for (int i = 0; i < 3; ++i) {
    qvtest::PbmImage img = qvtest::PbmImage::Blank(1728, 12 + i);
    for (int y = 0; y < img.height; ++y)
      img.Set(100 * i + y, y);
    images.push_back(img);
  }
  const std::string pbm = dir.File("in.pbm"), apf = dir.File("in.apf");
  ASSERT_TRUE(qvtest::WritePbmFile(pbm, images));
  ASSERT_EQ(qvtest::RunProgram({kFaxtool, "encode", pbm, apf, "--fine"}), 0);

  for (int page = 1; page <= 3; ++page) {
    const std::string back = dir.File("back.pbm");
    ASSERT_EQ(qvtest::RunProgram({kFaxtool, "decode", apf, std::to_string(page), back}), 0);
    std::vector<qvtest::PbmImage> pages;
    std::string error;
    ASSERT_TRUE(qvtest::ReadPbmFile(back, pages, error)) << error;
    ASSERT_EQ(pages.size(), 1u) << page;
    EXPECT_TRUE(pages[0].SamePixels(images[static_cast<size_t>(page - 1)])) << page;
  }
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "decode", apf, "4", dir.File("x.pbm")}), 0);
  EXPECT_NE(qvtest::RunProgram({kFaxtool, "decode", apf, "two", dir.File("x.pbm")}), 0);
}

// Numbers that cannot be read are usage errors (exit 2), never an uncaught exception.
TEST(FaxtoolPageArgument, UnreadableNumbersAreUsageErrors) {
  qvtest::TempDir dir;
  const std::string txt = dir.File("in.txt");
  {
    FILE* f = std::fopen(txt.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hello\n", f);
    std::fclose(f);
  }
  for (const char* flag : {"--tab=x", "--lines=", "--lines=-3", "--tab=99999999999"})
    EXPECT_EQ(qvtest::RunProgram({kFaxtool, "text", txt, dir.File("o.apf"), flag}), 2) << flag;
  EXPECT_EQ(qvtest::RunProgram({kFaxtool, "text", txt, dir.File("o.apf"), "--tab=8"}), 0);
}

} // namespace
