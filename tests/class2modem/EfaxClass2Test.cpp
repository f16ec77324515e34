// The Class 2 simulator proven against an independent host program that works with real Class 2
// and 2.0 modems: Debian's efax sends and receives through the class2modem program's
// pseudo-terminal in both classes, the pages compared pixel by pixel at the far machine and at
// efax. efax times each page it sends by the modem's answer after the data, so the simulator
// must take the page's line time as a modem does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SoftModemProcess.h"

namespace qv::class2modem {
namespace {

using softmodem::ProgramResult;
using softmodem::RunProgram;
using softmodem::SoftModemProcess;

const std::string kClass2Modem = std::string(QV_TOOLS_DIR) + "/class2modem";

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The raster of a raw PBM file (P4 W H, one whitespace, rows) with its size.
struct Raster {
  int width = 0, height = 0;
  std::string bits;
};

Raster ReadPbm(const std::string& path) {
  Raster r;
  std::istringstream in(ReadAll(path));
  std::string magic;
  in >> magic >> r.width >> r.height;
  if (magic != "P4" || !in.get())
    return {};
  r.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

struct ClassCase {
  const char* name;
  const char* efaxClass; // efax's -o option
};

void PrintTo(const ClassCase& c, std::ostream* os) {
  *os << c.name;
}

class EfaxOnClass2 : public ::testing::TestWithParam<ClassCase> {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/efax2_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    const std::string cmd =
        "printf 'Class 2 page\\nThe quick brown fox 0123456789\\n' | pbmtext -builtin fixed | "
        "pnmenlarge 3 | pnmpad -white -width=1728 -height=260 -halign=0.3 -valign=0.4 > '" +
        dir_ + "/page.pbm' && efix -o tiffg3 '" + dir_ + "/page.pbm' > '" + dir_ + "/page.tif'";
    ASSERT_EQ(RunProgram({"sh", "-c", cmd}, dir_ + "/make.log", 30), 0) << Log("make.log");
    page_ = ReadPbm(dir_ + "/page.pbm");
    ASSERT_GT(page_.height, 0);
  }
  void TearDown() override {
    if (!HasFailure())
      RunProgram({"rm", "-rf", dir_}, "", 30);
  }
  std::string Log(const std::string& name) const {
    return name + ":\n" + ReadAll(dir_ + "/" + name);
  }

  void RunCall(std::vector<std::string> modemArgs, const std::vector<std::string>& efaxArgs) {
    const std::string link = dir_ + "/modem";
    modemArgs.insert(modemArgs.end(), {"--link", link, "--timeout", "90"});
    ASSERT_FALSE(modem_.Start(kClass2Modem, modemArgs, dir_ + "/class2modem.log").empty())
        << Log("class2modem.log");
    std::vector<std::string> efax{"efax", "-d",   link, std::string("-o") + GetParam().efaxClass,
                                  "-v",   "ewinc"};
    efax.insert(efax.end(), efaxArgs.begin(), efaxArgs.end());
    efaxExit_ = RunProgram(efax, dir_ + "/efax.log", 90);
    result_ = modem_.Finish(30);
    ASSERT_TRUE(result_.haveResult) << result_.output << Log("class2modem.log");
  }
  // A TIFF page as PBM.
  Raster TiffPage(const std::string& tif) {
    const std::string out = tif + ".pbm";
    if (RunProgram({"sh", "-c", "tifftopnm '" + tif + "' > '" + out + "'"}, dir_ + "/conv.log",
                   30) != 0)
      return {};
    return ReadPbm(out);
  }

  std::string dir_;
  Raster page_;
  SoftModemProcess modem_;
  int efaxExit_ = -1;
  ProgramResult result_;
};

TEST_P(EfaxOnClass2, EfaxSendsThePagePixelForPixel) {
  const std::string far = dir_ + "/far.tif";
  RunCall({"--receive", far}, {"-h", "", "-l", "+1 555 0100", "-t", "5551234", dir_ + "/page.tif"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesRx, 1);
  EXPECT_EQ(result_.badRows, 0) << result_.output;
  // efax puts its (here empty, so white) header band of 20 rows above the page.
  const Raster got = TiffPage(far);
  ASSERT_EQ(got.width, page_.width);
  ASSERT_EQ(got.height, page_.height + 20);
  const size_t band = static_cast<size_t>(20 * (got.width / 8));
  EXPECT_EQ(got.bits.substr(0, band), std::string(band, '\0'));
  EXPECT_TRUE(got.bits.substr(band) == page_.bits) << "the far machine's page differs";
}

TEST_P(EfaxOnClass2, EfaxReceivesThePagePixelForPixel) {
  RunCall({"--send", dir_ + "/page.tif"}, {"-r", dir_ + "/rx"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesTx, 1);
  const Raster got = TiffPage(dir_ + "/rx.001");
  ASSERT_EQ(got.width, page_.width) << Log("efax.log");
  ASSERT_EQ(got.height, page_.height);
  EXPECT_TRUE(got.bits == page_.bits) << "efax's page differs";
}

INSTANTIATE_TEST_SUITE_P(Classes, EfaxOnClass2,
                         ::testing::Values(ClassCase{"Class2", "2"}, ClassCase{"Class20", "0"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace qv::class2modem
