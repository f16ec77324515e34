// The working file of Send and View: cover pages first, then the re-rendered body, with every
// working file gone on every path; and the one-at-a-time guard of the commands that make them.
#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/faxfiles/FileCommandBusy.h"
#include "app/faxfiles/PreparedFaxFile.h"
#include "platform/YieldHook.h"
#include "tests/app/AppHome.h"
#include "tests/app/SmallFax.h"
#include "tests/support/ApfPeer.h"

namespace {

using apptest::AppHome;
using apptest::MakeFax;
namespace fs = std::filesystem;

// The first row with ink left of the re-rendering's mark at column 1663; -1 for none.
int FirstInkRow(const imgtest::Pnm& image) {
  for (int y = 0; y < image.height; ++y) {
    // Stopping at 1600 keeps the mark at column 1663 out of the scan. The test below finds that
    // mark black in row 0 already, so a scan over the full width would return 0 for a marked page
    // and hide where its bar sits.
    for (int x = 0; x < 1600; ++x) {
      if (image.Black(x, y))
        return y;
    }
  }
  return -1;
}

// A folder that is missing or cannot be opened counts as 0: with the error_code overload the
// iterator then starts at its end instead of throwing.
size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder, ec))
    ++n;
  return n;
}

TEST(PrepareFaxFile, CoverFirstThenTheBodyRerenderedAndNothingLeft) {
  AppHome home;
  fs::create_directories(home.Home());
  const std::string body = home.Dir().File("body.apf");
  const std::string cover = home.Dir().File("cover.apf");
  const std::string junk = home.Dir().File("junk.apf");
  const std::string folder = home.Dir().File("folder.apf");
  MakeFax(body, 2, qv::frNormal);
  MakeFax(cover, 1, qv::frNormal);
  qvtest::WriteBytes(junk, std::vector<uint8_t>(300, 'x'));
  // A folder under an APF name does exist, so it is not passed over like the missing cover, but it
  // cannot be copied as a file.
  fs::create_directories(folder);
  const std::string missing = home.Dir().File("missing.apf");

  using qv::PrepareOutcome;
  // A named file that is missing counts as not named, as long as the other one exists. With
  // neither there is nothing to send, which is no error. A file that exists but is bad ends the
  // whole preparation, and no pages come out.
  const struct {
    const char* what;
    std::string body, cover;
    PrepareOutcome outcome;
    std::vector<int> heights; // of the pages decoded by g3topbm; 0 for the cover's own page
  } cases[] = {
      {"body and cover", body, cover, PrepareOutcome::kReady, {0, 2156, 2156}},
      {"body only", body, "", PrepareOutcome::kReady, {2156, 2156}},
      {"cover only", "", cover, PrepareOutcome::kReady, {0}},
      {"cover, body named but missing", missing, cover, PrepareOutcome::kReady, {0}},
      {"body, cover named but missing", body, missing, PrepareOutcome::kReady, {2156, 2156}},
      {"neither", "", "", PrepareOutcome::kNothing, {}},
      {"neither exists", missing, missing, PrepareOutcome::kNothing, {}},
      {"a body that is no fax", junk, cover, PrepareOutcome::kRenderFailed, {}},
      {"a cover that is no fax", body, junk, PrepareOutcome::kJoinFailed, {}},
      {"a cover that cannot be copied", body, folder, PrepareOutcome::kCopyFailed, {}},
  };
  // The cover's page as written by MakeFax is the yardstick for finding it again in the joined
  // file; at() throws if the cover holds no page.
  const auto coverPage = imgtest::ReadApfPages(cover).at(0);
  const auto bodyBefore = qvtest::ReadBytes(body);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block ends this object's life before the last check of the round, which looks
      // for working files its destructor should have removed.
      const qv::PreparedFaxFile file = qv::PrepareFaxFile(c.body, c.cover);
      EXPECT_EQ(file.Outcome(), c.outcome);
      // kNothing is neither ready nor failed: it must come without an error text, while each
      // failure must bring one.
      const bool failed =
          c.outcome != PrepareOutcome::kReady && c.outcome != PrepareOutcome::kNothing;
      EXPECT_EQ(file.ErrorText().empty(), !failed) << file.ErrorText();
      // Counted while the result is still alive, so leftovers of the rendering or joining show up
      // here as a second entry, or as a first one after a failure.
      EXPECT_EQ(EntriesIn(home.Home()), file.Ready() ? 1u : 0u) << "only the file to send";
      if (file.Ready()) {
        // parent_path() drops the trailing slash that Home() ends with, so it is put back for the
        // comparison.
        EXPECT_EQ(fs::path(file.FileName()).parent_path().string() + "/", home.Home());
        EXPECT_EQ(fs::path(file.FileName()).filename().string().substr(0, 3), "FAX");
      }
      std::vector<int> heights;
      std::vector<int> bars;
      const auto pages = imgtest::ReadApfPages(file.FileName());
      for (size_t i = 0; i < pages.size(); ++i) {
        // The cover is joined in unchanged, so its records and flags match exactly. A re-rendered
        // body page carries the mark and falls through to the decoding.
        if (pages[i].records == coverPage.records && pages[i].flags == coverPage.flags) {
          heights.push_back(0);
          continue;
        }
        imgtest::Pnm got;
        ASSERT_TRUE(imgtest::DecodePage(home.Dir(), pages[i], got));
        EXPECT_EQ(got.width, 1728);
        EXPECT_TRUE(got.Black(1663, 0)) << "re-rendered";
        bars.push_back(FirstInkRow(got));
        heights.push_back(got.height);
      }
      // The vectors are compared in order, so {0, 2156, 2156} also proves that the cover stands
      // before both body pages.
      EXPECT_EQ(heights, c.heights);
      // The body's pages in order: each bar 20 standard lines (40 fine ones) below the last.
      for (size_t i = 1; i < bars.size(); ++i)
        EXPECT_EQ(bars[i] - bars[i - 1], 40);
    }
    EXPECT_EQ(EntriesIn(home.Home()), 0u) << "every working file is gone";
  }
  // One check after all the cases is enough, since they share the same body file: none of them may
  // have written to the source.
  EXPECT_EQ(qvtest::ReadBytes(body), bodyBefore);
}

TEST(PrepareFaxFile, NoFolderForTheWorkingFileIsAFailureWithItsReason) {
  AppHome home; // the program folder is never made
  const std::string body = home.Dir().File("body.apf");
  MakeFax(body, 1, qv::frHigh);
  const qv::PreparedFaxFile file = qv::PrepareFaxFile(body, "");
  EXPECT_EQ(file.Outcome(), qv::PrepareOutcome::kNoName);
  // The text has to name the folder, so that the user learns which place could not take the file.
  EXPECT_NE(file.ErrorText().find(home.Home()), std::string::npos) << file.ErrorText();
}

TEST(PrepareFaxFile, MovedFileKeepsItsWorkingFileUntilTheLastOwnerGoes) {
  AppHome home;
  fs::create_directories(home.Home());
  const std::string cover = home.Dir().File("cover.apf");
  MakeFax(cover, 1, qv::frHigh);
  qv::PreparedFaxFile kept;
  {
    qv::PreparedFaxFile file = qv::PrepareFaxFile("", cover);
    // After the move the inner object no longer owns the file, so its destructor at the end of
    // this block must leave the file alone.
    kept = std::move(file);
  }
  ASSERT_TRUE(kept.Ready());
  // Without a body nothing is rendered, and the working file is the cover byte for byte.
  EXPECT_EQ(qvtest::ReadBytes(kept.FileName()), qvtest::ReadBytes(cover));
  // Assigning an empty object has to delete the file held so far, not just forget its name.
  kept = qv::PreparedFaxFile();
  EXPECT_EQ(EntriesIn(home.Home()), 0u);
}

// While the body is re-rendered the program runs events: a second command must not start, and
// work put off meanwhile runs after the first has ended.
TEST(FileCommandBusy, ASecondCommandDuringTheRenderingIsRefusedAndPutOffWorkRunsAfter) {
  AppHome home;
  fs::create_directories(home.Home());
  const std::string body = home.Dir().File("body.apf");
  MakeFax(body, 2, qv::frNormal);
  int yields = 0;
  int secondEntered = 0;
  int ranDuring = 0;
  int ranAfter = 0;
  bool ended = false;
  const qv::YieldHook before = qv::SetYieldHook([&] {
    // Only the first yield acts, so exactly one piece of work is queued, however often the
    // rendering yields.
    if (++yields == 1) {
      qv::FileCommandBusy second;
      secondEntered += second.Entered();
      // The flag is read when the work runs, not when it is queued, which tells a run during the
      // command from one after it. The work refers to locals of this test, so it has to run before
      // the test returns.
      qv::RunAfterFileCommand([&] { (ended ? ranAfter : ranDuring)++; });
    }
    return false;
  });
  {
    qv::FileCommandBusy first;
    ASSERT_TRUE(first.Entered());
    EXPECT_TRUE(qv::FileCommandRunning());
    EXPECT_TRUE(qv::PrepareFaxFile(body, "").Ready());
    // Events handled while the guard is still held must not let the queued work through.
    QCoreApplication::processEvents();
    // Set before the guard goes, so work run from within its destructor would count in ranAfter;
    // that is why the sum of both counters is checked below.
    ended = true;
  }
  qv::SetYieldHook(before);
  // Without a single yield the second command would never have been tried, and the checks below
  // would pass for nothing.
  EXPECT_GT(yields, 0);
  EXPECT_EQ(secondEntered, 0);
  EXPECT_FALSE(qv::FileCommandRunning()) << "the refused guard does not end the first";
  EXPECT_EQ(ranDuring + ranAfter, 0) << "not inside the ending command's handler";
  QCoreApplication::processEvents();
  EXPECT_EQ(ranDuring, 0);
  EXPECT_EQ(ranAfter, 1);
}

TEST(FileCommandBusy, WorkFindingANewCommandIsPutOffAgainAndIdleWorkRunsAtOnce) {
  int ran = 0;
  // No command is running, so the work is done within the call, before any events are handled.
  qv::RunAfterFileCommand([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  {
    qv::FileCommandBusy first;
    qv::RunAfterFileCommand([&] { ++ran; });
  }
  {
    qv::FileCommandBusy second; // started before the queued work came to run
    // The event queued when the first guard ended finds the second one active and has to put the
    // work off again, neither running nor losing it.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 2);
}

} // namespace
