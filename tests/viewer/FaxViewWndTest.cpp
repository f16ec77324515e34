// The viewer window against pages coded by pbmtog3: what it shows, its messages and
// notifications, scrolling, and requests that arrive while a decode lets events run.
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ErrorCodes.h"
#include "platform/YieldHook.h"
#include "tests/viewer/ViewerTestSupport.h"

namespace {

using namespace viewtest;
using qv::FaxViewWnd;

// Two colours that are neither black nor white, so a shot painted in plain black and white, or
// with the two swapped, cannot pass a pixel comparison.
constexpr uint32_t kInk = 0x102030;
constexpr uint32_t kPaper = 0xF0E0D0;

// The fixture for the window tests: one window, one recorder of its notifications and one
// temporary folder, made anew for each test. Tests act through messages, keys, scroll bars and
// resizing, then compare a shot of the window with a PBM page kept in memory, pixel by pixel.
class ViewerWindow : public testing::Test {
 protected:
  // The recorder is attached before the first message goes out. Tests that count notifications
  // after a load clear notes.got first or count a kind that a good load does not send.
  void SetUp() override {
    notes.Attach(view);
    view.SendMessage(qv::FVM_SETFG, 0, kInk);
    view.SendMessage(qv::FVM_SETBG, 0, kPaper);
  }
  // Read-only access to the window's state: the tests check through V(), while changes go through
  // the window itself.
  const qv::TViewer& V() const { return *view.Viewer(); }
  // Three fine pages of 1728 x 500, each with its own mark.
  const std::string& ThreePages() {
    // Written on the first call and reused after that, so a test may call ThreePages() again later
    // and compare the result with the name of the loaded file.
    if (three.empty())
      three = WriteFax(
          dir, "three.apf",
          {{PatternPage(1728, 500, 1)}, {PatternPage(1728, 500, 2)}, {PatternPage(1728, 500, 3)}});
    return three;
  }

  // Declared before the window and therefore destroyed after it, so the folder object outlives a
  // window that still has a file loaded from it.
  qvtest::TempDir dir;
  FaxViewWnd view;
  Notes notes;
  std::string three;
};

TEST_F(ViewerWindow, ShowsThePageOneToOneWithTheBackgroundBesideAndBelow) {
  // Smaller than the 500 x 400 window in both directions, so the shot holds the whole page plus
  // background to its right and below.
  const PbmImage page = PatternPage(300, 200);
  ShowWindow(view, 500, 400);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "small.apf", {{page}})), 0);
  const QImage shot = Shot(view);
  ASSERT_EQ(shot.width(), 500);
  EXPECT_EQ(FirstDifference(shot,
                            [&](int x, int y) {
                              // The bounds come first: page.Pixel() is only asked about points
                              // inside the page, and the rest of the shot must be paper.
                              return x < page.width && y < page.height && page.Pixel(x, y) ? kInk
                                                                                           : kPaper;
                            }),
            "");
  // Nothing to scroll: no bar shows.
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}

// At 1:1 the page is wider than the window, but 864 x 400 and 432 x 200 both fit into 900 x 500.
// Nothing is scrolled, so a point in the shot is the same point on the reduced page.
TEST_F(ViewerWindow, ShrinkingKeepsEveryThinLine) {
  const PbmImage page = PatternPage(1728, 800);
  ShowWindow(view, 900, 500);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "wide.apf", {{page}})), 0);
  for (int div : {2, 4}) {
    // The arguments are multiplier and divisor across, then multiplier and divisor down. Each
    // scale counts from the page's own size: 1/4 after 1/2 gives 1728 / 4 = 432, not 216.
    ASSERT_EQ(SetScale(view, 100 / div, 100, 100 / div, 100), 0) << div;
    EXPECT_EQ(V().ScaledWidth(), 1728 / div);
    EXPECT_EQ(V().ScaledHeight(), 800 / div);
    const int w = 1728 / div;
    const int h = 800 / div;
    EXPECT_EQ(FirstDifference(Shot(view),
                              [&](int x, int y) {
                                return x < w && y < h && ReducedBlack(page, x, y, div) ? kInk
                                                                                       : kPaper;
                              }),
              "")
        << "1/" << div;
  }
}

// Different factors across and down, so that a mix-up of the two shows.
TEST_F(ViewerWindow, EnlargingRepeatsEveryPixel) {
  const PbmImage page = PatternPage(1728, 300);
  ShowWindow(view, 500, 400);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "p.apf", {{page}})), 0);
  ASSERT_EQ(SetScale(view, 2, 1, 3, 1), 0);
  // Scroll positions count enlarged pixels. Since 101 is no multiple of 2 and 31 none of 3, the
  // view starts in the middle of a repeated pixel.
  view.horizontalScrollBar()->setValue(101);
  view.verticalScrollBar()->setValue(31);
  ASSERT_EQ(V().HScrollPos(), 101);
  ASSERT_EQ(V().VScrollPos(), 31);
  EXPECT_EQ(FirstDifference(Shot(view),
                            [&](int x, int y) {
                              // Add the scroll position, then divide. Across, x = 0 gives 101 / 2
                              // = 50 and x = 1 and 2 give 51; down, y = 0 and 1 give 31 / 3 = 32 /
                              // 3 = 10 and y = 2 gives 11. Dividing first would shift the pattern.
                              return page.Pixel((x + 101) / 2, (y + 31) / 3) ? kInk : kPaper;
                            }),
            "");
}

TEST_F(ViewerWindow, ScrolledToTheFarCornerShowsThatPartOfThePage) {
  const PbmImage page = PatternPage(1728, 900);
  ShowWindow(view, 640, 480);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "big.apf", {{page}})), 0);
  // End goes to the right edge and Ctrl+Page Down to the bottom edge of the same page; Page Down
  // without Ctrl would ask for the next page.
  QTest::keyClick(&view, Qt::Key_End);
  QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
  // Measured after the load, when the scroll bars are up, because the furthest position is the
  // page size less what the viewport really shows.
  const int cw = view.viewport()->width();
  const int ch = view.viewport()->height();
  ASSERT_EQ(V().HScrollPos(), 1728 - cw);
  ASSERT_EQ(V().VScrollPos(), 900 - ch);
  EXPECT_EQ(view.horizontalScrollBar()->value(), V().HScrollPos());
  EXPECT_EQ(FirstDifference(Shot(view),
                            [&](int x, int y) {
                              return page.Pixel(x + V().HScrollPos(), y + V().VScrollPos())
                                         ? kInk
                                         : kPaper;
                            }),
            "");
  // Step by step back up: the moved pixels and the repainted strips agree.
  for (int i = 0; i < 7; ++i)
    QTest::keyClick(&view, Qt::Key_Up);
  QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
  // One arrow key moves 8 pixels, so seven make 56; Ctrl+Left moves 80. Both are taken from the
  // far corner reached above.
  EXPECT_EQ(V().VScrollPos(), 900 - ch - 56);
  EXPECT_EQ(V().HScrollPos(), 1728 - cw - 80);
  EXPECT_EQ(FirstDifference(Shot(view),
                            [&](int x, int y) {
                              return page.Pixel(x + V().HScrollPos(), y + V().VScrollPos())
                                         ? kInk
                                         : kPaper;
                            }),
            "");
}

// One message case: what it does to a window showing page 1 of ThreePages().
struct MessageCase {
  const char* name;
  // Gets the fixture, a window with page 1 of three shown, the folder for further files, and a
  // recorder that is empty at the start. A failed ASSERT leaves only this function, so the
  // remaining cases still run.
  std::function<void(ViewerWindow&, FaxViewWnd&, qvtest::TempDir&, Notes&)> run;
};

class ViewerMessages : public ViewerWindow {
 public:
  using ViewerWindow::dir;
  using ViewerWindow::notes;
  using ViewerWindow::view;
};

// Runs each case on a window and recorder of its own, so a case may unload the file or change
// modes without touching the next. The folder is shared: two cases write liar.apf with different
// page counts, which works because each writes it just before loading it.
TEST_F(ViewerMessages, Table) {
  // What a refused request must leave behind: the same file, still on page 1 and still with three
  // pages.
  auto keepsPage = [](FaxViewWnd& v, const std::string& file) {
    EXPECT_EQ(v.Viewer()->FileName(), file);
    EXPECT_EQ(v.Viewer()->CurPage(), 1);
    EXPECT_EQ(v.Viewer()->PageCount(), 3);
  };
  const std::string file = ThreePages();
  const std::vector<MessageCase> cases = {
      {"a folder is refused and the page stays",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         EXPECT_EQ(SetFile(v, d.Path()), qv::errFileNotFound);
         keepsPage(v, file);
       }},
      {"a FIFO is refused without blocking",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a
         // plain blocking open would hang the test instead of failing it.
         ASSERT_EQ(mkfifo(d.File("fifo.apf").c_str(), 0600), 0);
         EXPECT_EQ(SetFile(v, d.File("fifo.apf")), qv::errFileNotFound);
         keepsPage(v, file);
       }},
      {"a text file is no APF file",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         // The file exists and can be read, so this must give the error for wrong content and not
         // the one for a file that is not found.
         qvtest::WriteBytes(d.File("text.apf"), {'h', 'e', 'l', 'l', 'o', '\n'});
         EXPECT_EQ(SetFile(v, d.File("text.apf")), qv::errNotApfFile);
         keepsPage(v, file);
       }},
      {"a missing file is not found",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         EXPECT_EQ(SetFile(v, d.File("missing.apf")), qv::errFileNotFound);
         keepsPage(v, file);
       }},
      {"page 0 and a page beyond the last are bad arguments",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         // Page numbers run from 1 to the page count, here 3, so 0 and 4 are the nearest values
         // outside. A refusal sends no page change.
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 0), qv::errBadArgument);
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 4), qv::errBadArgument);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 0);
         keepsPage(v, file);
       }},
      {"going to the shown page lays it out again",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         // Asking for the page already shown is not skipped: it goes through the layout and
         // reports a page change like any other page.
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 1), 0);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 1);
       }},
      {"a page request from the page change is ignored",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         // Starts at a value no answer here has, so that the 0 expected below proves the inner
         // request was really made.
         intptr_t inner = 99;
         n.also = [&](uint32_t msg, uintptr_t, intptr_t) {
           if (msg == qv::FVM_PAGECHANGE)
             inner = v.SendMessage(qv::FVM_GOTOPAGE, 3);
         };
         // The inner request for page 3 is answered 0, as if accepted, but dropped: the window
         // stays on page 2 and reports one change. A listener can therefore not send the window
         // into a loop of page changes.
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 2), 0);
         EXPECT_EQ(inner, 0);
         EXPECT_EQ(v.Viewer()->CurPage(), 2);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 1);
       }},
      {"equal factors are 1:1 and lay nothing out",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         // 2/2 and 3/3 are stored as 1/1. As that is the scale the window already has, there is no
         // layout and no notification.
         EXPECT_EQ(SetScale(v, 2, 2, 3, 3), 0);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 0);
         const qv::TViewerScaling s = v.Viewer()->Scaling();
         // Factors are above 0, so a sum of 4 is only possible when each of the four is 1.
         EXPECT_EQ(s.HorizMult + s.HorizDiv + s.VertMult + s.VertDiv, 4);
       }},
      {"a factor of 0 or below, or a size beyond int32_t, is refused",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         EXPECT_EQ(SetScale(v, 0, 1, 1, 1), qv::errBadArgument);
         EXPECT_EQ(SetScale(v, 1, 1, 1, -3), qv::errBadArgument);
         // 1728 x 2,000,000,000 is far above the int32_t limit of 2,147,483,647. In the next line
         // the height is too big even after the division: 500 x 2,000,000,000 / 3 is about 333
         // thousand million.
         EXPECT_EQ(SetScale(v, 2000000000, 1, 1, 1), qv::errBadArgument);
         EXPECT_EQ(SetScale(v, 1, 1, 2000000000, 3), qv::errBadArgument);
         // A refused scale changes nothing: the width is still that of 1:1.
         EXPECT_EQ(v.Viewer()->ScaledWidth(), 1728);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 0);
         // A big factor that still fits is fine and paints (Qt enlarges).
         EXPECT_EQ(SetScale(v, 1000000, 1, 1000, 1), 0);
         // 1728 x 1,000,000 = 1,728,000,000 stays under the int32_t limit, and the height is 500 x
         // 1000 = 500,000.
         EXPECT_EQ(v.Viewer()->ScaledWidth(), 1728000000);
         Shot(v);
       }},
      {"a batch lays out once at its end, and an end without a start lays out too",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         v.SendMessage(qv::FVM_STARTUPDATE);
         // Inside a batch a scale is checked and kept, but the layout and its notification wait
         // for the end of the batch.
         EXPECT_EQ(SetScale(v, 1, 2, 1, 2), 0);
         EXPECT_EQ(SetScale(v, 1, 3, 1, 3), 0);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 0);
         v.SendMessage(qv::FVM_ENDUPDATE);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 1);
         // The last scale of the batch counts, on its own: 1728 / 3 = 576, not 1728 / 6 = 288.
         EXPECT_EQ(v.Viewer()->ScaledWidth(), 576);
         v.SendMessage(qv::FVM_ENDUPDATE);
         EXPECT_EQ(n.Count(qv::FVM_PAGECHANGE), 2);
       }},
      {"a header that claims too many pages unloads at the missing page",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes& n) {
         // The last argument is the page count put in the header: it says 4, while the file holds
         // one page.
         const std::string liar = WriteFax(d, "liar.apf", {{PatternPage(1728, 100)}}, 4);
         ASSERT_EQ(SetFile(v, liar), 0);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETNUMPAGES), 4);
         // Page 3 passes the range check, because that check uses the 4 of the header. The answer
         // is therefore 0, and the failure to find the page arrives as a notification.
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 3), 0);
         ASSERT_EQ(n.Count(qv::FVM_ERROR), 1);
         // The error is the last notification, so no page change follows for the page that could
         // not be shown.
         EXPECT_EQ(n.got.back(), std::make_pair(qv::FVM_ERROR, intptr_t{qv::errNotApfFile}));
         EXPECT_EQ(v.SendMessage(qv::FVM_GETNUMPAGES), 0);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETCURPAGE), 0);
         EXPECT_EQ(v.Viewer()->FileName(), "");
       }},
      {"whole-fax loading that fails unloads, repaints and reports",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes& n) {
         const std::string liar = WriteFax(d, "liar.apf", {{PatternPage(1728, 100)}}, 2);
         ASSERT_EQ(SetFile(v, liar), 0);
         // Paints the page first, so that the blank shot at the end proves a repaint and not just
         // a window that never showed anything.
         Shot(v);
         // Here the caller gets the error twice: as the answer to the message and as a
         // notification.
         EXPECT_EQ(v.SendMessage(qv::FVM_SETLOADWHOLEFAX, 1), qv::errNotApfFile);
         EXPECT_EQ(n.Count(qv::FVM_ERROR), 1);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETNUMPAGES), 0);
         EXPECT_EQ(FirstDifference(Shot(v), [](int, int) { return kPaper; }), "");
       }},
      {"a header of no pages is refused and no file is loaded",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         EXPECT_EQ(SetFile(v, WriteFax(d, "none.apf", {{PatternPage(1728, 50)}}, 0)),
                   qv::errOutOfMemory);
         // Unlike the folder or the text file, this refusal does not keep the earlier fax: the
         // window ends up with no file.
         EXPECT_EQ(v.Viewer()->FileName(), "");
         EXPECT_EQ(v.SendMessage(qv::FVM_GETNUMPAGES), 0);
       }},
      {"an empty name unloads and shows only the background",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes&) {
         EXPECT_EQ(SetFile(v, ""), 0);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETCURPAGE), 0);
         // Filled with other values beforehand, so that the comparison shows the message
         // overwrites the rectangle even with no file loaded.
         qv::ViewerRect r{1, 2, 3, 4};
         v.SendMessage(qv::FVM_GETPAGEDIM, 0, reinterpret_cast<intptr_t>(&r));
         EXPECT_EQ(r, qv::ViewerRect{});
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 1), qv::errBadArgument);
         EXPECT_EQ(FirstDifference(Shot(v), [](int, int) { return kPaper; }), "");
         // Unloading once more, with nothing loaded, is no error.
         EXPECT_EQ(SetFile(v, ""), 0);
       }},
      {"a name longer than 255 characters is kept whole",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         // Each round adds a slash and 60 letters, which keeps single folder names short while the
         // whole path grows: from 20 characters it goes over 81, 142 and 203 to 264 and stops.
         std::string folder = d.Path();
         while (folder.size() < 260)
           folder += "/" + std::string(60, 'f');
         std::filesystem::create_directories(folder);
         const std::string name = folder + "/long.apf";
         std::filesystem::copy_file(file, name);
         ASSERT_EQ(SetFile(v, name), 0);
         EXPECT_EQ(v.Viewer()->FileName(), name);
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 3), 0);
         EXPECT_EQ(v.Viewer()->CurPage(), 3);
       }},
      {"every page bitmap is the caller's own copy",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes&) {
         int32_t size[2] = {0, 0};
         for (int page : {1, 2}) { // the shown (cached) page and one that is decoded for it
           // The message hands over a bitmap that the caller must delete, passed as an integer.
           // The unique_ptr takes it at once, so it is freed even when the ASSERT below leaves the
           // function.
           std::unique_ptr<qv::MonoBitmap> a(reinterpret_cast<qv::MonoBitmap*>(
               v.SendMessage(qv::FVM_GETBITMAP, page, reinterpret_cast<intptr_t>(size))));
           std::unique_ptr<qv::MonoBitmap> b(reinterpret_cast<qv::MonoBitmap*>(
               v.SendMessage(qv::FVM_GETBITMAP, page, reinterpret_cast<intptr_t>(size))));
           ASSERT_TRUE(a && b);
           EXPECT_NE(a.get(), b.get());
           EXPECT_EQ(*a, *b);
           EXPECT_EQ(size[0], 1728);
           EXPECT_EQ(size[1], 500);
           // Blackens the caller's copy. If page 1 were shared with the window, the shown page
           // would turn black too, which the check of pixel (5, 5) after the loop would catch.
           a->Fill(true);
         }
         EXPECT_FALSE(v.Viewer()->ShownPage()->Bitmap->IsBlack(5, 5));
         // A page outside 1 to 3 gives a null bitmap, so 0 must be tested for before the answer is
         // used as a pointer.
         EXPECT_EQ(v.SendMessage(qv::FVM_GETBITMAP, 0), 0);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETBITMAP, 4), 0);
         // Page 2 was decoded for the caller only and is not kept: the window still holds just the
         // shown page.
         EXPECT_EQ(v.Viewer()->DecodedPages(), 1);
       }},
      {"whole-fax loading decodes every page once, and off keeps only the shown one",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir&, Notes& n) {
         EXPECT_EQ(v.SendMessage(qv::FVM_SETLOADWHOLEFAX, 1), 0);
         EXPECT_EQ(v.Viewer()->DecodedPages(), 3);
         EXPECT_EQ(v.SendMessage(qv::FVM_GOTOPAGE, 3), 0);
         // Still 3: the page was already held, so showing it adds no further copy.
         EXPECT_EQ(v.Viewer()->DecodedPages(), 3);
         EXPECT_EQ(v.SendMessage(qv::FVM_SETLOADWHOLEFAX, 0), 0);
         // Switching off drops the pages that are not shown. The one kept is page 3, the current
         // one, not page 1.
         EXPECT_EQ(v.Viewer()->DecodedPages(), 1);
         EXPECT_EQ(v.Viewer()->CurPage(), 3);
         EXPECT_EQ(n.Count(qv::FVM_ERROR), 0);
       }},
      {"a standard page is shown at double height unless auto-scaling is off",
       [&](ViewerWindow&, FaxViewWnd& v, qvtest::TempDir& d, Notes&) {
         // The false makes this a page of standard resolution, whose lines lie twice as far apart
         // as on a fine page. Each of the 120 lines is shown twice, which makes 240.
         const std::string normal = WriteFax(d, "normal.apf", {{PatternPage(1728, 120), false}});
         ASSERT_EQ(SetFile(v, normal), 0);
         EXPECT_EQ(v.Viewer()->ScaledHeight(), 240);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETPAGEFLAGS), 0);
         v.SendMessage(qv::FVM_SETAUTOSCALE, 0);
         // The file is loaded again after auto-scaling is switched off, and the new height of 120
         // is checked on that fresh load.
         ASSERT_EQ(SetFile(v, normal), 0);
         EXPECT_EQ(v.Viewer()->ScaledHeight(), 120);
         ASSERT_EQ(SetFile(v, file), 0);
         EXPECT_EQ(v.SendMessage(qv::FVM_GETPAGEFLAGS), qv::pfHighRes);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaxViewWnd v;
    Notes n;
    n.Attach(v);
    // Only the background is set here, not the ink, so cases in this table can compare shots with
    // plain paper but not with a page's pixels.
    v.SendMessage(qv::FVM_SETBG, 0, kPaper);
    ShowWindow(v, 400, 300);
    ASSERT_EQ(SetFile(v, file), 0);
    // Drops what the load itself reported, so that the counts in the cases start from 0.
    n.got.clear();
    c.run(*this, v, dir, n);
  }
}

// 1728 x 50 / 100 = 864 exactly, while 1000 x 1 / 3 = 333.3 is cut to 333.
TEST_F(ViewerWindow, ScaledSizesTruncate) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "tall.apf", {{PatternPage(1728, 1000)}})), 0);
  ASSERT_EQ(SetScale(view, 50, 100, 1, 3), 0);
  EXPECT_EQ(V().ScaledWidth(), 864);
  EXPECT_EQ(V().ScaledHeight(), 333);
  // Loading resets the scale to 1:1.
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  EXPECT_EQ(V().ScaledWidth(), 1728);
}

TEST_F(ViewerWindow, EndOnAPageAsTallAsTheWindowGoesToTheTop) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "p.apf", {{PatternPage(320, 400)}})), 0);
  QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
  // The bottom of a page 400 high in a view 300 high: 400 - 300 = 100.
  ASSERT_EQ(V().VScrollPos(), 100);
  // Made as tall as the page, the window keeps the bar at the position it has.
  view.resize(400, 400);
  QApplication::processEvents();
  ASSERT_EQ(view.viewport()->height(), 400);
  // The page would now fit, but the range does not shrink below the current position of 100.
  // Otherwise the page would jump just because the window was resized.
  EXPECT_EQ(V().VScrollMax(), 100);
  EXPECT_TRUE(view.verticalScrollBar()->isVisible());
  QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
  // The bottom is now at 400 - 400 = 0, so the key for the bottom edge moves the view to the top.
  // Only with the position at 0 can the range drop to 0 and the bar go.
  EXPECT_EQ(V().VScrollPos(), 0);
  QApplication::processEvents();
  EXPECT_EQ(V().VScrollMax(), 0);
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
}

// The same rule for the horizontal bar: while the view is scrolled, the range stays at least as
// large as the position, even when the page has become narrower than the window.
TEST_F(ViewerWindow, AWidenedWindowKeepsItsBarUntilBackAtTheEdge) {
  ShowWindow(view, 800, 600);
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  QTest::keyClick(&view, Qt::Key_End);
  const int32_t end = V().HScrollPos();
  ASSERT_EQ(end, 1728 - view.viewport()->width());
  view.resize(1900, 600);
  QApplication::processEvents();
  EXPECT_EQ(V().HScrollMax(), end);
  EXPECT_TRUE(view.horizontalScrollBar()->isVisible());
  // The page now fits: scrolling back to its edge lets the bar go.
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(V().HScrollPos(), 0);
  QApplication::processEvents();
  EXPECT_EQ(V().HScrollMax(), 0);
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
}

// Three ways of losing the file, one asked for and two caused by a page that the header claims but
// the file does not hold. Each must take the scroll ranges and bars along.
TEST_F(ViewerWindow, UnloadingTakesTheScrollBarsAway) {
  ShowWindow(view, 400, 300);
  const std::string liar = WriteFax(dir, "liar.apf", {{PatternPage(1728, 900)}}, 2);
  const struct {
    const char* what;
    std::function<void()> unload;
  } cases[] = {
      {"an empty name", [&] { EXPECT_EQ(SetFile(view, ""), 0); }},
      {"a page that cannot be decoded", [&] { QTest::keyClick(&view, Qt::Key_PageDown); }},
      {"keeping all pages when one cannot be decoded",
       [&] { EXPECT_EQ(view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 1), qv::errNotApfFile); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Off again before each load, because the last case switches it on and a load that keeps all
    // pages would need the second page, which cannot be decoded.
    view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 0);
    ASSERT_EQ(SetFile(view, liar), 0);
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Down);
    // Both positions must be off 0 first: as the tests above show, a position above 0 can hold a
    // bar in place, so this is the harder state to unload from.
    ASSERT_GT(V().HScrollPos(), 0);
    ASSERT_GT(V().VScrollPos(), 0);
    QApplication::processEvents();
    ASSERT_TRUE(view.horizontalScrollBar()->isVisible() && view.verticalScrollBar()->isVisible());
    c.unload();
    QApplication::processEvents();
    EXPECT_TRUE(V().FileName().empty());
    EXPECT_EQ(V().HScrollMax(), 0);
    EXPECT_EQ(V().VScrollMax(), 0);
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
  }
}

// Page Down runs into the absent second page; the window unloads, reports the error, and the
// listener loads another file before the first request has returned. What is left of that request
// must not disturb the new file's layout.
TEST_F(ViewerWindow, AFileLoadedFromTheErrorReportIsLaidOut) {
  ShowWindow(view, 400, 300);
  const std::string liar = WriteFax(dir, "liar.apf", {{PatternPage(1728, 900)}}, 2);
  const std::string other = WriteFax(dir, "other.apf", {{PatternPage(320, 80)}});
  ASSERT_EQ(SetFile(view, liar), 0);
  // Scrolls down by 8 pixels, so that the position of 0 at the end shows that nothing of the old
  // view is carried over.
  QTest::keyClick(&view, Qt::Key_Down);
  intptr_t loaded = -1;
  notes.also = [&](uint32_t msg, uintptr_t, intptr_t) {
    if (msg == qv::FVM_ERROR)
      loaded = SetFile(view, other); // "show the next fax", while the page layout still runs
  };
  QTest::keyClick(&view, Qt::Key_PageDown);
  // The listener refers to local variables of this test, and notes lives longer than they do, so
  // it is taken off again.
  notes.also = nullptr;
  QApplication::processEvents();
  ASSERT_EQ(loaded, 0);
  EXPECT_EQ(V().FileName(), other);
  EXPECT_EQ(V().ScaledWidth(), 320);
  EXPECT_EQ(V().ScaledHeight(), 80);
  EXPECT_EQ(V().VScrollPos(), 0);
  EXPECT_EQ(V().VScrollMax(), 0);
  ASSERT_FALSE(notes.got.empty());
  // The new file's page change comes after the error and is the last word; a listener that follows
  // the notifications ends up with the right state.
  EXPECT_EQ(notes.got.back(), (std::pair<uint32_t, intptr_t>{qv::FVM_PAGECHANGE, 1}));
}

TEST_F(ViewerWindow, ThumbDragsMoveTheView) {
  ShowWindow(view, 400, 300);
  const PbmImage page = PatternPage(1728, 900);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "big.apf", {{page}})), 0);
  QApplication::processEvents();
  // 500 is more than the 300 rows of the window, so none of the rows on screen can be reused. The
  // next step, from 500 to 480, keeps most of them and uncovers 20 at the top.
  view.verticalScrollBar()->setValue(500); // a long jump: one repaint
  EXPECT_EQ(V().VScrollPos(), 500);
  view.verticalScrollBar()->setValue(480); // a short one: moved by the difference
  EXPECT_EQ(V().VScrollPos(), 480);
  view.horizontalScrollBar()->setValue(33);
  EXPECT_EQ(V().HScrollPos(), 33);
  EXPECT_EQ(
      FirstDifference(Shot(view),
                      [&](int x, int y) { return page.Pixel(x + 33, y + 480) ? kInk : kPaper; }),
      "");
}

// The meaning of the paging keys depends on where the view is: Ctrl+Home goes to page 1 from
// another page, but to the top-left corner when page 1 is already shown.
TEST_F(ViewerWindow, KeysPageThroughTheFile) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  notes.got.clear();
  QTest::keyClick(&view, Qt::Key_PageUp); // on page 1: nothing
  EXPECT_EQ(V().CurPage(), 1);
  QTest::keyClick(&view, Qt::Key_PageDown);
  QTest::keyClick(&view, Qt::Key_PageDown);
  QTest::keyClick(&view, Qt::Key_PageDown); // on the last page: nothing
  EXPECT_EQ(V().CurPage(), 3);
  // Three presses but two changes, 1 to 2 and 2 to 3; a key press that cannot turn the page
  // reports nothing.
  EXPECT_EQ(notes.Count(qv::FVM_PAGECHANGE), 2);
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(V().CurPage(), 1);
  // On page 1 Ctrl+Home goes to the top-left corner.
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(V().VScrollPos(), 8);
  EXPECT_EQ(V().HScrollPos(), 8);
  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(V().VScrollPos(), 0);
  EXPECT_EQ(V().HScrollPos(), 0);
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(V().CurPage(), 3);
  // Only the shown page is held.
  EXPECT_EQ(V().DecodedPages(), 1);
}

// Ctrl is pressed and never released here. Page Down must go by the modifiers of its own event; a
// remembered Ctrl would scroll to the bottom and leave page 1 shown.
TEST_F(ViewerWindow, CtrlDoesNotStickAfterTheFocusMoves) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
  // The release goes to another window; the next Page Down comes without Ctrl.
  QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_EQ(V().CurPage(), 2);
}

// The yield hook is called from within the decode, which lets this test act as a user or program
// would in the middle of a load. The load must then end as if nobody had interfered.
TEST_F(ViewerWindow, RequestsWhileALoadDecodesAreRefused) {
  ShowWindow(view, 400, 300);
  const std::string other = ThreePages();
  const std::string file = WriteFax(dir, "four.apf",
                                    {{PatternPage(1728, 400, 5)},
                                     {PatternPage(1728, 400, 6)},
                                     {PatternPage(1728, 400, 7)},
                                     {PatternPage(1728, 400, 8)}});
  // With this on, the load decodes all four pages, so the hook is called while the new file is
  // only partly there.
  ASSERT_EQ(view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 1), 0);
  int calls = 0;
  std::vector<intptr_t> answers;
  const qv::YieldHook old = qv::SetYieldHook([&] {
    // An exact count, so that the requests are made once, however often the hook is called
    // afterwards.
    if (++calls == 3) {
      QTest::keyClick(&view, Qt::Key_PageDown);
      answers.push_back(SetFile(view, other));
      answers.push_back(SetFile(view, ""));
      answers.push_back(view.SendMessage(qv::FVM_SETLOADWHOLEFAX, 0));
      answers.push_back(view.SendMessage(qv::FVM_SETROTATION, 1));
      answers.push_back(view.SendMessage(qv::FVM_GETBITMAP, 1));
      answers.push_back(view.SendMessage(qv::FVM_GOTOPAGE, 2));
      Shot(view); // paints only the background meanwhile
    }
    QApplication::processEvents();
    return false;
  });
  const intptr_t rc = SetFile(view, file);
  // Put back at once, before any ASSERT can leave the test, because the hook refers to local
  // variables.
  qv::SetYieldHook(old);
  ASSERT_GE(calls, 3);
  EXPECT_EQ(rc, 0);
  const intptr_t refused = qv::errBadArgument;
  // The page request is the exception: it is dropped with the answer 0, just like one made from a
  // page change notification. The others report an error.
  EXPECT_EQ(answers, (std::vector<intptr_t>{refused, refused, refused, refused, refused, 0}));
  EXPECT_EQ(V().FileName(), file);
  EXPECT_EQ(V().CurPage(), 1);
  // Four pages held means that the request to stop keeping all pages, made during the load, had no
  // effect.
  EXPECT_EQ(V().DecodedPages(), 4);
}

// The same for turning a page: a second Page Down and an unload arrive while page 2 is being
// decoded. The result is page 2, not 3, and the file stays.
TEST_F(ViewerWindow, RequestsWhileAPageDecodesAreDropped) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  int calls = 0;
  intptr_t setFile = 1;
  const qv::YieldHook old = qv::SetYieldHook([&] {
    if (++calls == 2) {
      QTest::keyClick(&view, Qt::Key_PageDown);
      setFile = SetFile(view, "");
    }
    return false;
  });
  QTest::keyClick(&view, Qt::Key_PageDown);
  qv::SetYieldHook(old);
  ASSERT_GE(calls, 2);
  EXPECT_EQ(setFile, qv::errBadArgument);
  EXPECT_EQ(V().CurPage(), 2);
  EXPECT_EQ(V().FileName(), ThreePages());
}

// A window must not be deleted while its own decode is still on the call stack. The close arrives
// during the decode and hides the form, but the deletion has to wait until the key event has
// returned.
TEST_F(ViewerWindow, AFormClosedWhileAPageDecodesGoesOnlyOnceTheDecodeIsDone) {
  // A form that deletes itself when closed, with a viewer in it; the program's own yield hook.
  QPointer<QWidget> form = new QWidget;
  form->setAttribute(Qt::WA_DeleteOnClose);
  auto* inForm = new FaxViewWnd(form);
  inForm->resize(300, 200);
  form->show();
  QApplication::processEvents();
  ASSERT_EQ(SetFile(*inForm, ThreePages()), 0);
  qv::InstallQtYieldHook();
  // Setting an empty hook returns the one just installed, so that the test can wrap it: count the
  // calls first, then let the real hook run the events.
  const qv::YieldHook qtHook = qv::SetYieldHook({});
  int calls = 0;
  qv::SetYieldHook([&] {
    // Queued, not called directly: the close is delivered by the event processing in qtHook(), as
    // a click on the close button would be.
    if (++calls == 2)
      QMetaObject::invokeMethod(form, "close", Qt::QueuedConnection);
    return qtHook();
  });
  // Paging runs inside the key event, delivered as the program's loop delivers it (QTest's own
  // delivery bypasses the nesting that Qt's deferred deletion counts).
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(inForm, &pageDown);
  qv::SetYieldHook({});
  ASSERT_GE(calls, 2);
  // The QPointer turns null when the form is deleted, so this can be asked without touching a dead
  // object. It must come before the checks that use inForm, which dies with the form.
  ASSERT_FALSE(form.isNull()) << "deleted under the decode";
  EXPECT_EQ(inForm->Viewer()->CurPage(), 2);
  EXPECT_FALSE(form->isVisible());
  // The posted events as the program's loop sends them on its next pass.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(form.isNull()) << "the closed form is deleted once control is back";
  // Does nothing when the form is already gone, as the pointer is then null; it frees the form if
  // the check above failed.
  delete form.data();
}

// 99 presses lead from page 1 to page 100. One held page at the end shows that paging through a
// long fax does not pile up bitmaps.
TEST_F(ViewerWindow, AHundredPagesAreDecodedOnlyWhenShown) {
  const PbmImage page = PatternPage(1728, 300);
  std::vector<FaxPage> pages(100, FaxPage{page});
  const std::string file = WriteFax(dir, "hundred.apf", pages);
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, file), 0);
  EXPECT_EQ(view.SendMessage(qv::FVM_GETNUMPAGES), 100);
  for (int i = 0; i < 99; ++i)
    QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_EQ(V().CurPage(), 100);
  EXPECT_EQ(V().DecodedPages(), 1);
  EXPECT_EQ(notes.Count(qv::FVM_ERROR), 0);
}

// A page 2048 pixels wide keeps its width and is marked by a flag of its own, next to the one for
// fine resolution.
TEST_F(ViewerWindow, WidePagesKeepTheirWidth) {
  ShowWindow(view, 400, 300);
  ASSERT_EQ(SetFile(view, WriteFax(dir, "w.apf", {{PatternPage(2048, 100)}})), 0);
  EXPECT_EQ(V().ScaledWidth(), 2048);
  EXPECT_EQ(view.SendMessage(qv::FVM_GETPAGEFLAGS), qv::pfHighRes | qv::pfWide);
}

TEST_F(ViewerWindow, DesignModeShowsOnlyTheBackgroundAndItsText) {
  ShowWindow(view, 200, 100);
  view.SendMessage(qv::FVM_SETDESIGNMODE, 0, reinterpret_cast<intptr_t>(""));
  // Loading still works in design mode and answers 0; only the painting differs, with the page
  // left out.
  ASSERT_EQ(SetFile(view, ThreePages()), 0);
  EXPECT_EQ(FirstDifference(Shot(view), [](int, int) { return kPaper; }), "");
}

} // namespace
