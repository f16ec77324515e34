// The "Print Status" window of TQvFaxPrinterStatus during real print jobs (offscreen): what its
// labels read at each phase, showing and hiding, and Abort by button, Esc and close.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/YieldHook.h"
#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"
#include "viewer/PrintStatusDisplay.h"

namespace {

using namespace printertest;

// Holds copies of the texts, not the labels, so a later refresh leaves an earlier reading
// unchanged.
struct Texts {
  std::string file, total, resolution, width, first, last, status;
};

// The values fill Texts by position, so their order must match the fields. All are strings, and a
// swap would still compile.
Texts Read(const qv::TStandardFaxPrinterStatusDisplay* form) {
  const auto t = [](const QLabel* l) { return l->text().toStdString(); };
  return {t(form->FileNameLabel()),  t(form->TotalPagesLabel()), t(form->ResolutionLabel()),
          t(form->WidthLabel()),     t(form->FirstPageLabel()),  t(form->LastPageLabel()),
          t(form->StatusLineLabel())};
}

// The standard display, with what its labels read after each refresh.
class WatchedStatus : public qv::TQvFaxPrinterStatus {
 public:
  // The base class runs first so that the labels already hold the new texts when they are read.
  // The call that ends the display is not recorded, which the refresh counts in the tests rely on.
  void UpdateDisplay(bool first, bool last) override {
    TQvFaxPrinterStatus::UpdateDisplay(first, last);
    if (!last)
      refreshes.push_back(Read(Form()));
  }
  std::vector<Texts> refreshes;
};

// Runs a function at each yield of the decoder while the printer decodes a page.
class DecodeHook {
 public:
  // The function can run many times for one page, since the decoder yields repeatedly; callers
  // that want one action per page must keep track themselves. The printer is held by reference and
  // has to outlive the hook.
  DecodeHook(qv::TQvFaxPrinter& printer, std::function<void(int page)> f) {
    previous_ = qv::SetYieldHook([&printer, f] {
      if (printer.Progress() == qv::ppConverting && printer.CurrentPage() != 0)
        f(printer.CurrentPage());
      return false;
    });
  }
  // Puts the former hook back, so the tests keep this object in a block around PrintJob alone.
  ~DecodeHook() { qv::SetYieldHook(previous_); }
  // A copy would restore the former hook a second time.
  DecodeHook(const DecodeHook&) = delete;
  DecodeHook& operator=(const DecodeHook&) = delete;

 private:
  qv::YieldHook previous_;
};

class PrintStatus : public ::testing::Test {
 protected:
  PrintStatus() : seam_(dir_.File("out.pdf")) {
    EnsureApplication();
    printer_.SetStatusDisplay(&status_);
    log_.SetLogFileName(dir_.File("FAXPRINT.LOG"));
    printer_.SetFaxPrinterLog(&log_);
  }
  // Each page gets its index as the pattern's seed, so the pages differ. A wide fax needs 2048
  // pixels a row instead of 1728.
  std::string Pages(int n, const std::string& name, bool fine = false, bool wide = false) {
    std::vector<PbmImage> pages;
    for (int i = 0; i < n; ++i)
      pages.push_back(PatternPage(wide ? 2048 : 1728, 120, i));
    return MakeApf(dir_, name, pages, fine, wide);
  }
  qv::TStandardFaxPrinterStatusDisplay* Form() { return status_.Form(); }

  // The order matters: seam_ is built from a path in dir_, and printer_, declared last, is
  // destroyed first, before the log and display it was given.
  TempDir dir_;
  PdfSeam seam_;
  qv::TQvFaxPrinterLog log_;
  WatchedStatus status_;
  qv::TQvFaxPrinter printer_;
};

TEST_F(PrintStatus, TheForm) {
  qv::TStandardFaxPrinterStatusDisplay* form = Form();
  EXPECT_EQ(form->windowTitle(), "Print Status");
  EXPECT_EQ(form->size(), QSize(267, 225));
  // The title bar offers no close button, yet closing the window by other means still aborts, as a
  // later test shows.
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form->AbortButton()->isDefault());
  EXPECT_EQ(form->AbortButton()->text(), "Abort");
  EXPECT_EQ(form->StatusLineLabel()->text(), "Idle");
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(status_.Visible());
  EXPECT_EQ(status_.Position(), qv::FormPosition::kScreenCenter);
  EXPECT_EQ(form->findChild<QLabel*>("fpsTotalPages"), form->TotalPagesLabel());
}

TEST_F(PrintStatus, LabelsFollowTheJob) {
  printer_.SetFileName(Pages(7, "fax00001.apf"));
  std::vector<std::string> whileDecoding;
  {
    const DecodeHook hook(printer_, [&](int page) {
      EXPECT_TRUE(Form()->isVisible());
      // Takes the text once per page: on page 1 the size 0 is below 1 and an entry is added, and
      // at further yields 1 < 1 fails. Entry 3 therefore belongs to page 4.
      if (whileDecoding.size() < static_cast<size_t>(page))
        whileDecoding.push_back(Form()->StatusLineLabel()->text().toStdString());
    });
    printer_.PrintJob();
  }
  ASSERT_EQ(whileDecoding.size(), 7u);
  EXPECT_EQ(whileDecoding[3], "Converting 4 of 7");
  ASSERT_FALSE(status_.refreshes.empty());
  const Texts& t = status_.refreshes.front();
  EXPECT_EQ(t.file, "fax00001.apf"); // as spelled on disk
  EXPECT_EQ(t.total, "7");
  EXPECT_EQ(t.resolution, "standard");
  EXPECT_EQ(t.width, "1728");
  EXPECT_EQ(t.first, "1");
  EXPECT_EQ(t.last, "7");
  // The first refresh comes before any page is begun, hence page 0.
  EXPECT_EQ(t.status, "Idle 0 of 7");
  // One refresh at the start, then four phases of seven pages.
  ASSERT_EQ(status_.refreshes.size(), 1u + 4 * 7);
  const char* phases[] = {"Converting", "Composing", "Rendering", "Submitting"};
  // Index 0 is the refresh at the start, and each page then takes four entries. Composing page 3
  // is entry 1 + 2 * 4 + 1 = 10.
  for (int page = 1; page <= 7; ++page)
    for (int p = 0; p < 4; ++p)
      EXPECT_EQ(status_.refreshes[1 + (page - 1) * 4 + p].status,
                std::string(phases[p]) + " " + std::to_string(page) + " of 7");

  // Hidden after the job, with the last texts kept.
  EXPECT_FALSE(Form()->isVisible());
  EXPECT_EQ(Form()->StatusLineLabel()->text(), "Submitting 7 of 7");

  // The next job shows it again and refreshes it; "of" is the last page of the range.
  status_.refreshes.clear();
  printer_.SetPrintRange(2, 5);
  bool shown = false;
  {
    const DecodeHook hook(printer_, [&](int) { shown = shown || Form()->isVisible(); });
    printer_.PrintJob();
  }
  EXPECT_TRUE(shown);
  // Pages 2 to 5 are four pages, which gives 1 + 16 = 17 refreshes.
  ASSERT_EQ(status_.refreshes.size(), 1u + 4 * 4);
  EXPECT_EQ(status_.refreshes.front().first, "2");
  EXPECT_EQ(status_.refreshes.front().last, "5");
  // The compared ending is five characters long, and it names page 5, not the count of four pages.
  for (const Texts& r : status_.refreshes)
    EXPECT_EQ(r.status.substr(r.status.size() - 5), " of 5") << r.status;
  EXPECT_EQ(status_.refreshes[1].status, "Converting 2 of 5");
}

TEST_F(PrintStatus, FineWidePages) {
  printer_.SetFileName(Pages(1, "WIDE.APF", true, true));
  printer_.PrintJob();
  ASSERT_FALSE(status_.refreshes.empty());
  EXPECT_EQ(status_.refreshes.front().resolution, "high");
  EXPECT_EQ(status_.refreshes.front().width, "2048");
}

TEST_F(PrintStatus, AbortWhilePageTwoDecodes) {
  const struct {
    const char* how;
    std::function<void(qv::TStandardFaxPrinterStatusDisplay*)> act;
  } cases[] = {
      {"button", [](auto* f) { QTest::mouseClick(f->AbortButton(), Qt::LeftButton); }},
      {"Esc", [](auto* f) { QTest::keyClick(f, Qt::Key_Escape); }},
      {"close", [](auto* f) { f->close(); }},
  };
  const std::string file = Pages(3, "FAX0002.APF");
  for (const auto& c : cases) {
    // Empties the log before each way of aborting; otherwise the entry left by the previous pass
    // would satisfy the search below.
    qvtest::WriteBytes(dir_.File("FAXPRINT.LOG"), {});
    printer_.SetFileName(file);
    bool pressed = false;
    {
      const DecodeHook hook(printer_, [&](int page) {
        // Page 2 yields more than once, and the flag is set before acting, so each job is aborted
        // a single time.
        if (page == 2 && !pressed) {
          pressed = true;
          ASSERT_TRUE(Form()->isVisible());
          c.act(Form());
        }
      });
      printer_.PrintJob();
    }
    EXPECT_TRUE(pressed) << c.how;
    // An aborted job leaves no PDF behind, although page 1 was already through all its phases.
    EXPECT_FALSE(FileExists(seam_.Pdf())) << c.how;
    EXPECT_FALSE(Form()->isVisible()) << c.how;
    const std::string log = ReadText(dir_.File("FAXPRINT.LOG"));
    EXPECT_NE(log.find(" aborted at "), std::string::npos) << c.how << log;
    EXPECT_EQ(log.find(" finished at "), std::string::npos) << c.how << log;
  }
  // Outside a job the button does nothing but run pending events.
  QTest::mouseClick(Form()->AbortButton(), Qt::LeftButton);
  EXPECT_FALSE(Form()->isVisible());
}

TEST_F(PrintStatus, RemovedDisplayLeavesNoWindow) {
  // Made on the heap so that it can be destroyed while the printer still refers to it; the printer
  // must then forget the pointer by itself.
  auto* display = new qv::TQvFaxPrinterStatus();
  qv::TQvFaxPrinter printer;
  printer.SetStatusDisplay(display);
  delete display;
  EXPECT_EQ(printer.StatusDisplay(), nullptr);
  printer.SetFileName(Pages(2, "FAX0003.APF"));
  // Adds up the visible top-level windows over all yields, so the sum stays 0 only if none was
  // showing at any of them.
  int windows = 0;
  {
    const DecodeHook hook(printer, [&](int) {
      for (const QWidget* w : QApplication::topLevelWidgets())
        windows += w->isVisible() ? 1 : 0;
    });
    printer.PrintJob();
  }
  EXPECT_EQ(windows, 0);
  // The PDF shows that the job ran to its end without a display.
  EXPECT_TRUE(FileExists(seam_.Pdf()));
}

} // namespace
