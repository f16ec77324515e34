// Print jobs of TQvFaxPrinter through the PDF printer: sheets, events, abort, failures, the log.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/YieldHook.h"
#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"

namespace {

using namespace printertest;
using qv::TQvFaxPrinter;

// A display that records what the printer asks of it.
class RecordingStatus : public qv::TQvAbstractFaxPrinterStatus {
 public:
  explicit RecordingStatus(std::vector<std::string>& events) : events_(events) { InitDisplay(); }
  ~RecordingStatus() override { DestroyDisplay(); }
  void UpdateDisplay(bool first, bool last) override {
    events_.push_back("display " + std::to_string(first) + std::to_string(last));
    if (first)
      Display()->show();
    if (last)
      Display()->hide();
  }

 protected:
  void CreateDisplay() override { SetDisplay(new qv::StatusForm()); }
  void DestroyDisplay() override { delete Display(); }

 private:
  std::vector<std::string>& events_;
};

class FaxPrinterJob : public ::testing::Test {
 protected:
  FaxPrinterJob() : seam_(dir_.File("out.pdf")) {
    EnsureApplication();
    log_.SetLogFileName(dir_.File("FAXPRINT.LOG"));
    printer_.SetFaxPrinterLog(&log_);
    printer_.OnNextPage = [this](qv::TQvCustomFaxPrinter*, uint16_t cp, uint16_t tp) {
      events_.push_back("next " + std::to_string(cp) + "/" + std::to_string(tp));
    };
    printer_.OnFaxPrintStatus = [this](qv::TQvCustomFaxPrinter*, qv::TFaxPrintProgress code) {
      events_.push_back("status " + std::to_string(code));
      if (onStatus_)
        onStatus_(code);
    };
    printer_.OnFaxPrintLog = [this](qv::TQvCustomFaxPrinter*, qv::TFaxPLCode code) {
      events_.push_back("log " + std::to_string(code));
    };
  }

  // A file of n small fine pages.
  std::string Pages(int n, const std::string& name = "FAX0001.APF", int height = 200) {
    std::vector<PbmImage> pages;
    for (int i = 0; i < n; ++i)
      pages.push_back(PatternPage(1728, height, i));
    return MakeApf(dir_, name, pages);
  }
  std::string Log() const { return ReadText(dir_.File("FAXPRINT.LOG")); }

  TempDir dir_;
  PdfSeam seam_;
  qv::TQvFaxPrinterLog log_;
  TQvFaxPrinter printer_;
  std::vector<std::string> events_;
  std::function<void(qv::TFaxPrintProgress)> onStatus_;
};

TEST_F(FaxPrinterJob, SheetsPerJob) {
  const std::string file = Pages(5);
  const struct {
    bool multiPage;
    QPageLayout::Orientation orientation;
    int sheets;
  } cases[] = {{false, QPageLayout::Portrait, 5},
               {true, QPageLayout::Portrait, 2},
               {true, QPageLayout::Landscape, 3},
               {false, QPageLayout::Landscape, 5}};
  for (const auto& c : cases) {
    qv::Printer().SetOrientation(c.orientation);
    printer_.SetMultiPage(c.multiPage);
    printer_.SetFileName(file);
    printer_.PrintJob();
    EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), c.sheets) << c.multiPage << c.orientation;
    EXPECT_EQ(printer_.CurrentPage(), 0);
    EXPECT_EQ(printer_.Progress(), qv::ppIdle);
  }
  // A part of the file: pages 2..4 four to a sheet make one sheet.
  qv::Printer().SetOrientation(QPageLayout::Portrait);
  printer_.SetMultiPage(true);
  printer_.SetPrintRange(2, 4);
  printer_.PrintJob();
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 1);
}

TEST_F(FaxPrinterJob, FileWithoutPagesPrintsNothing) {
  printer_.SetFileName(MakeEmptyApf(dir_, "EMPTY.APF"));
  EXPECT_EQ(printer_.TotalPages(), 0);
  EXPECT_EQ(printer_.FirstPage(), 0);
  EXPECT_EQ(printer_.LastPage(), 0);
  printer_.PrintJob();
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  EXPECT_FALSE(FileExists(dir_.File("FAXPRINT.LOG")));
  EXPECT_TRUE(events_.empty());
}

// A range whose last page is below its first holds no page: no sheet is printed, not even a
// blank one.
TEST_F(FaxPrinterJob, EmptyRangePrintsNothing) {
  printer_.SetFileName(Pages(3, "FAX0014.APF"));
  printer_.SetPrintRange(3, 2);
  ASSERT_GT(printer_.FirstPage(), printer_.LastPage());
  printer_.PrintJob();
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  EXPECT_FALSE(qv::Printer().Printing());
  EXPECT_EQ(printer_.CurrentPage(), 0);
  EXPECT_TRUE(events_.empty());
}

TEST_F(FaxPrinterJob, EventOrderOfAJob) {
  RecordingStatus display(events_);
  printer_.SetStatusDisplay(&display);
  printer_.SetFileName(Pages(2));
  printer_.PrintJob();
  const std::vector<std::string> page = {"status 4", "display 00", "status 1", "display 00",
                                         "status 2", "display 00", "status 3", "display 00"};
  std::vector<std::string> want = {"display 10", "status 0", "log 0", "next 1/2"};
  want.insert(want.end(), page.begin(), page.end());
  want.push_back("next 2/2");
  want.insert(want.end(), page.begin(), page.end());
  want.insert(want.end(), {"log 1", "display 01", "status 0"});
  EXPECT_EQ(events_, want);
  EXPECT_FALSE(display.Display()->isVisible());
  EXPECT_TRUE(FileExists(seam_.Pdf()));
}

TEST_F(FaxPrinterJob, AbortFromTheStatusEventOfPageTwo) {
  RecordingStatus display(events_);
  printer_.SetStatusDisplay(&display);
  printer_.SetFileName(Pages(3));
  onStatus_ = [this](qv::TFaxPrintProgress code) {
    if (code == qv::ppConverting && printer_.CurrentPage() == 2)
      printer_.AbortJob();
  };
  printer_.PrintJob();
  const std::vector<std::string> page1 = {"next 1/3",   "status 4",   "display 00",
                                          "status 1",   "display 00", "status 2",
                                          "display 00", "status 3",   "display 00"};
  std::vector<std::string> want = {"display 10", "status 0", "log 0"};
  want.insert(want.end(), page1.begin(), page1.end());
  // The abort logs and hides the display; the hidden display is not refreshed again.
  want.insert(want.end(), {"next 2/3", "status 4", "log 2", "display 01"});
  EXPECT_EQ(events_, want);
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  EXPECT_FALSE(qv::Printer().Printing());
  EXPECT_EQ(printer_.CurrentPage(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find(" aborted at "), std::string::npos);
  EXPECT_EQ(log.find(" finished at "), std::string::npos);

  // The next job prints all pages: the abort does not stay with the unpacker.
  onStatus_ = nullptr;
  printer_.PrintJob();
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 3);
}

// An abort after the last page has been drawn, before the job is handed over: nothing is
// submitted, so the job must not be logged as finished.
TEST_F(FaxPrinterJob, AbortDuringTheLastPageIsNoFinishedJob) {
  RecordingStatus display(events_);
  printer_.SetStatusDisplay(&display);
  printer_.SetFileName(Pages(2, "FAX0009.APF"));
  for (const qv::TFaxPrintProgress phase : {qv::ppComposing, qv::ppRendering, qv::ppSubmitting}) {
    events_.clear();
    qv::RemoveFile(dir_.File("FAXPRINT.LOG"));
    onStatus_ = [this, phase](qv::TFaxPrintProgress code) {
      if (code == phase && printer_.CurrentPage() == 2)
        printer_.AbortJob();
    };
    printer_.PrintJob();
    EXPECT_FALSE(FileExists(seam_.Pdf())) << phase;
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "log 2"), 1) << phase;
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "log 1"), 0) << phase;
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "display 01"), 1) << phase;
    EXPECT_EQ(Log().find(" finished at "), std::string::npos) << phase << Log();
    EXPECT_FALSE(display.Display()->isVisible());
    EXPECT_EQ(printer_.CurrentPage(), 0);
  }
}

TEST_F(FaxPrinterJob, AbortWhilePageTwoDecodes) {
  printer_.SetFileName(Pages(3, "FAX0002.APF", 1200));
  int yieldsAfterAbort = 0;
  bool aborted = false;
  const qv::YieldHook previous = qv::SetYieldHook([&] {
    if (aborted) {
      ++yieldsAfterAbort;
    } else if (printer_.CurrentPage() == 2 && printer_.Progress() == qv::ppConverting) {
      aborted = true;
      printer_.AbortJob();
    }
    return false;
  });
  printer_.PrintJob();
  qv::SetYieldHook(previous);
  EXPECT_TRUE(aborted);
  // The decoder stops at its next byte: it yields no more.
  EXPECT_EQ(yieldsAfterAbort, 0);
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  EXPECT_EQ(events_.back(), "log 2");
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "next 3/3"), 0);
}

TEST_F(FaxPrinterJob, DamagedPageFailsTheJob) {
  RecordingStatus display(events_);
  printer_.SetStatusDisplay(&display);
  const std::string file = Pages(3, "FAX0003.APF", 600);
  // Cut the file inside page 2.
  auto bytes = qvtest::ReadBytes(file);
  bytes.resize(bytes.size() / 2);
  qvtest::WriteBytes(file, bytes);
  printer_.SetFileName(file);
  ASSERT_EQ(printer_.TotalPages(), 3);
  try {
    printer_.PrintJob();
    ADD_FAILURE() << "no exception";
  } catch (const qv::EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), qv::errReadBeyondEof);
  }
  EXPECT_FALSE(qv::Printer().Printing());
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  EXPECT_FALSE(display.Display()->isVisible());
  EXPECT_EQ(printer_.CurrentPage(), 0);
  EXPECT_EQ(printer_.Progress(), qv::ppIdle);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[events_.size() - 2], "log 3");
  EXPECT_EQ(events_.back(), "display 01");
  // The printer is ready for the next job.
  printer_.SetPrintRange(1, 1);
  printer_.PrintJob();
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 1);
}

TEST_F(FaxPrinterJob, RefusedJobFails) {
  RecordingStatus display(events_);
  printer_.SetStatusDisplay(&display);
  printer_.SetFileName(Pages(2, "FAX0008.APF"));
  // The PDF printer's file cannot be written: the job is refused at its end.
  setenv("QUORVELLE_PRINTER_PDF", dir_.File("missing/out.pdf").c_str(), 1);
  try {
    printer_.PrintJob();
    ADD_FAILURE() << "no exception";
  } catch (const qv::EQvException& e) {
    EXPECT_EQ(e.ErrorCode(), -qv::ecPathNotFound);
  }
  EXPECT_FALSE(qv::Printer().Printing());
  EXPECT_FALSE(display.Display()->isVisible());
  EXPECT_EQ(printer_.CurrentPage(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find(" failed at "), std::string::npos) << log;
  EXPECT_EQ(log.find(" finished at "), std::string::npos) << log;
}

// The job's print file cannot be written whole (the disk fills up): a PDF cut short is no
// print job to hand over.
TEST_F(FaxPrinterJob, PrintFileCutShortFailsTheJob) {
  printer_.SetFileName(Pages(3, "FAX0011.APF", 1200));
  const std::string target = seam_.Pdf();
  qvtest::WriteBytes(target, {'o', 'l', 'd'});
  // The job's own print file goes into a folder of the test's, to see that none is left.
  const std::string spool = dir_.File("spool");
  std::filesystem::create_directory(spool);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", spool.c_str(), 1);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 16384;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    printer_.PrintJob();
  } catch (const std::exception&) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(failed);
  EXPECT_TRUE(std::filesystem::is_empty(spool));
  EXPECT_TRUE(ReadText(target) == "old") << "the earlier PDF was replaced";
  EXPECT_FALSE(qv::Printer().Printing());
  const std::string log = Log();
  EXPECT_NE(log.find(" failed at "), std::string::npos) << log;
  EXPECT_EQ(log.find(" finished at "), std::string::npos) << log;
}

TEST_F(FaxPrinterJob, LogLinesAreAppendedExactly) {
  const std::string file = Pages(1, "FAX0004.APF");
  qvtest::WriteBytes(dir_.File("FAXPRINT.LOG"), {'o', 'l', 'd', '\r', '\n'});
  printer_.SetFileName(file);
  printer_.PrintJob();
  const std::string log = Log();
  ASSERT_EQ(log.rfind("old\r\n", 0), 0u) << log;
  // "Printing <file> started at <date time>\r\n" then the finished line and an empty line.
  const std::string started = "Printing " + file + " started at ";
  const std::string finished = "Printing " + file + " finished at ";
  const size_t a = log.find(started);
  const size_t b = log.find(finished);
  ASSERT_EQ(a, 5u) << log;
  ASSERT_NE(b, std::string::npos) << log;
  const std::string when = log.substr(a + started.size(), log.find("\r\n", a) - a - started.size());
  EXPECT_FALSE(when.empty());
  EXPECT_EQ(log.find('\n', a), log.find("\r\n", a) + 1); // CR LF, not a bare LF
  EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
  EXPECT_EQ(CountOf(log, "\r\n"), 4);
  EXPECT_EQ(qv::FaxPrintLogLine(qv::plFailed, "F.APF", "now"),
            "Printing F.APF failed at now\r\n\r\n");
  EXPECT_EQ(qv::FaxPrintLogLine(qv::plStarted, "F.APF", "now"),
            "Printing F.APF started at now\r\n");

  // An empty name turns the log off; a folder that is not there is an input/output error.
  log_.SetLogFileName("");
  printer_.PrintJob();
  EXPECT_EQ(Log(), log);
  log_.SetLogFileName(dir_.File("missing/FAXPRINT.LOG"));
  EXPECT_THROW(printer_.PrintJob(), qv::EInOutError);
  EXPECT_FALSE(qv::Printer().Printing());
}

TEST_F(FaxPrinterJob, FileNameSetter) {
  const std::string file = Pages(4, "FAX0005.APF");
  printer_.SetFileName(file);
  EXPECT_EQ(printer_.TotalPages(), 4);
  EXPECT_EQ(printer_.FaxResolution(), 1);
  EXPECT_EQ(printer_.FaxWidth(), 0);
  printer_.SetPrintRange(2, 3);
  // The same name again keeps the range.
  printer_.SetFileName(file);
  EXPECT_EQ(printer_.FirstPage(), 2);
  EXPECT_EQ(printer_.LastPage(), 3);
  // A range beyond the file is kept within it.
  printer_.SetPrintRange(0, 9);
  EXPECT_EQ(printer_.FirstPage(), 1);
  EXPECT_EQ(printer_.LastPage(), 4);

  // A file that cannot be read leaves nothing to print, and the same name reads again.
  const std::string broken = dir_.File("BROKEN.APF");
  qvtest::WriteBytes(broken, {'n', 'o', 't', ' ', 'a', 'p', 'f'});
  EXPECT_THROW(printer_.SetFileName(broken), qv::EQvException);
  EXPECT_EQ(printer_.FileName(), broken);
  EXPECT_EQ(printer_.TotalPages(), 0);
  EXPECT_EQ(printer_.LastPage(), 0);
  printer_.PrintJob();
  EXPECT_FALSE(FileExists(seam_.Pdf()));
  qvtest::WriteBytes(broken, qvtest::ReadBytes(file));
  printer_.SetFileName(broken);
  EXPECT_EQ(printer_.TotalPages(), 4);
  EXPECT_EQ(printer_.LastPage(), 4);
  EXPECT_THROW(printer_.SetFileName(dir_.File("NONE.APF")), qv::EQvException);
}

TEST_F(FaxPrinterJob, PrintJobInsideAJobReturnsAtOnce) {
  printer_.SetFileName(Pages(2, "FAX0006.APF"));
  printer_.OnNextPage = [this](qv::TQvCustomFaxPrinter*, uint16_t, uint16_t) {
    printer_.PrintJob();
  };
  printer_.PrintJob();
  EXPECT_EQ(CountOf(Log(), " started at "), 1);
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 2);
}

// A Print click while a job runs sets the file and calls PrintJob, which returns at once: the
// running job keeps printing its own file, whole.
TEST_F(FaxPrinterJob, ANewFileDuringAJobWaitsForItsEnd) {
  const std::string first = Pages(3, "FAX0012.APF");
  const std::string second = Pages(1, "FAX0013.APF");
  printer_.SetFileName(first);
  printer_.OnNextPage = [&](qv::TQvCustomFaxPrinter*, uint16_t cp, uint16_t) {
    if (cp != 1)
      return;
    printer_.SetFileName(second);
    printer_.PrintJob();
  };
  printer_.PrintJob();
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 3);
  const std::string log = Log();
  EXPECT_NE(log.find("Printing " + first + " finished at "), std::string::npos) << log;
  EXPECT_EQ(log.find(second), std::string::npos) << log;
  // After the job the new file is taken.
  printer_.OnNextPage = nullptr;
  printer_.SetFileName(second);
  EXPECT_EQ(printer_.TotalPages(), 1);
}

// The program has one printer object: a second fax printer that cannot start its job while
// another one prints must leave that other job alone.
TEST_F(FaxPrinterJob, ASecondPrinterCannotTakeARunningJob) {
  const std::string file = Pages(3, "FAX0010.APF");
  printer_.SetFileName(file);
  TQvFaxPrinter other;
  other.SetFileName(file);
  bool refused = false;
  printer_.OnNextPage = [&](qv::TQvCustomFaxPrinter*, uint16_t cp, uint16_t) {
    if (cp != 1)
      return;
    try {
      other.PrintJob();
    } catch (const qv::PrinterError&) {
      refused = true;
    }
  };
  printer_.PrintJob();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(qv::Printer().Printing());
  EXPECT_EQ(PdfPageCount(dir_, seam_.Pdf()), 3);
  EXPECT_NE(Log().find(" finished at "), std::string::npos) << Log();
  EXPECT_EQ(printer_.CurrentPage(), 0);
}

TEST_F(FaxPrinterJob, PartnersAndCaption) {
  {
    std::vector<std::string> ignored;
    RecordingStatus display(ignored);
    qv::TQvFaxPrinterLog log;
    printer_.SetStatusDisplay(&display);
    printer_.SetFaxPrinterLog(&log);
    EXPECT_EQ(display.FaxPrinter(), &printer_);
    EXPECT_EQ(log.FaxPrinter(), &printer_);
  }
  // Partners that are gone unlink themselves: the job runs without them.
  EXPECT_EQ(printer_.StatusDisplay(), nullptr);
  EXPECT_EQ(printer_.FaxPrinterLog(), nullptr);
  printer_.SetFileName(Pages(1, "FAX0007.APF"));
  printer_.PrintJob();
  EXPECT_TRUE(FileExists(seam_.Pdf()));

  // The caption is the job title of the program's one printer.
  TQvFaxPrinter other;
  EXPECT_EQ(other.Caption(), "Quorvelle Fax Printer");
  other.SetCaption("Night faxes");
  EXPECT_EQ(printer_.Caption(), "Night faxes");
  EXPECT_EQ(qv::Printer().Title(), "Night faxes");
  printer_.SetCaption("Quorvelle Fax Printer");
}

} // namespace
