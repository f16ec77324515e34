// The harness proven against an independent host program: Debian's efax sends and receives
// through the softmodem program's pseudo-terminal, pages compared pixel by pixel.
#include "SoftModemProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv::softmodem {
namespace {

const std::string kSoftModem = std::string(QV_TOOLS_DIR) + "/softmodem";

// A raw PBM image.
struct Pbm {
  int width = 0;
  int height = 0;
  std::string bits; // rows of (width + 7) / 8 bytes
  // Rows are padded to whole bytes: 1728 pixels take 1735 / 8 = 216 bytes, 1 pixel takes one.
  size_t RowBytes() const { return static_cast<size_t>(width + 7) / 8; }
  std::string Row(int y) const {
    return bits.substr(static_cast<size_t>(y) * RowBytes(), RowBytes());
  }
};

// Reads a binary (P4) PBM with one image. False for another format, a size that is not positive,
// or a raster of the wrong length; `img` may be partly filled by then.
bool ReadPbm(const std::string& path, Pbm* img) {
  std::ifstream f(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  // Skips whitespace and # comments, then returns the next word, or an empty string at the end of
  // the data. It leaves pos on the whitespace after the word, which matters for the raster below.
  auto token = [&]() {
    while (pos < all.size()) {
      if (all[pos] == '#') {
        while (pos < all.size() && all[pos] != '\n')
          ++pos;
      } else if (std::isspace(static_cast<unsigned char>(all[pos]))) {
        ++pos;
      } else {
        break;
      }
    }
    size_t start = pos;
    while (pos < all.size() && !std::isspace(static_cast<unsigned char>(all[pos])))
      ++pos;
    return all.substr(start, pos - start);
  };
  if (token() != "P4")
    return false;
  img->width = std::atoi(token().c_str());
  img->height = std::atoi(token().c_str());
  // Skip exactly one byte: raster bytes may have the value of a space or newline, so skipping all
  // whitespace could eat pixels.
  ++pos; // the single whitespace before the raster
  // A file that ends right after the height leaves pos one past the end, where substr would throw;
  // this check comes first for that reason.
  if (img->width <= 0 || img->height <= 0 || pos > all.size())
    return false;
  img->bits = all.substr(pos);
  // Exact match, so both a truncated raster and trailing bytes fail: a 1728 by 300 page must have
  // 216 * 300 = 64800 bytes.
  return img->bits.size() == img->RowBytes() * static_cast<size_t>(img->height);
}

class EfaxTest : public ::testing::Test {
 protected:
  // Gives each test its own directory holding the page as PBM, to compare with, and as G3 TIFF, to
  // send. A fatal failure here keeps the test body from running.
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/efax_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    link_ = dir_ + "/modem";
    // A page with text and white margins, 1728 pixels wide, at fine resolution.
    std::string cmd =
        "printf 'Quorvelle soft modem test page\\nThe quick brown fox jumps over the lazy dog "
        "0123456789\\n' | pbmtext -builtin fixed | pnmenlarge 3 | pnmpad -white -width=1728 "
        "-height=300 -halign=0.2 -valign=0.3 > '" +
        dir_ + "/page.pbm' && efix -o tiffg3 '" + dir_ + "/page.pbm' > '" + dir_ + "/page.tif'";
    ASSERT_EQ(RunProgram({"sh", "-c", cmd}, dir_ + "/make.log", 30), 0) << Log("make.log");
    ASSERT_TRUE(ReadPbm(dir_ + "/page.pbm", &page_));
  }

  void TearDown() override {
    // After a failure the directory stays, with the logs and images needed to find out why.
    if (!HasFailure()) {
      RunProgram({"rm", "-rf", dir_}, "", 30);
    }
  }

  // The named log's text under its name, for failure messages; the file is read anew on each call.
  std::string Log(const std::string& name) const {
    std::ifstream f(dir_ + "/" + name);
    std::stringstream s;
    s << name << ":\n" << f.rdbuf();
    return s.str();
  }

  // A second, different page and a two-page TIFF of both (two.tif).
  void MakeSecondPage() {
    // The height (260 against 300), text size and placement differ from the first page, so swapped
    // or repeated pages cannot pass for the right ones.
    std::string cmd =
        "printf 'Second page\\n\\n    indented  9876543210\\n' | pbmtext -builtin fixed | "
        "pnmenlarge 4 | pnmpad -white -width=1728 -height=260 -halign=0.7 "
        "-valign=0.6 > '" +
        dir_ + "/page2.pbm' && efix -o tiffg3 '" + dir_ + "/page2.pbm' > '" + dir_ +
        "/page2.tif' && tiffcp '" + dir_ + "/page.tif' '" + dir_ + "/page2.tif' '" + dir_ +
        "/two.tif'";
    ASSERT_EQ(RunProgram({"sh", "-c", cmd}, dir_ + "/make.log", 30), 0) << Log("make.log");
    ASSERT_TRUE(ReadPbm(dir_ + "/page2.pbm", &page2_));
  }

  // The pages of a multi-page TIFF, in order.
  std::vector<Pbm> TiffPages(const std::string& tif) {
    std::vector<Pbm> pages;
    // tiffsplit writes one file per page, adding aaa, aab and so on to the prefix.
    if (RunProgram({"tiffsplit", tif, dir_ + "/split."}, dir_ + "/conv.log", 30) != 0) {
      return pages;
    }
    // Looks for one page more than the tests send, so that a surplus third page shows up in the
    // count. The first missing or unreadable page ends the list.
    for (const char* part : {"aaa", "aab", "aac"}) {
      std::string one = dir_ + "/split." + part + ".tif";
      Pbm img;
      if (access(one.c_str(), F_OK) != 0 || !TiffToPbm(one, &img)) {
        break;
      }
      pages.push_back(img);
    }
    return pages;
  }

  // Converts through a shell for the redirection; the PBM lands beside the TIFF, as in
  // received.tif.pbm.
  bool TiffToPbm(const std::string& tif, Pbm* img) {
    std::string out = tif + ".pbm";
    if (RunProgram({"sh", "-c", "tifftopnm '" + tif + "' > '" + out + "'"}, dir_ + "/conv.log",
                   30) != 0) {
      return false;
    }
    return ReadPbm(out, img);
  }

  // Runs softmodem with `modemArgs` and efax with `efaxArgs` against each other.
  void RunCall(std::vector<std::string> modemArgs, std::vector<std::string> efaxArgs) {
    modemArgs.insert(modemArgs.end(), {"--link", link_, "--timeout", "90"});
    std::string pty = modem_.Start(kSoftModem, modemArgs, dir_ + "/softmodem.log");
    ASSERT_FALSE(pty.empty()) << Log("softmodem.log");
    std::vector<std::string> efax{"efax", "-d", link_, "-o1", "-v", "ewinc"};
    // The caller's arguments go last because efax's -t takes the number and the page files after
    // it.
    efax.insert(efax.end(), efaxArgs.begin(), efaxArgs.end());
    efaxExit_ = RunProgram(efax, dir_ + "/efax.log", 90);
    result_ = modem_.Finish(30);
    ASSERT_TRUE(result_.exited) << Log("softmodem.log");
    ASSERT_TRUE(result_.haveResult) << result_.output;
  }

  std::string dir_;
  std::string link_;
  Pbm page_;
  Pbm page2_;
  SoftModemProcess modem_;
  int efaxExit_ = -1;
  ProgramResult result_;
};

struct Variant {
  const char* name;
  std::vector<std::string> modemArgs;
  int bitRate;
};

// Efax's header band on each page: 20 rows, white with an empty header.
void ExpectPageAfterBand(const Pbm& got, const Pbm& page) {
  constexpr int kHeaderRows = 20;
  ASSERT_EQ(got.width, page.width);
  ASSERT_EQ(got.height, page.height + kHeaderRows);
  // A 0 bit is white in PBM.
  const std::string white(got.RowBytes(), '\0');
  for (int y = 0; y < kHeaderRows; ++y) {
    ASSERT_EQ(got.Row(y), white) << "header row " << y;
  }
  for (int y = 0; y < page.height; ++y) {
    ASSERT_EQ(got.Row(y + kHeaderRows), page.Row(y)) << "row " << y;
  }
}

// googletest finds this by argument-dependent lookup, so it must stay in Variant's namespace;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside EfaxTest's.
class EfaxSends : public EfaxTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(EfaxSends, RemoteReceivesThePagePixelForPixel) {
  std::string out = dir_ + "/received.tif";
  std::vector<std::string> args{"--receive", out};
  args.insert(args.end(), GetParam().modemArgs.begin(), GetParam().modemArgs.end());
  RunCall(args, {"-h", "", "-l", "+1 555 0100", "-t", "5551234", dir_ + "/page.tif"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.exitCode, 0) << result_.output;
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesRx, 1);
  // The rate shows that the variant took effect: with only v27 the call must run at 4800, not
  // 14400.
  EXPECT_EQ(result_.bitRate, GetParam().bitRate);
  EXPECT_EQ(result_.underruns, 0) << result_.output;
  EXPECT_EQ(result_.badRows, 0) << result_.output;

  // efax always starts a page with its header band; with an empty header it is blank.
  Pbm got;
  ASSERT_TRUE(TiffToPbm(out, &got));
  ExpectPageAfterBand(got, page_);
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Modems, EfaxSends,
                         ::testing::Values(Variant{"AllModems", {}, 14400},
                                           Variant{"V27terOnly", {"--modems", "v27"}, 4800}),
                         [](const auto& p) { return std::string(p.param.name); });

class EfaxReceives : public EfaxTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(EfaxReceives, ThePageTheRemoteSendsPixelForPixel) {
  std::vector<std::string> args{"--send", dir_ + "/page.tif"};
  args.insert(args.end(), GetParam().modemArgs.begin(), GetParam().modemArgs.end());
  RunCall(args, {"-r", dir_ + "/rx"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.exitCode, 0) << result_.output;
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesTx, 1);
  EXPECT_EQ(result_.bitRate, GetParam().bitRate);

  Pbm got;
  // efax numbers the files it receives, one for each page, from .001.
  ASSERT_TRUE(TiffToPbm(dir_ + "/rx.001", &got)) << Log("efax.log");
  ASSERT_EQ(got.width, page_.width);
  ASSERT_EQ(got.height, page_.height);
  // No header band in this direction, so the whole raster must match at once.
  EXPECT_EQ(got.bits, page_.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Modems, EfaxReceives,
    ::testing::Values(Variant{"AllModems", {}, 14400},
                      Variant{"V29OfferingEcm", {"--modems", "v29", "--ecm"}, 9600}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EfaxTest, TwoPagesFromEfaxArriveInOrder) {
  MakeSecondPage();
  std::string out = dir_ + "/received.tif";
  RunCall({"--receive", out}, {"-h", "", "-t", "5551234", dir_ + "/page.tif", dir_ + "/page2.tif"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesRx, 2);
  std::vector<Pbm> pages = TiffPages(out);
  // Fatal, because the two pages are indexed next.
  ASSERT_EQ(pages.size(), 2u);
  ExpectPageAfterBand(pages[0], page_);
  ExpectPageAfterBand(pages[1], page2_);
}

TEST_F(EfaxTest, TwoPagesToEfaxArriveInOrder) {
  MakeSecondPage();
  // The modem sends both pages from one TIFF, while efax stores them in separate files.
  RunCall({"--send", dir_ + "/two.tif"}, {"-r", dir_ + "/rx"});
  EXPECT_EQ(efaxExit_, 0) << Log("efax.log");
  EXPECT_EQ(result_.code, 0) << result_.text;
  EXPECT_EQ(result_.pagesTx, 2);
  Pbm first, second;
  ASSERT_TRUE(TiffToPbm(dir_ + "/rx.001", &first)) << Log("efax.log");
  ASSERT_TRUE(TiffToPbm(dir_ + "/rx.002", &second)) << Log("efax.log");
  EXPECT_EQ(first.height, page_.height);
  EXPECT_EQ(first.bits, page_.bits);
  EXPECT_EQ(second.height, page2_.height);
  EXPECT_EQ(second.bits, page2_.bits);
}

TEST_F(EfaxTest, BusyLineEndsTheCallWithoutAFax) {
  RunCall({"--receive", dir_ + "/never.tif", "--busy"},
          {"-h", "", "-t", "5551234", dir_ + "/page.tif"});
  EXPECT_NE(efaxExit_, 0);
  EXPECT_EQ(result_.exitCode, 1);
  // -1 and the text set a busy line apart from a fax that started and failed, where the code is
  // positive.
  EXPECT_EQ(result_.code, -1);
  EXPECT_EQ(result_.text, "busy");
  // The output file must not even be created when no call came about.
  EXPECT_EQ(access((dir_ + "/never.tif").c_str(), F_OK), -1);
}

TEST_F(EfaxTest, RemoteHangingUpMidPageFailsTheCallCleanly) {
  RunCall({"--receive", dir_ + "/partial.tif", "--hangup-after", "14"},
          {"-h", "", "-t", "5551234", dir_ + "/page.tif"});
  EXPECT_NE(efaxExit_, 0);
  EXPECT_EQ(result_.exitCode, 1);
  EXPECT_GT(result_.code, 0) << result_.text; // the far machine's own reason
  // PrintResult gives call_seconds with one decimal, so a finer tolerance would mean nothing.
  EXPECT_NEAR(result_.callSeconds, 14.0, 0.1);
  // The host always got its answers from the modem and never lost the device.
  EXPECT_EQ(Log("efax.log").find("Input/output error"), std::string::npos) << Log("efax.log");
  EXPECT_EQ(Log("efax.log").find("modem not responding"), std::string::npos) << Log("efax.log");
}

} // namespace
} // namespace qv::softmodem
