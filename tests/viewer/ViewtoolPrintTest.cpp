// `viewtool print` drives the fax printer from the command line into the PDF printer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/viewer/PrinterTestSupport.h"

namespace {

using namespace printertest;

TEST(ViewtoolPrint, OptionsReachThePrinter) {
  TempDir dir;
  const std::string pdf = dir.File("tool.pdf");
  const PdfSeam seam(pdf); // the tool inherits QUORVELLE_PRINTER_PDF
  std::vector<PbmImage> pages;
  for (int i = 0; i < 5; ++i)
    pages.push_back(PatternPage(1728, 200, i));
  const std::string file = MakeApf(dir, "FAX0020.APF", pages);
  const std::string tool = std::string(QV_TOOLS_DIR) + "/viewtool";
  const std::string log = dir.File("print.log");
  const struct {
    std::vector<std::string> options;
    int sheets;
  } cases[] = {
      {{"--multipage"}, 2},
      {{"--multipage", "--landscape"}, 3},
      {{"--first", "2", "--last", "3"}, 2},
      {{"--first", "4"}, 2},
      {{"--own-size", "--last", "1"}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {tool, "print", file};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(qvtest::RunProgram(argv, "", "/dev/null", "/dev/null"), 0) << c.options[0];
    EXPECT_EQ(PdfPageCount(dir, pdf), c.sheets) << c.options[0];
  }
  ASSERT_EQ(qvtest::RunProgram({tool, "print", file, "--last", "1", "--header", "Night $N",
                                "--footer", "Sheet $P", "--log", log},
                               "", "/dev/null", "/dev/null"),
            0);
  const std::string text = PdfText(dir, pdf);
  EXPECT_NE(text.find("Night 5"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet 1"), std::string::npos) << text;
  EXPECT_EQ(CountOf(ReadText(log), "Printing " + file + " "), 2);

  // --status tells the window's texts at each refresh; --abort-at stops the job, window or not.
  const std::string told = dir.File("told.txt");
  ASSERT_EQ(qvtest::RunProgram({tool, "print", file, "--status", "--first", "2", "--last", "3"}, "",
                               told, "/dev/null"),
            0);
  const std::string lines = ReadText(told);
  EXPECT_EQ(CountOf(lines, "status: "), 1 + 4 * 2) << lines;
  EXPECT_EQ(CountOf(lines, "status: FAX0020.APF | 5 | high | 1728 | 2 | 3 | Rendering 3 of 3\n"), 1)
      << lines;
  for (const char* window : {"--status", "--multipage"}) {
    std::remove(pdf.c_str());
    ASSERT_EQ(qvtest::RunProgram({tool, "print", file, window, "--abort-at", "2", "--log", log}, "",
                                 "/dev/null", "/dev/null"),
              0);
    EXPECT_FALSE(FileExists(pdf)) << window;
    EXPECT_EQ(ReadText(log).substr(ReadText(log).rfind("Printing ")).find(" aborted at "),
              file.size() + 9)
        << window;
  }

  // A file that is not there fails; an option the tool does not know is a usage error.
  EXPECT_EQ(qvtest::RunProgram({tool, "print", dir.File("NONE.APF")}, "", "/dev/null", "/dev/null"),
            1);
  EXPECT_EQ(qvtest::RunProgram({tool, "print", file, "--first", "x"}, "", "/dev/null", "/dev/null"),
            2);
}

// The picture of the window replaces an earlier one only when it is written whole: a full disk
// (a file size limit here) leaves the earlier picture as it was and nothing beside it.
TEST(ViewtoolPrint, ShotOnAFullDiskKeepsTheEarlierPicture) {
  TempDir dir;
  const PdfSeam seam(dir.File("tool.pdf"));
  // White pages: the print file stays small until the picture is taken at page 2.
  const std::string file =
      MakeApf(dir, "FAX0021.APF", {PbmImage::Blank(1728, 20), PbmImage::Blank(1728, 20)});
  const std::string shots = dir.File("shots");
  std::filesystem::create_directory(shots);
  const std::string shot = shots + "/window.png";
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  qvtest::WriteBytes(shot, earlier);
  const std::string tool = std::string(QV_TOOLS_DIR) + "/viewtool";
  qvtest::RunProgram({"prlimit", "--fsize=3000", tool, "print", file, "--shot", shot}, "",
                     "/dev/null", "/dev/null");
  EXPECT_TRUE(qvtest::ReadBytes(shot) == earlier) << "the earlier picture was damaged";
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(shots))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

} // namespace
