// Marking with the mouse, auto-scroll, select, copy to the clipboard and dropped files.
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ErrorCodes.h"
#include "tests/viewer/ViewerTestSupport.h"

namespace {

using namespace viewtest;
using qv::FaxViewWnd;
using qv::ViewerRect;

// The two colours are not complements: inverting 0x000080 gives 0xFFFF7F, not 0xFFFFC0. A mark
// drawn by inverting pixel values instead of exchanging ink and paper therefore fails the pixel
// comparisons.
constexpr uint32_t kInk = 0x000080;
constexpr uint32_t kPaper = 0xFFFFC0;

// Tests send synthetic mouse, key and window messages to one real view and read the outcome from
// its viewer, its pixels or the clipboard. Mouse positions are client coordinates while MarkRect()
// is in pixels of the scaled page, so an expected mark is the mouse position plus the scroll
// position.
class ViewerMarking : public testing::Test {
 protected:
  void SetUp() override {
    view.SendMessage(qv::FVM_SETFG, 0, kInk);
    view.SendMessage(qv::FVM_SETBG, 0, kPaper);
    notes.Attach(view);
  }
  const qv::TViewer& V() const { return *view.Viewer(); }
  void Show(const PbmImage& image, int width = 400, int height = 300) {
    ShowWindow(view, width, height);
    ASSERT_EQ(SetFile(view, WriteFax(dir, "page.apf", {{image}})), 0);
  }
  QImage Clipboard() const { return QGuiApplication::clipboard()->image(); }

  // Declared before the view, so it is destroyed after the view that loaded files from it.
  qvtest::TempDir dir;
  FaxViewWnd view;
  Notes notes;
};

TEST_F(ViewerMarking, DragsMarkInOrderAndStayOnThePage) {
  struct Case {
    const char* name;
    QPoint from, to;
    bool marked;
    ViewerRect rect;
    // Tells the direction of the drag, which the ordered rectangle no longer shows: 1 for down and
    // right, 3 for up and left, 4 for up and right.
    int corner;
  };
  // Both edges belong to the mark, so a page 320 pixels wide ends at 319 and a drag to x 390 is
  // cut to that. The click's rectangle and corner are not compared, since it leaves no mark.
  const Case cases[] = {
      {"down and right", {10, 20}, {60, 70}, true, {10, 20, 60, 70}, 1},
      {"up and left", {100, 100}, {40, 30}, true, {40, 30, 100, 100}, 3},
      {"up and right", {100, 100}, {140, 30}, true, {100, 30, 140, 100}, 4},
      {"past the right edge", {300, 10}, {390, 50}, true, {300, 10, 319, 50}, 1},
      {"a click", {50, 50}, {50, 50}, false, {50, 50, 50, 50}, 1},
  };
  // The pattern is drawn on a 1728-pixel line, but decoding trims the page to its inked width of
  // 320. It then fits the 400 x 300 window, so client and page coordinates are the same here.
  Show(PatternPage(320, 200));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drag(view, {5, 5}, {15, 15}); // a mark before, which the new press removes
    Drag(view, c.from, c.to);
    EXPECT_EQ(V().Marked(), c.marked);
    EXPECT_FALSE(V().Capturing());
    if (c.marked) {
      EXPECT_EQ(V().MarkRect(), c.rect);
      EXPECT_EQ(V().MarkCorner(), c.corner);
    }
  }
  // A new page layout drops the mark; keys do nothing while the button is held.
  Drag(view, {10, 10}, {20, 20});
  ASSERT_TRUE(V().Marked());
  Mouse(view, QEvent::MouseButtonPress, 30, 30);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(V().VScrollPos(), 0);
  Mouse(view, QEvent::MouseButtonRelease, 30, 30);
  ASSERT_EQ(view.SendMessage(qv::FVM_GOTOPAGE, 1), 0);
  EXPECT_FALSE(V().Marked());
}

TEST_F(ViewerMarking, TheSwapLiesExactlyUnderTheMarkScrolledAndScaled) {
  const PbmImage page = PatternPage(1728, 600);
  // At half scale the page is 864 x 300, larger than the 400 x 200 window both ways, which leaves
  // room for the scroll positions 100 and 20.
  Show(page, 400, 200);
  ASSERT_EQ(SetScale(view, 1, 2, 1, 2), 0);
  QApplication::processEvents();
  view.horizontalScrollBar()->setValue(100);
  view.verticalScrollBar()->setValue(20);
  ASSERT_EQ(V().HScrollPos(), 100);
  ASSERT_EQ(V().VScrollPos(), 20);
  Drag(view, {30, 40}, {130, 90});
  // Client (30, 40) to (130, 90) plus the scroll position (100, 20).
  ASSERT_EQ(V().MarkRect(), (ViewerRect{130, 60, 230, 110}));
  auto want = [&](int x, int y) {
    const bool black = ReducedBlack(page, x + 100, y + 20, 2);
    const bool marked = x >= 30 && x <= 130 && y >= 40 && y <= 90;
    // Inside the mark the colours change places: a black cell shows as paper and a white one as
    // ink.
    return black != marked ? kInk : kPaper;
  };
  EXPECT_EQ(FirstDifference(Shot(view), want), "");
  // Scrolled on, the swap moves with the page.
  for (int i = 0; i < 3; ++i)
    QTest::keyClick(&view, Qt::Key_Right);
  // Each key press scrolls 8 pixels, so the position goes from 100 to 124. The mark stays at 130
  // to 230 on the page and now shows at client x 6 to 106.
  EXPECT_EQ(FirstDifference(Shot(view),
                            [&](int x, int y) {
                              const bool black = ReducedBlack(page, x + 124, y + 20, 2);
                              const bool marked = x >= 6 && x <= 106 && y >= 40 && y <= 90;
                              return black != marked ? kInk : kPaper;
                            }),
            "");
}

TEST_F(ViewerMarking, OutsideTheWindowTheViewScrollsATickAtATime) {
  Show(PatternPage(1728, 600));
  view.horizontalScrollBar()->setValue(200);
  ASSERT_EQ(V().HScrollPos(), 200);
  // With the view at 200 this fixes one edge of the mark at page x 250, which must not move while
  // the view scrolls.
  Mouse(view, QEvent::MouseButtonPress, 50, 50);
  Mouse(view, QEvent::MouseMove, -10, 50); // the first step at once
  EXPECT_EQ(V().HScrollPos(), 192);
  ASSERT_NE(V().TimerId(), 0);
  Tick(view);
  EXPECT_EQ(V().HScrollPos(), 184);
  // The mark's moving edge stays at the window's edge.
  EXPECT_EQ(V().MarkRect().Left, 184);
  EXPECT_EQ(V().MarkRect().Right, 250);
  // With the timer already running, a move does not scroll by itself; it only changes the size of
  // the next steps. At 10 pixels outside a step is 8, at 30 pixels outside it is 16.
  Mouse(view, QEvent::MouseMove, -30, 50);
  EXPECT_EQ(V().HScrollPos(), 184);
  Tick(view);
  EXPECT_EQ(V().HScrollPos(), 168);
  Tick(view);
  EXPECT_EQ(V().HScrollPos(), 152);
  // Back inside: the timer stops, the mark follows the mouse.
  Mouse(view, QEvent::MouseMove, 20, 50);
  EXPECT_EQ(V().TimerId(), 0);
  // Client x 20 plus the scroll position 152.
  EXPECT_EQ(V().MarkRect().Left, 172);
  Mouse(view, QEvent::MouseButtonRelease, 20, 50);
  EXPECT_TRUE(V().Marked());
  EXPECT_EQ(V().HScrollPos(), 152);
}

TEST_F(ViewerMarking, LosingTheFocusMidDragEndsTheMarking) {
  Show(PatternPage(1728, 600));
  view.horizontalScrollBar()->setValue(200);
  Mouse(view, QEvent::MouseButtonPress, 50, 50);
  Mouse(view, QEvent::MouseMove, -10, 50);
  ASSERT_NE(V().TimerId(), 0);
  // A window that opens mid-drag (a message box) takes the focus and the button's release.
  QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&view, &focusOut);
  // No button release is sent for this drag, so losing the focus alone has to end the capture.
  EXPECT_FALSE(V().Capturing());
  EXPECT_EQ(V().TimerId(), 0) << "no auto-scroll without a drag";
  EXPECT_TRUE(V().Marked()) << "the mark made so far stays";
  // Keys and the mouse work again.
  const int32_t pos = V().HScrollPos();
  // Keys are ignored while a drag is on, so this step of 8 also shows that the drag state is gone.
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_EQ(V().HScrollPos(), pos - 8);
  Drag(view, QPoint(10, 10), QPoint(30, 40));
  EXPECT_EQ(V().MarkRect(), (ViewerRect{pos - 8 + 10, 10, pos - 8 + 30, 40}));
}

TEST_F(ViewerMarking, SelectPutsEdgesInOrderAndClipsThemToThePage) {
  // Never given a file, so the three requests fail for want of a page, a different error from a
  // loaded page with nothing marked.
  FaxViewWnd empty;
  const ViewerRect r{1, 1, 5, 5};
  EXPECT_EQ(empty.SendMessage(qv::FVM_SELECT, 0, reinterpret_cast<intptr_t>(&r)),
            qv::errNoImageLoaded);
  EXPECT_EQ(empty.SendMessage(qv::FVM_SELECTALL), qv::errNoImageLoaded);
  EXPECT_EQ(empty.SendMessage(qv::FVM_COPY), qv::errNoImageLoaded);

  Show(PatternPage(320, 200));
  EXPECT_EQ(view.SendMessage(qv::FVM_COPY), qv::errNoImageBlockMarked);
  struct Case {
    ViewerRect in;
    intptr_t rc;
    ViewerRect out;
  };
  // Edges given in reverse are exchanged, and a rectangle partly off the page is cut to it. One
  // wholly outside is refused: column 320 is already the first one past a page whose last column
  // is 319.
  const Case cases[] = {
      {{200, 150, 100, 50}, 0, {100, 50, 200, 150}}, {{-20, -5, 400, 300}, 0, {0, 0, 319, 199}},
      {{300, 10, 70000, 20}, 0, {300, 10, 319, 20}}, {{320, 0, 400, 10}, qv::errBadArgument, {}},
      {{-50, -50, -1, -1}, qv::errBadArgument, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view.SendMessage(qv::FVM_SELECT, 0, reinterpret_cast<intptr_t>(&c.in)), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(V().MarkRect(), c.out);
    }
  }
  EXPECT_EQ(view.SendMessage(qv::FVM_SELECT, 0, 0), 0);
}

TEST_F(ViewerMarking, CopyPutsTheMarkAtItsShownSizeInBlackAndWhite) {
  const PbmImage page = PatternPage(1728, 2200);
  Show(page);
  ASSERT_EQ(SetScale(view, 50, 100, 50, 100), 0);
  ASSERT_EQ(view.SendMessage(qv::FVM_SELECTALL), 0);
  // 1728 x 2200 at 50/100 is 864 x 1100, and the mark names the last pixel, not the one after it.
  // The copied picture is therefore one larger each way than the difference of the edges.
  EXPECT_EQ(V().MarkRect(), (ViewerRect{0, 0, 863, 1099}));
  ASSERT_EQ(view.SendMessage(qv::FVM_COPY), 0);
  QImage all = Clipboard();
  EXPECT_EQ(all.width(), 864);
  EXPECT_EQ(all.height(), 1100);

  // Given in scaled pixels: 50 to 149 and 60 to 159 make 100 x 100, taken from source columns 100
  // to 299 and rows 120 to 319.
  const ViewerRect mark{50, 60, 149, 159};
  ASSERT_EQ(view.SendMessage(qv::FVM_SELECT, 0, reinterpret_cast<intptr_t>(&mark)), 0);
  ASSERT_EQ(view.SendMessage(qv::FVM_COPY), 0);
  // One known format lets the pixels be compared as 0xRRGGBB whatever format the clipboard hands
  // back.
  const QImage part = Clipboard().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(part.width(), 100);
  ASSERT_EQ(part.height(), 100);
  // The copy must show neither the window's colours nor the swap under the mark. Mismatches are
  // counted so that a wrong picture gives one failure, not up to 10,000.
  int bad = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      bad += (part.pixel(x, y) & 0xFFFFFF) !=
             (ReducedBlack(page, 50 + x, 60 + y, 2) ? 0x000000u : 0xFFFFFFu);
  EXPECT_EQ(bad, 0);

  // Ctrl+A and Ctrl+C do the same from the keyboard, at 1:1.
  ASSERT_EQ(SetScale(view, 1, 1, 1, 1), 0);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier); // nothing marked: a beep
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard().size(), QSize(1728, 2200));
}

TEST_F(ViewerMarking, DropsLoadTheFirstFaxAndIgnoreTheRest) {
  ShowWindow(view, 300, 200);
  const std::string first = WriteFax(dir, "first.apf", {{PatternPage(1728, 100)}});
  // Two pages against one, so the page count tells which fax is loaded.
  const std::string second =
      WriteFax(dir, "second.apf", {{PatternPage(1728, 100)}, {PatternPage(1728, 100)}});
  qvtest::WriteBytes(dir.File("notes.txt"), {'h', 'i', '\n'});
  EXPECT_TRUE(DropFiles(view, {first, second, dir.File("notes.txt")}));
  EXPECT_EQ(V().FileName(), first);
  // True only means that the window took the drag. The text file comes first in this list, so the
  // fax behind it is not loaded and the earlier one stays.
  EXPECT_TRUE(DropFiles(view, {dir.File("notes.txt"), second}));
  EXPECT_EQ(V().FileName(), first);
  EXPECT_EQ(view.SendMessage(qv::FVM_GETNUMPAGES), 1);
  EXPECT_TRUE(DropFiles(view, {second}));
  EXPECT_EQ(view.SendMessage(qv::FVM_GETNUMPAGES), 2);
  // A drop without a local file is not taken.
  EXPECT_FALSE(DropFiles(view, {}));
}

} // namespace
