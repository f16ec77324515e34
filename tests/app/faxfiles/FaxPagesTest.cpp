// Normalising fax bodies and appending APF files, checked with netpbm: bodies are coded by
// pbmtog3, results decoded by g3topbm and compared with the source cut and padded by pamcut and
// pnmpad.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/faxfiles/FaxNormalise.h"
#include "app/settings/AppPaths.h"
#include "codec/ApfFile.h"
#include "platform/QvException.h"
#include "tests/app/AppHome.h"
#include "tests/codec/PbmSupport.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/ChildProcess.h"

namespace {

using apptest::AppHome;
namespace fs = std::filesystem;

// The tables below fill this by position, so the order of the fields matters: {lines2000, true,
// false, true} is a fine page of normal width whose length is wrong.
struct BodyPage {
  std::vector<qvtest::PeerStep> make; // steps that leave the page in "page.pbm"
  bool fine = true;
  bool wide = false;
  bool cutShort = false; // the page's length runs past the end of the file
};

std::string Itu(int n) {
  return std::string(QV_ITU_DIR) + "/itu" + std::to_string(n) + ".pbm";
}

// An APF file whose pages are pbmtog3's raw code streams, flagged as the table says.
bool MakeBody(const std::string& folder, const std::vector<BodyPage>& pages,
              const std::string& out) {
  // Room for the file header comes first and is filled in at the end, once the pages stand behind
  // it.
  std::vector<uint8_t> file(qv::kApfFileHeaderSize);
  for (const BodyPage& page : pages) {
    std::vector<qvtest::PeerStep> steps = page.make;
    // Without -nofixedwidth pbmtog3 would bring every page to its standard width, and the 2048
    // pixel pages would lose their right edge.
    steps.push_back({{"pbmtog3", "-reversebits", "-nofixedwidth"}, "page.pbm", "page.g3"});
    if (!qvtest::RunPeerSteps(folder, steps))
      return false;
    const std::vector<uint8_t> g3 = qvtest::ReadBytes(folder + "/page.g3");
    qv::TApfPageHeader ph;
    // The header claims 100000 bytes more than follow for this page, while the code stream itself
    // is left whole.
    ph.ImageLength = static_cast<int32_t>(g3.size()) + (page.cutShort ? 100000 : 0);
    ph.Flags =
        static_cast<uint16_t>((page.fine ? qv::pfHighRes : 0) | (page.wide ? qv::pfWide : 0));
    const auto phBytes = qv::ApfPageHeaderToBytes(ph);
    file.insert(file.end(), phBytes.begin(), phBytes.end());
    file.insert(file.end(), g3.begin(), g3.end());
  }
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = static_cast<uint16_t>(pages.size());
  const auto bytes = qv::ApfFileHeaderToBytes(header);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  qvtest::WriteBytes(out, file);
  return true;
}

// The pixels the normalised page must have: the source cut at 1664, white to 1728 and down to
// 2156, and black at column 1663 of the first and the last row.
qvtest::PbmImage Expected(const std::string& folder, const BodyPage& page) {
  // The page is made anew because page.pbm holds whichever page was built last. When a step fails
  // the result is an empty image, which the caller notices by its width.
  std::vector<qvtest::PeerStep> steps = page.make;
  // Widened first so that a narrow page can be cut at 1664 too.
  steps.push_back({{"pnmpad", "-white", "-right", "1728"}, "page.pbm", "wide.pbm"});
  steps.push_back({{"pamcut", "-left", "0", "-width", "1664"}, "wide.pbm", "cut.pbm"});
  if (!qvtest::RunPeerSteps(folder, steps))
    return {};
  std::vector<qvtest::PbmImage> cut;
  std::string error;
  if (!qvtest::ReadPbmFile(folder + "/cut.pbm", cut, error) || cut.size() != 1)
    return {};
  // A page of 2000 rows gets 156 white ones to reach 2156; a taller page keeps its height and gets
  // none. The 64 columns on the right bring 1664 back to 1728.
  const int height = std::max(cut[0].height, qv::kNormalPageHeight);
  steps = {{{"pnmpad", "-white", "-right", "64", "-bottom", std::to_string(height - cut[0].height)},
            "cut.pbm",
            "padded.pbm"}};
  std::vector<qvtest::PbmImage> padded;
  if (!qvtest::RunPeerSteps(folder, steps) ||
      !qvtest::ReadPbmFile(folder + "/padded.pbm", padded, error)) {
    return {};
  }
  padded[0].Set(1663, 0);
  padded[0].Set(1663, padded[0].height - 1);
  return padded[0];
}

// The number of pixels that differ, or -1 when the sizes do. Zero therefore means that size and
// content both agree, and no pixel outside either image is read.
int CountDifferences(const imgtest::Pnm& got, const qvtest::PbmImage& want) {
  if (got.width != want.width || got.height != want.height)
    return -1;
  int bad = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x)
      bad += got.Black(x, y) != want.Pixel(x, y);
  }
  return bad;
}

// The error code keeps a folder that cannot be opened from throwing; it counts as having no
// entries, the same as an empty one.
size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder, ec))
    ++n;
  return n;
}

TEST(NormaliseFaxFile, PagesMatchTheSourceCutAndPaddedByNetpbm) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  // The first page is short of the normal height. The second is 1728 + 320 = 2048 pixels wide, and
  // its added black band must vanish at the cut. The third is 800 + 928 = 1728 wide with white on
  // the right.
  const std::vector<BodyPage> pages = {
      {{{{"pamcut", "-height", "2000"}, Itu(3), "page.pbm"}}},
      {{{{"pnmpad", "-black", "-right", "320"}, Itu(2), "page.pbm"}}, true, true},
      // Ink only up to pixel 800.
      {{{{"pamcut", "-width", "800", "-height", "900"}, Itu(4), "narrow.pbm"},
        {{"pnmpad", "-white", "-right", "928"}, "narrow.pbm", "page.pbm"}}},
  };
  const std::string body = home.Dir().File("body.apf");
  const std::string out = home.Dir().File("out.apf");
  ASSERT_TRUE(MakeBody(folder, pages, body));
  ASSERT_TRUE(qv::NormaliseFaxFile(body, out));
  const auto decoded = imgtest::ReadApfPages(out);
  ASSERT_EQ(decoded.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // Every page comes out fine and of normal width, whatever its source was: the second page goes
    // in with the wide flag and must lose it.
    EXPECT_EQ(decoded[i].flags & (qv::pfHighRes | qv::pfWide), qv::pfHighRes);
    imgtest::Pnm got;
    ASSERT_TRUE(imgtest::DecodePage(home.Dir(), decoded[i], got));
    const qvtest::PbmImage want = Expected(folder, pages[i]);
    ASSERT_GT(want.width, 0);
    EXPECT_EQ(CountDifferences(got, want), 0);
  }
  EXPECT_EQ(EntriesIn(home.Home()), 0u) << "the private folder is gone";
}

TEST(NormaliseFaxFile, Table) {
  // Used below as standard resolution, where each line stands for two fine ones: 1100 lines become
  // 2200, already past 2156, so no white rows are added.
  const std::vector<qvtest::PeerStep> lines1100 = {
      {{"pamcut", "-height", "1100"}, Itu(1), "page.pbm"}};
  const std::vector<qvtest::PeerStep> lines2000 = {
      {{"pamcut", "-height", "2000"}, Itu(5), "page.pbm"}};
  // The heights are those of the decoded output in page order. A refused body has an empty list,
  // since there is no output to read pages from.
  const struct {
    const char* what;
    std::vector<BodyPage> pages;
    bool ok;
    std::vector<int> heights;
  } cases[] = {
      {"1100 standard lines give 2200",
       {{lines1100, false}, {lines1100, false}, {lines1100, false}},
       true,
       {2200, 2200, 2200}},
      {"2000 fine lines give 2156", {{lines2000}}, true, {2156}},
      {"no pages", {}, false, {}},
      {"a bad page 2", {{lines2000}, {lines2000, true, false, true}, {lines2000}}, false, {}},
      {"a bad page 1", {{lines2000, true, false, true}, {lines2000}}, false, {}},
  };
  // A new home for each case, so that an output found afterwards can only come from that case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppHome home;
    const std::string body = home.Dir().File("body.apf");
    const std::string out = home.Dir().File("out.apf");
    ASSERT_TRUE(MakeBody(home.Dir().Path(), c.pages, body));
    EXPECT_EQ(qv::NormaliseFaxFile(body, out), c.ok);
    EXPECT_EQ(fs::exists(out), c.ok);
    EXPECT_EQ(EntriesIn(home.Home()), 0u);
    std::vector<int> heights;
    for (const auto& page : imgtest::ReadApfPages(out)) {
      imgtest::Pnm got;
      ASSERT_TRUE(imgtest::DecodePage(home.Dir(), page, got));
      EXPECT_EQ(got.width, 1728);
      heights.push_back(got.height);
    }
    EXPECT_EQ(heights, c.heights);
  }
  AppHome home;
  // A body that does not exist counts as success with nothing to do, unlike the file without pages
  // in the table, which is refused.
  EXPECT_TRUE(qv::NormaliseFaxFile(home.Dir().File("none.apf"), home.Dir().File("out.apf")));
  EXPECT_FALSE(fs::exists(home.Dir().File("out.apf"))) << "a missing body makes nothing";
  // A body that fails half-way leaves an existing output as it was.
  const std::string body = home.Dir().File("body.apf");
  const std::string out = home.Dir().File("out.apf");
  ASSERT_TRUE(MakeBody(home.Dir().Path(),
                       {{lines2000}, {lines2000, true, false, true}, {lines2000}}, body));
  // Three bytes are no APF file, so even a rewritten header would show in the comparison below.
  qvtest::WriteBytes(out, {1, 2, 3});
  EXPECT_FALSE(qv::NormaliseFaxFile(body, out));
  EXPECT_EQ(qvtest::ReadBytes(out), (std::vector<uint8_t>{1, 2, 3}));
  // The four are page.pbm and page.g3 from MakeBody, body.apf and out.apf. Another file made by
  // MakeBody would change this count.
  EXPECT_EQ(EntriesIn(home.Dir().Path()), 4u) << "no working file stays behind";
}

// The file's bytes as one number (FNV-1a), the header's date left out.
uint64_t DigestWithoutDate(std::vector<uint8_t> bytes) {
  // Bytes 6 to 9 are the date, which would make the digest depend on when the test runs. Anything
  // shorter than a header is hashed as it stands.
  if (bytes.size() >= qv::kApfFileHeaderSize)
    std::fill(bytes.begin() + 6, bytes.begin() + 10, 0);
  // The standard 64-bit starting value and, below, the standard prime. The product is meant to
  // wrap around, which unsigned arithmetic defines.
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes)
    h = (h ^ b) * 1099511628211ull;
  return h;
}

// The exact bytes of a varied body, as the conversion has always coded them: standard lines
// doubled past the white page, a wide page with ink beyond the cut, a page taller than the white
// one followed by short ones (nothing of it may stay behind), a blank page and a narrow one.
// Decoding ahead on another thread must not change a single byte.
TEST(NormaliseFaxFile, BytesOfAVariedBodyStayTheSame) {
  AppHome home;
  // The order matters as well as the kinds: short pages come after the tall one so that leftover
  // rows would show. The last page has 700 standard lines, doubled to 1400 and then padded.
  const std::vector<BodyPage> pages = {
      {{{{"pamcut", "-height", "1100"}, Itu(1), "page.pbm"}}, false},
      {{{{"pnmpad", "-black", "-right", "320"}, Itu(2), "page.pbm"}}, true, true},
      {{{{"pamcut", "-left", "0"}, Itu(3), "page.pbm"}}},
      {{{{"pamcut", "-height", "300"}, Itu(4), "page.pbm"}}},
      {{{{"pbmmake", "-white", "1728", "40"}, "", "page.pbm"}}},
      {{{{"pamcut", "-width", "800", "-height", "900"}, Itu(6), "narrow.pbm"},
        {{"pnmpad", "-white", "-right", "928"}, "narrow.pbm", "page.pbm"}}},
      {{{{"pamcut", "-height", "700"}, Itu(7), "page.pbm"}}, false},
  };
  const std::string body = home.Dir().File("body.apf");
  const std::string out = home.Dir().File("out.apf");
  ASSERT_TRUE(MakeBody(home.Dir().Path(), pages, body));
  ASSERT_TRUE(qv::NormaliseFaxFile(body, out));
  const auto bytes = qvtest::ReadBytes(out);
  EXPECT_EQ(imgtest::ReadApfPages(out).size(), pages.size());
  // Size and digest pin the coding itself. A coder that chose other codes for the same pixels
  // would pass the netpbm comparison above and fail here.
  EXPECT_EQ(bytes.size(), 287589u);
  EXPECT_EQ(DigestWithoutDate(bytes), 5221790468984195513ull);
}

// The low byte of each page's flags in file order: 1 is fine, 2 is wide, 3 is both and 0 is a
// standard page of normal width.
std::vector<uint8_t> PageFlags(const std::string& name) {
  std::vector<uint8_t> flags;
  for (const auto& page : imgtest::ReadApfPages(name))
    flags.push_back(static_cast<uint8_t>(page.flags));
  return flags;
}

TEST(AppendFaxFile, TwoPagesAppendedToThreeKeepTheirData) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  const std::vector<qvtest::PeerStep> small = {{{"pamcut", "-height", "300"}, Itu(6), "page.pbm"}};
  const std::string dest = home.Dir().File("cover.apf");
  const std::string src = home.Dir().File("body.apf");
  ASSERT_TRUE(MakeBody(folder, {{small}, {small, false}, {small}}, dest));
  ASSERT_TRUE(MakeBody(folder, {{small, false}, {small, true, true}}, src));
  // A station id and date in the cover that must survive.
  auto bytes = qvtest::ReadBytes(dest);
  // Byte 6 is the low byte of the date, byte 10 the length of the station id and byte 11 its first
  // character. The length of 3 takes in two zero bytes, so the expected string below needs an
  // explicit length too.
  bytes[6] = 0x21;
  bytes[10] = 3;
  bytes[11] = 'Q';
  qvtest::WriteBytes(dest, bytes);
  const auto srcBefore = qvtest::ReadBytes(src);
  qv::AppendFaxFile(dest, src);
  qv::TApfFileHeader header;
  ASSERT_EQ(qv::ReadApfHeader(dest, header), 0);
  EXPECT_EQ(header.PageCount, 5);
  EXPECT_EQ(header.FileDate & 0xFF, 0x21u);
  EXPECT_EQ(qv::ApfStationIdText(header), std::string("Q\0\0", 3));
  // Three flags from the cover, then the two from the body, in their own order.
  EXPECT_EQ(PageFlags(dest), (std::vector<uint8_t>{1, 0, 1, 0, 3}));
  EXPECT_EQ(qvtest::ReadBytes(src), srcBefore);
  // Src without its 64 byte header must be exactly the tail of the joined file.
  const auto after = qvtest::ReadBytes(dest);
  EXPECT_TRUE(
      std::equal(srcBefore.begin() + 64, srcBefore.end(), after.end() - (srcBefore.size() - 64)))
      << "the pages travel byte for byte";
}

TEST(AppendFaxFile, RefusesWhatItCannotJoinAndLeavesDestAsItWas) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  const std::vector<qvtest::PeerStep> small = {{{"pamcut", "-height", "100"}, Itu(7), "page.pbm"}};
  const std::string dest = home.Dir().File("cover.apf");
  const std::string good = home.Dir().File("good.apf");
  const std::string cut = home.Dir().File("cut.apf");
  ASSERT_TRUE(MakeBody(folder, {{small}}, dest));
  ASSERT_TRUE(MakeBody(folder, {{small}}, good));
  ASSERT_TRUE(MakeBody(folder, {{small}, {small, true, false, true}}, cut));
  const std::string notApf = home.Dir().File("text.apf");
  qvtest::WriteBytes(notApf, std::vector<uint8_t>(200, 'x'));
  const auto before = qvtest::ReadBytes(dest);
  // 2 and 5 are the Pascal run-time codes for a file not found and access denied. The name with
  // "/./" shows that comparing the two names as text would not be enough to recognise the same
  // file.
  const struct {
    const char* what;
    std::string src;
    int code; // EInOutError code, or 0 for EFaxError -8001
  } cases[] = {
      {"a missing file", home.Dir().File("missing.apf"), 2},
      {"the same file", dest, 5},
      {"the same file by another name", folder + "/./cover.apf", 5},
      {"a page longer than the file", cut, 0},
      {"no APF file", notApf, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      qv::AppendFaxFile(dest, c.src);
      ADD_FAILURE() << "no exception";
    } catch (const qv::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
    } catch (const qv::EFaxError& e) {
      EXPECT_EQ(c.code, 0);
      EXPECT_EQ(e.ErrorCode(), qv::errNotApfFile);
    }
    // Checked after every case, so each one starts from the same Dest.
    EXPECT_EQ(qvtest::ReadBytes(dest), before);
  }
  // A damaged Dest is refused too, and junk behind Src's last page is not copied.
  auto withJunk = qvtest::ReadBytes(good);
  withJunk.insert(withJunk.end(), 50, 0xAB);
  qvtest::WriteBytes(good, withJunk);
  qv::AppendFaxFile(dest, good);
  // Dest grows by Src without its 64 byte header and the 50 bytes of junk.
  EXPECT_EQ(qvtest::ReadBytes(dest).size(), before.size() + withJunk.size() - 64 - 50);
  // The file that was refused as Src above now takes the place of Dest.
  EXPECT_THROW(qv::AppendFaxFile(cut, good), qv::EFaxError);
}

TEST(CombineFaxFiles, CopiesTheFirstAndAppendsTheOthersThatExist) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  const std::vector<qvtest::PeerStep> small = {{{"pamcut", "-height", "200"}, Itu(8), "page.pbm"}};
  const std::string a = home.Dir().File("a.apf"), b = home.Dir().File("b.apf");
  ASSERT_TRUE(MakeBody(folder, {{small}, {small, false}}, a));
  ASSERT_TRUE(MakeBody(folder, {{small, true, true}}, b));
  const std::string dest = home.Dir().File("dest.apf");
  // The missing file in the middle is passed over and does not make the call fail; the flags show
  // the pages of a.apf and then that of b.apf.
  EXPECT_TRUE(qv::CombineFaxFiles({a, home.Dir().File("gone.apf"), b}, dest));
  EXPECT_EQ(PageFlags(dest), (std::vector<uint8_t>{1, 0, 3}));
  EXPECT_FALSE(qv::CombineFaxFiles({}, dest));
  qvtest::WriteBytes(home.Dir().File("text.apf"), std::vector<uint8_t>(100, 'x'));
  // Here the first file is good and the second is not. Dest must then be gone altogether, whereas
  // a failed AppendFaxFile keeps its Dest as it was.
  EXPECT_FALSE(qv::CombineFaxFiles({a, home.Dir().File("text.apf")}, dest));
  EXPECT_FALSE(fs::exists(dest)) << "a failed combine leaves no file";
}

TEST(Faxtool, NormalisesAndAppends) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  const std::vector<qvtest::PeerStep> small = {{{"pamcut", "-height", "200"}, Itu(2), "page.pbm"}};
  const std::string body = home.Dir().File("body.apf");
  const std::string cover = home.Dir().File("cover.apf");
  ASSERT_TRUE(MakeBody(folder, {{small, false}, {small}}, body));
  ASSERT_TRUE(MakeBody(folder, {{small}}, cover));
  const std::string tool = std::string(QV_TOOLS_DIR) + "/faxtool";
  const std::string out = home.Dir().File("normal.apf");
  ASSERT_EQ(qvtest::RunProgram({tool, "normalise", body, out}, "", "/dev/null", "/dev/null"), 0);
  ASSERT_EQ(qvtest::RunProgram({tool, "append", cover, out}, "", "/dev/null", "/dev/null"), 0);
  // The cover's own page keeps flag 1. The two normalised pages both carry 5, the fine bit and one
  // more, although one of them started as a standard page.
  EXPECT_EQ(PageFlags(cover), (std::vector<uint8_t>{1, 5, 5}));
  // Joining a file to itself is refused with exit status 1, and the cover keeps its three pages.
  EXPECT_EQ(qvtest::RunProgram({tool, "append", cover, cover}, "", "/dev/null", "/dev/null"), 1);
  EXPECT_EQ(PageFlags(cover), (std::vector<uint8_t>{1, 5, 5}));
  // A disk that fills up half-way through the pages: the cover is cut back to what it was.
  const auto before = qvtest::ReadBytes(cover);
  // A limit on file size stands in for the full disk: 3000 bytes of the new pages fit before
  // writing fails. Passing the limit also raises SIGXFSZ, which kills a program by default, and a
  // killed one could not cut the cover back.
  const std::string limit = "--fsize=" + std::to_string(before.size() + 3000);
  EXPECT_EQ(qvtest::RunProgram({"prlimit", limit, tool, "append", cover, out}, "", "/dev/null",
                               "/dev/null"),
            1);
  EXPECT_EQ(qvtest::ReadBytes(cover), before);
}

// Two programs appending to one file at once both keep their pages: each append waits for the
// one holding the file, and reads the header that one wrote.
TEST(Faxtool, AppendsOfTwoProgramsToOneFileTakeTurns) {
  AppHome home;
  const std::string folder = home.Dir().Path();
  const std::vector<qvtest::PeerStep> small = {{{"pamcut", "-height", "200"}, Itu(2), "page.pbm"}};
  const std::string body = home.Dir().File("body.apf");
  const std::string cover = home.Dir().File("cover.apf");
  ASSERT_TRUE(MakeBody(folder, {{small, false}, {small}}, body));
  ASSERT_TRUE(MakeBody(folder, {{small}}, cover));
  const std::string tool = std::string(QV_TOOLS_DIR) + "/faxtool";

  // An append waits while another holds the file.
  const auto before = qvtest::ReadBytes(cover);
  // The lock belongs to this open file, so it holds off the tool's own open. O_CLOEXEC keeps the
  // descriptor out of the child, which would otherwise hold the lock on after the close here and
  // wait for itself.
  const int holder = ::open(cover.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  qvtest::ChildProcess waiting({tool, "append", cover, body});
  ASSERT_TRUE(waiting.Started());
  // Time for the child to start and reach the lock. A child slower than this has not written
  // either, so a busy machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(qvtest::ReadBytes(cover), before);
  ::close(holder);
  // Closing the descriptor released the lock. Waiting for the child here also makes sure that the
  // next part starts from exactly three pages.
  EXPECT_EQ(waiting.Wait(), 0);
  EXPECT_EQ(PageFlags(cover), (std::vector<uint8_t>{1, 0, 1}));

  // Several at once: every page arrives, and the file's layout is whole.
  constexpr int kPrograms = 6;
  std::vector<std::unique_ptr<qvtest::ChildProcess>> appends;
  for (int i = 0; i < kPrograms; ++i)
    appends.push_back(std::make_unique<qvtest::ChildProcess>(
        std::vector<std::string>{tool, "append", cover, body}));
  for (auto& a : appends)
    EXPECT_EQ(a->Wait(), 0);
  // Every program adds the same pair, 0 then 1, so the order in which they get their turn does not
  // matter, but mixed pages would break the pattern. The total is 3 + 6 * 2 = 15.
  std::vector<uint8_t> want = {1, 0, 1};
  for (int i = 0; i < kPrograms; ++i) {
    want.push_back(0);
    want.push_back(1);
  }
  EXPECT_EQ(PageFlags(cover), want);
  qv::TApfFileHeader header;
  ASSERT_EQ(qv::ReadApfHeader(cover, header), 0);
  // Two programs that started from the same old header would leave a count below 15.
  EXPECT_EQ(header.PageCount, want.size());
}

} // namespace
