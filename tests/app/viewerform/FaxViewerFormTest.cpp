// The fax viewer form offscreen: the first zoom, the zoom steps and turns, paging and its status
// line, a file that cannot be loaded, and printing into a PDF read back by poppler.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/controls/MarkupLabel.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/faxfiles/FaxNormalise.h"
#include "app/mainwindow/Beep.h"
#include "app/viewerform/FaxViewerForm.h"
#include "tests/app/AppHome.h"
#include "tests/support/ApfPeer.h"
#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"
#include "viewer/FaxViewer.h"
#include "viewer/Viewer.h"

namespace {

using printertest::MakeApf;
using printertest::PatternPage;
using qv::TFaxViewer;

// Message boxes and beeps caught for one test.
struct Caught {
  std::vector<std::string> boxes;
  int beeps = 0;
  Caught() {
    qv::SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
      boxes.push_back(text);
      return qv::kIdOk;
    });
    qv::SetBeepHook([this] { ++beeps; });
  }
  ~Caught() {
    qv::SetMessageBoxHook(nullptr);
    qv::SetBeepHook(nullptr);
  }
};

class FaxViewerForm : public testing::Test {
 protected:
  // A form on file, shown with its viewer width wide (the layout gives the viewer the whole
  // width of the form).
  std::unique_ptr<TFaxViewer> Open(const std::string& file, int width = 600,
                                   const std::string& description = "") {
    auto form = std::make_unique<TFaxViewer>();
    form->FFileToView = file;
    form->FDescription = description;
    form->resize(width, 420);
    form->show();
    QApplication::processEvents();
    return form;
  }
  std::string Fax(int pages, int width = 1728, int height = 400) {
    std::vector<qvtest::PbmImage> images;
    for (int i = 0; i < pages; ++i)
      images.push_back(PatternPage(width, height, i));
    return MakeApf(dir, "fax" + std::to_string(pages) + "_" + std::to_string(width) + ".apf",
                   images, true, width == 2048);
  }
  static std::string Status(const TFaxViewer& f) {
    return f.StatusPanel()->accessibleName().toStdString();
  }
  apptest::AppHome home;
  qvtest::TempDir dir;
  Caught caught;
};

TEST_F(FaxViewerForm, FirstZoomFollowsThePageAndTheViewerWidth) {
  struct Case {
    int pageWidth;
    int viewerWidth;
    int zoom;
  };
  const Case cases[] = {
      {1728, 400, 25},  // 400 / 1728 x 150 = 34.7
      {1728, 430, 50},  // 37.3, truncated to the threshold
      {1728, 1800, 50}, // the page fits
      {2048, 500, 25},  // 36.6
      {2048, 520, 50},  // 38.1
  };
  for (const Case& c : cases) {
    auto form = Open(Fax(1, c.pageWidth), c.viewerWidth);
    ASSERT_EQ(form->FaxViewer()->width(), c.viewerWidth);
    EXPECT_EQ(form->Zoom(), c.zoom) << c.pageWidth << " in " << c.viewerWidth;
    EXPECT_TRUE(form->FaxViewer()->Scaling());
    EXPECT_EQ(form->FaxViewer()->HorizMult(), static_cast<uint32_t>(c.zoom));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(form->ZoomItem(i)->isChecked(), i == (c.zoom == 25 ? 0 : 1));
      EXPECT_FALSE(form->RotationItem(i)->isChecked());
    }
  }
}

// What the viewer shows at the first zoom is the normalised page reduced by 2, a cell black when
// any pixel of its block is, as an independent decoder (g3topbm) reads the page.
TEST_F(FaxViewerForm, FirstZoomShowsTheReducedNormalisedPage) {
  const std::string src = Fax(1, 1728, 2300);
  const std::string normal = dir.File("normal.apf");
  ASSERT_TRUE(qv::NormaliseFaxFile(src, normal));
  const auto pages = imgtest::ReadApfPages(normal);
  ASSERT_EQ(pages.size(), 1u);
  imgtest::Pnm page;
  ASSERT_TRUE(imgtest::DecodePage(dir, pages[0], page));

  auto form = Open(normal, 600);
  ASSERT_EQ(form->Zoom(), 50);
  QApplication::processEvents();
  const QImage shot =
      form->FaxViewer()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_GT(shot.width(), 500);
  int bad = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      bool black = false;
      for (int sy = 2 * y; sy < 2 * y + 2 && sy < page.height; ++sy)
        for (int sx = 2 * x; sx < 2 * x + 2 && sx < page.width; ++sx)
          black = black || page.Black(sx, sy);
      const uint32_t want = black ? 0x000000 : 0xFFFFFF;
      bad += (shot.pixel(x, y) & 0xFFFFFF) != want;
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(FaxViewerForm, ZoomStepsTurnsAndTheirLimits) {
  auto form = Open(Fax(1), 600);
  TFaxViewer& f = *form;
  ASSERT_EQ(f.Zoom(), 50);
  // A turn keeps the zoom, and the zoom keeps the turn.
  f.RotationItem(1)->trigger();
  EXPECT_EQ(f.FaxViewer()->Rotation(), 1);
  EXPECT_EQ(f.Zoom(), 50);
  EXPECT_EQ(f.FaxViewer()->HorizMult(), 50u);
  EXPECT_TRUE(f.RotationItem(1)->isChecked());
  EXPECT_FALSE(f.RotationItem(0)->isChecked());
  f.ZoomInButtonClick();
  EXPECT_EQ(f.Zoom(), 75);
  EXPECT_EQ(f.FaxViewer()->Rotation(), 1);
  f.RotationItem(0)->trigger();

  // Up to 1:1, where the next step beeps; down to 25, where it beeps.
  f.ZoomInButtonClick();
  EXPECT_EQ(f.Zoom(), 100);
  EXPECT_FALSE(f.FaxViewer()->Scaling());
  EXPECT_EQ(f.FaxViewer()->Viewer()->ScaledWidth(), 1728);
  EXPECT_EQ(caught.beeps, 0);
  f.ZoomInButtonClick();
  EXPECT_EQ(caught.beeps, 1);
  EXPECT_EQ(f.Zoom(), 100);
  for (int z : {75, 50, 25}) {
    f.ZoomOutButtonClick();
    EXPECT_EQ(f.Zoom(), z);
  }
  EXPECT_EQ(f.FaxViewer()->Viewer()->ScaledWidth(), 432);
  f.ZoomOutButtonClick();
  EXPECT_EQ(caught.beeps, 2);

  // The menu: "200%" is 1:1, "50%" a quarter; choosing the checked item keeps its check.
  f.ZoomItem(3)->trigger();
  EXPECT_EQ(f.FaxViewer()->Viewer()->ScaledWidth(), 1728);
  f.ZoomItem(3)->trigger();
  EXPECT_TRUE(f.ZoomItem(3)->isChecked());
  f.ZoomItem(0)->trigger();
  EXPECT_EQ(f.FaxViewer()->Viewer()->ScaledWidth(), 432);
  EXPECT_TRUE(f.ZoomItem(0)->isChecked());
  EXPECT_FALSE(f.ZoomItem(3)->isChecked());

  // Ctrl++ and Ctrl+- reach the same steps.
  f.activateWindow();
  QTest::keyClick(&f, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(f.Zoom(), 50);
  QTest::keyClick(&f, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(f.Zoom(), 25);
  EXPECT_TRUE(caught.boxes.empty());
}

TEST_F(FaxViewerForm, PagingButtonsAndTheStatusLine) {
  struct Case {
    int pages;
    std::string description;
    std::string first, last;
  };
  const Case cases[] = {
      {1, "", "Page 1 of 1", "Page 1 of 1"},
      {3, "ACME - call back", "ACME - call back: Page 1 of 3", "ACME - call back: Page 3 of 3"},
      // A remote ID or a note is shown as typed, never read as markup.
      {3, "\\B+49\\cRed 30", "\\B+49\\cRed 30: Page 1 of 3", "\\B+49\\cRed 30: Page 3 of 3"},
  };
  for (const Case& c : cases) {
    auto form = Open(Fax(c.pages), 600, c.description);
    TFaxViewer& f = *form;
    const bool paged = c.pages > 1;
    for (auto b : {TFaxViewer::kFirst, TFaxViewer::kPrev, TFaxViewer::kNext, TFaxViewer::kLast})
      EXPECT_EQ(f.ButtonOf(b)->isVisible(), paged) << c.pages;
    EXPECT_EQ(Status(f), c.first);
    const QString encoded = qv::TRWLabel::EncodeMarkupCodes(f.StatusPanel()->Caption());
    EXPECT_FALSE(encoded.contains(QChar(1))) << "a markup code in " << c.description;
    if (!paged)
      continue;
    f.ButtonOf(TFaxViewer::kLast)->click();
    EXPECT_EQ(Status(f), c.last);
    f.ButtonOf(TFaxViewer::kPrev)->click();
    EXPECT_EQ(f.FaxViewer()->CurrentPage(), 2);
    f.ButtonOf(TFaxViewer::kFirst)->click();
    EXPECT_EQ(f.FaxViewer()->CurrentPage(), 1);
    // The viewer keeps its own paging keys.
    f.FaxViewer()->setFocus();
    QTest::keyClick(f.FaxViewer(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Status(f), c.last);
  }
}

TEST_F(FaxViewerForm, FileThatCannotBeLoaded) {
  const std::string damaged = dir.File("damaged.apf");
  qvtest::WriteBytes(damaged, std::vector<uint8_t>(200, 0x41));
  for (const std::string& file : {damaged, dir.File("missing.apf"), std::string()}) {
    caught.boxes.clear();
    auto form = Open(file, 600, "From someone");
    TFaxViewer& f = *form;
    EXPECT_EQ(caught.boxes, std::vector<std::string>{"Error opening fax file"}) << file;
    EXPECT_EQ(Status(f), "No file loaded");
    EXPECT_TRUE(f.FaxViewer()->FileName().empty());
    EXPECT_FALSE(f.ButtonOf(TFaxViewer::kNext)->isVisible());
    // Zoom only moves the check marks; Print does nothing.
    f.ZoomItem(3)->trigger();
    EXPECT_TRUE(f.ZoomItem(3)->isChecked());
    f.PrintButtonClick();
    EXPECT_EQ(caught.boxes.size(), 1u);
  }
}

// Print: the file fitted to the page, the description as the header and the page footer, as
// poppler reads the PDF; the turn shown does not reach the paper.
TEST_F(FaxViewerForm, PrintsTheFileWithTheDescription) {
  printertest::PdfSeam seam(dir.File("out.pdf"));
  auto form = Open(Fax(3, 1728, 600), 600, "To: Anna Nowak Subject: figures");
  TFaxViewer& f = *form;
  f.FaxPrinter().FaxHeader().SetCaption(QStringLiteral("To: Anna Nowak Subject: figures"));
  ASSERT_TRUE(f.ButtonOf(TFaxViewer::kPrint)->isEnabled());
  f.RotationItem(1)->trigger();
  f.ButtonOf(TFaxViewer::kPrint)->click();
  EXPECT_TRUE(caught.boxes.empty());
  ASSERT_EQ(printertest::PdfPageCount(dir, seam.Pdf()), 3);
  const std::string text = printertest::PdfText(dir, seam.Pdf());
  EXPECT_EQ(printertest::CountOf(text, "To: Anna Nowak Subject: figures"), 3);
  EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos);
  // Unturned: the sheet's page is taller than wide, as the fax page is... landscape would show
  // a wide, low block.
  const qvtest::PbmImage sheet = printertest::RenderSheet(dir, seam.Pdf(), 1, 50);
  int top = sheet.height, bottom = 0, left = sheet.width, right = 0;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x)
      if (sheet.Pixel(x, y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GT(right - left, 2 * (bottom - top) / 3) << "the 1728 x 600 page printed turned";
}

} // namespace
