// Turning pages against netpbm's pnmflip, relative turns, whole-fax loading on a turned file,
// and a turn that fails part of the way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorCodes.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/ViewerRotation.h"

namespace {

using namespace viewtest;
using qv::FaxViewWnd;

// The page as pnmflip turns it.
PbmImage Flipped(const qvtest::TempDir& dir, const PbmImage& page, const char* how) {
  const std::string in = dir.File("in.pbm");
  const std::string out = dir.File("out.pbm");
  EXPECT_TRUE(qvtest::WritePbmFile(in, {page}));
  EXPECT_EQ(qvtest::RunProgram({"pnmflip", how, in}, "", out, "/dev/null"), 0);
  return ReadPbmImage(out);
}

std::unique_ptr<qv::MonoBitmap> PageBitmap(FaxViewWnd& view, int page) {
  int32_t size[2] = {0, 0};
  return std::unique_ptr<qv::MonoBitmap>(reinterpret_cast<qv::MonoBitmap*>(
      view.SendMessage(qv::FVM_GETBITMAP, page, reinterpret_cast<intptr_t>(size))));
}

class ViewerRotation : public testing::Test {
 protected:
  void TearDown() override { qv::TurnFaultForTesting = nullptr; }
  qvtest::TempDir dir;
  FaxViewWnd view;
  Notes notes;
};

TEST_F(ViewerRotation, TurnsAsPnmflipDoes) {
  // Ink in the last column: the decoder trims pages to their inked width.
  const PbmImage page = PatternPage(1728, 300);
  ShowWindow(view, 400, 300);
  notes.Attach(view);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "p.apf", {{page}})), 0);
  struct Step {
    int rotation;
    const char* flip; // nullptr: unturned
  };
  // 1 then 3 is a half turn on, 3 then 2 three quarters, 2 then 0 a half.
  const Step steps[] = {{1, "-cw"}, {3, "-ccw"}, {2, "-r180"}, {0, nullptr}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.rotation);
    notes.got.clear();
    ASSERT_EQ(view.SendMessage(qv::FVM_SETROTATION, s.rotation), 0);
    EXPECT_EQ(notes.Count(qv::FVM_PAGECHANGE), 1);
    EXPECT_EQ(view.Viewer()->Rotation(), s.rotation);
    const auto bitmap = PageBitmap(view, 1);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(BitmapDifference(*bitmap, s.flip ? Flipped(dir, page, s.flip) : page), "");
    EXPECT_EQ(view.Viewer()->ScaledWidth(), bitmap->Width());
  }
  notes.got.clear();
  EXPECT_EQ(view.SendMessage(qv::FVM_SETROTATION, 0), 0);
  EXPECT_EQ(notes.Count(qv::FVM_PAGECHANGE), 0);
  EXPECT_EQ(view.SendMessage(qv::FVM_SETROTATION, 4), qv::errBadArgument);
  EXPECT_EQ(view.Viewer()->Rotation(), 0);
}

TEST_F(ViewerRotation, TurnsRowsOfEveryWidth) {
  // Widths and heights that end inside a byte and inside an 8-row block.
  for (int w : {1, 7, 9, 16, 23}) {
    for (int h : {1, 5, 8, 13}) {
      PbmImage img = PbmImage::Blank(w, h);
      qv::MonoBitmap b(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if ((x * 7 + y * 3) % 5 == 0 || x == w - 1) {
            img.Set(x, y);
            b.SetBlack(x, y, true);
          }
      for (auto [turns, how] : {std::pair{1, "-cw"}, {2, "-r180"}, {3, "-ccw"}})
        EXPECT_EQ(BitmapDifference(qv::TurnMono(b, turns), Flipped(dir, img, how)), "")
            << w << "x" << h << " " << how;
    }
  }
}

TEST_F(ViewerRotation, WholeFaxPagesComeTurnedAndAFailedTurnChangesNoPage) {
  const PbmImage one = PatternPage(1728, 200, 1);
  const PbmImage two = PatternPage(1728, 260, 2);
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "two.apf", {{one}, {two}})), 0);
  ASSERT_EQ(view.SendMessage(qv::FVM_SETROTATION, 1), 0);
  ASSERT_EQ(view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 1), 0);
  EXPECT_EQ(BitmapDifference(*PageBitmap(view, 2), Flipped(dir, two, "-cw")), "");
  // Page 2's turn fails: page 1 keeps its quarter turn, the rotation stays 1.
  qv::TurnFaultForTesting = [](int32_t page) { return page == 2; };
  EXPECT_EQ(view.SendMessage(qv::FVM_SETROTATION, 3), qv::errOutOfMemory);
  EXPECT_EQ(view.Viewer()->Rotation(), 1);
  EXPECT_EQ(BitmapDifference(*PageBitmap(view, 1), Flipped(dir, one, "-cw")), "");
  EXPECT_EQ(BitmapDifference(*PageBitmap(view, 2), Flipped(dir, two, "-cw")), "");
  qv::TurnFaultForTesting = nullptr;
  // A page decoded later, while the file is turned, comes turned too.
  ASSERT_EQ(view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 0), 0);
  ASSERT_EQ(view.SendMessage(qv::FVM_GOTOPAGE, 2), 0);
  EXPECT_EQ(BitmapDifference(*PageBitmap(view, 2), Flipped(dir, two, "-cw")), "");
  EXPECT_EQ(view.Viewer()->ScaledWidth(), 260);
  // A turn that fails while a page is laid out unloads the file and says why.
  notes.Attach(view);
  qv::TurnFaultForTesting = [](int32_t) { return true; };
  EXPECT_EQ(view.SendMessage(qv::FVM_GOTOPAGE, 1), 0);
  EXPECT_EQ(notes.got.back(), std::make_pair(qv::FVM_ERROR, intptr_t{qv::errOutOfMemory}));
  EXPECT_EQ(view.SendMessage(qv::FVM_GETNUMPAGES), 0);
}

} // namespace
