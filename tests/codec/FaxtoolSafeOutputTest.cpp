// faxtool as a person would use it from a shell: every failing run over an output that exists
// already leaves that file byte for byte and no temporary file beside it, and says in one line
// what went wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PbmSupport.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kFaxtool = std::string(QV_TOOLS_DIR) + "/faxtool";
const std::vector<uint8_t> kEarlier = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The inputs of the runs, each over an output that exists.
struct Inputs {
  qvtest::TempDir dir;
  std::string pbm, apf, big, text;
  Inputs() {
    // Anyone may work in the folder: the unreadable-input run is another user when we are root.
    ::chmod(dir.Path().c_str(), 0777);
    pbm = dir.File("page.pbm");
    qvtest::PbmImage img = qvtest::PbmImage::Blank(1728, 40);
    for (int y = 0; y < img.height; ++y)
      img.Set(10 * y, y);
    EXPECT_TRUE(qvtest::WritePbmFile(pbm, {img}));
    apf = dir.File("fax.apf");
    EXPECT_EQ(qvtest::RunProgram({kFaxtool, "encode", pbm, apf}), 0);
    // Many short runs of black and white: a few kilobytes of APF data.
    big = dir.File("big.pbm");
    qvtest::PbmImage many = qvtest::PbmImage::Blank(1728, 400);
    for (int y = 0; y < many.height; ++y)
      for (int x = y % 7; x < many.width; x += 5)
        many.Set(x, y);
    EXPECT_TRUE(qvtest::WritePbmFile(big, {many}));
    text = dir.File("note.txt");
    qvtest::WriteBytes(text, {'H', 'e', 'l', 'l', 'o', '\n'});
    qvtest::WriteBytes(dir.File("bad.tif"),
                       {'I', 'I', '*', 0, 'j', 'u', 'n', 'k', 'j', 'u', 'n', 'k'});
    qvtest::WriteBytes(dir.File("bad.apf"), std::vector<uint8_t>(100, 'z'));
    const std::string huge = "P4\n1000000 1000000\n";
    qvtest::WriteBytes(dir.File("huge.pbm"), std::vector<uint8_t>(huge.begin(), huge.end()));
    qvtest::WriteBytes(dir.File("locked.pbm"), qvtest::ReadBytes(pbm));
    ::chmod(dir.File("locked.pbm").c_str(), 0);
    std::filesystem::create_directory(dir.File("folder.pbm"));
  }
};

TEST(FaxtoolSafeOutput, FailingRunsLeaveTheEarlierOutput) {
  Inputs in;
  const auto& dir = in.dir;
  qvtest::TempDir logs; // the tool's messages, outside the folder that is watched
  const bool root = ::geteuid() == 0;
  // Root reads any file: the unreadable input is tried by another user.
  const std::vector<std::string> otherUser =
      root ? std::vector<std::string>{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
           : std::vector<std::string>{};
  const std::vector<std::string> smallDisk = {"prlimit", "--fsize=3000"};
  struct Case {
    const char* what;
    std::vector<std::string> prefix; // runs the tool under another user or a file size limit
    std::vector<std::string> args;   // "OUT" stands for the existing output
    std::string output;              // the existing output, in the folder
    std::string says;                // part of the one line on stderr
  };
  const Case cases[] = {
      {"missing input",
       {},
       {"convert", dir.File("missing.tif"), "OUT"},
       "keep.apf",
       "missing.tif: File not found"},
      {"garbage TIFF", {}, {"convert", dir.File("bad.tif"), "OUT"}, "keep.apf", "error -"},
      {"garbage PBM", {}, {"encode", dir.File("bad.tif"), "OUT"}, "keep.apf", "not a PBM image"},
      {"PBM that declares more than it holds",
       {},
       {"encode", dir.File("huge.pbm"), "OUT"},
       "keep.apf",
       "data cut short"},
      {"unreadable input",
       otherUser,
       {"encode", dir.File("locked.pbm"), "OUT"},
       "keep.apf",
       "locked.pbm: Permission denied"},
      {"folder as input",
       {},
       {"encode", dir.File("folder.pbm"), "OUT"},
       "keep.apf",
       "folder.pbm: Is a directory"},
      {"input is the output through a link",
       {},
       {"convert", dir.File("link.txt"), "OUT"},
       "keep.apf",
       "Is the input itself"},
      {"decode onto its own input",
       {},
       {"decode", dir.File("fax.apf"), "OUT"},
       "fax.apf",
       "Is the input itself"},
      {"normalise onto its own input",
       {},
       {"normalise", dir.File("fax.apf"), "OUT"},
       "fax.apf",
       "Is the input itself"},
      {"full disk", smallDisk, {"encode", in.big, "OUT"}, "keep.apf", "error -101"},
      {"full disk while decoding", smallDisk, {"decode", in.apf, "OUT"}, "keep.pbm", "error -101"},
      {"missing text", {}, {"text", dir.File("gone.txt"), "OUT"}, "keep.apf", "File not found"},
      {"not a fax file", {}, {"decode", dir.File("bad.apf"), "OUT"}, "keep.pbm", "error -8001"},
      {"page past the end", {}, {"decode", in.apf, "2", "OUT"}, "keep.pbm", "fax.apf has 1 page"},
  };
  std::filesystem::create_symlink(dir.File("keep.apf"), dir.File("link.txt"));
  for (const auto& c : cases) {
    const std::string out = dir.File(c.output);
    const bool ownInput = c.output == "fax.apf";
    const std::vector<uint8_t> before = ownInput ? qvtest::ReadBytes(out) : kEarlier;
    if (!ownInput) {
      qvtest::WriteBytes(out, kEarlier);
      ::chmod(out.c_str(), 0666);
    }
    const auto entries = FolderEntries(dir.Path());
    std::vector<std::string> argv = c.prefix;
    argv.push_back(kFaxtool);
    for (const auto& a : c.args)
      argv.push_back(a == "OUT" ? out : a);
    const std::string err = logs.File("stderr");
    EXPECT_EQ(qvtest::RunProgram(argv, "", "/dev/null", err), 1) << c.what;
    const auto said = qvtest::ReadBytes(err);
    const std::string line(said.begin(), said.end());
    EXPECT_NE(line.find(c.says), std::string::npos) << c.what << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.what << ": " << line;
    EXPECT_EQ(qvtest::ReadBytes(out), before) << c.what;
    EXPECT_EQ(FolderEntries(dir.Path()), entries) << c.what;
  }
}

// The runs the issue found destroying a file, now refused or failing with the file kept; and
// the usage errors that used to pass unnoticed.
TEST(FaxtoolSafeOutput, UsageErrorsWriteNothing) {
  Inputs in;
  const auto& dir = in.dir;
  const auto entries = FolderEntries(dir.Path());
  const std::vector<std::vector<std::string>> runs = {
      {"encode", in.pbm, dir.File("x.apf"), "--fien"},
      {"decode", in.apf, "3"},
      {"decode", in.apf, "1", dir.File("x.pbm"), "--page=1"},
      {"decode", in.apf, dir.File("x.pbm"), "-x"},
      {"frobnicate", in.apf},
  };
  for (const auto& run : runs) {
    std::vector<std::string> argv = {kFaxtool};
    argv.insert(argv.end(), run.begin(), run.end());
    EXPECT_EQ(qvtest::RunProgram(argv, "", "/dev/null", "/dev/null"), 2)
        << run[0] << " " << run.back();
  }
  EXPECT_EQ(FolderEntries(dir.Path()), entries);
  EXPECT_EQ(qvtest::RunProgram({kFaxtool, "--help"}, "", "/dev/null", "/dev/null"), 0);
}

// A successful run replaces the earlier output whole and keeps its mode.
TEST(FaxtoolSafeOutput, ASuccessfulRunReplacesTheOutput) {
  Inputs in;
  const std::string out = in.dir.File("keep.pbm");
  qvtest::WriteBytes(out, kEarlier);
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  const auto entries = FolderEntries(in.dir.Path());
  ASSERT_EQ(qvtest::RunProgram({kFaxtool, "decode", in.apf, out}), 0);
  std::vector<qvtest::PbmImage> pages;
  std::string error;
  ASSERT_TRUE(qvtest::ReadPbmFile(out, pages, error)) << error;
  EXPECT_EQ(pages.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(in.dir.Path()), entries);
}

} // namespace
