// View/Print on the real program, as a user meets it: a received fax recorded by another program
// (python3-dbf) is opened with the keyboard under Xvfb and openbox, its status line is read
// through AT-SPI, and what Print wrote is read back by poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/faxfiles/FaxNormalise.h"
#include "app/viewerform/FaxViewerForm.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"
#include "tests/viewer/PrinterTestSupport.h"

namespace {

using qvtest::PbmImage;

// The page as View shows and prints it: cut at the normalised width on the white page, black at
// the right edge of its first and last line (which give the page its width and height when it
// is read back).
PbmImage NormalisedChart(const PbmImage& page) {
  PbmImage chart =
      PbmImage::Blank(qv::kNormalPageWidth, std::max(page.height, qv::kNormalPageHeight));
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < qv::kNormalPageWidth; ++x)
      if (page.Pixel(x, y))
        chart.Set(x, y);
  chart.Set(qv::kNormalPageWidth - 1, 0);
  chart.Set(qv::kNormalPageWidth - 1, chart.height - 1);
  return chart;
}

// pdftoppm's first sheet of pdf against the chart fitted to the page, with the comparison of the
// printer tests. Where the page lies on the sheet follows from the heights of the header and
// footer the viewer form's printer draws, so the chart is printed once here by a form of this
// process (the same printer settings: the PDF printer's defaults).
void ExpectFirstSheetShowsTheChart(const qvtest::TempDir& dir, const std::string& pdf,
                                   const PbmImage& chart) {
  const std::string apf = printertest::MakeApf(dir, "chart.apf", {chart});
  setenv("QUORVELLE_PRINTER_PDF", dir.File("layout.pdf").c_str(), 1);
  qv::TFaxViewer form;
  qv::TQvCustomFaxPrinter& printer = form.FaxPrinter();
  printer.SetPrintScale(qv::psFitToPage);
  printer.SetFileName(apf);
  printer.PrintJob();
  const qv::PrintRect r = printertest::PageImageArea(printer, 1);
  unsetenv("QUORVELLE_PRINTER_PDF");
  const qv::PrintSize size =
      qv::SizeOnPaper(chart.width, chart.height, r.Width(), r.Height(), qv::psFitToPage);
  ASSERT_GT(size.width, 0);
  const PbmImage sheet = printertest::RenderSheet(dir, pdf, 1, qv::Printer().Resolution());
  ASSERT_GT(sheet.width, 0);
  EXPECT_LE(printertest::CountMismatches(sheet, r.left, r.top, chart, size.width, size.height),
            size.width * size.height / 2000);
}

const char* kMakeRecTable = R"(
import datetime, sys
import dbf
t = dbf.Table(sys.argv[1], 'DATEREC D; TIMEREC C(5); FROM C(20); PAGES N(2,0); FAXFILE C(12); '
              'NOTES C(60); ARCHIVED L', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append((datetime.date(2026, 12, 19), '09:30', 'ACME Corp', 3, 'FAX0001.APF', 'call back', False))
t.close()
)";

// The program folder of one received fax of pages, FAX0001.APF, recorded by python3-dbf.
void MakeReceivedFax(const apptest::AppHome& home, const std::vector<PbmImage>& pages) {
  std::filesystem::create_directories(home.Home() + "Receive");
  std::ofstream(home.Home() + "QV.INI") << "[Modem]\r\nComPort=0\r\n";
  const std::string fax = printertest::MakeApf(home.Dir(), "fax.apf", pages);
  std::filesystem::copy_file(fax, home.Home() + "Receive/FAX0001.APF");
  const auto made = qvtest::RunPython(home.Dir(), kMakeRecTable, {home.Home() + "QVREC.DBF"});
  ASSERT_EQ(made.status, 0) << made.err;
}

// Runs the records' script name on the build's program: the program's path, then args.
qvtest::Captured RunScript(const qvtest::TempDir& dir, const std::string& name,
                           const std::vector<std::string>& args) {
  std::vector<std::string> argv = {qvtest::kDebianPython,
                                   std::string(QV_TESTDATA_DIR) + "/../app/records/" + name,
                                   std::string(QV_TOOLS_DIR) + "/../../app/quorvelle"};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::RunCaptured(dir, argv);
}

TEST(ViewRecordX11, ReceivedFaxIsReadOutPagedAndPrinted) {
  apptest::AppHome home;
  const qvtest::TempDir& dir = home.Dir();
  const PbmImage first = printertest::BlockPage(1728, 1100, 1);
  ASSERT_NO_FATAL_FAILURE(MakeReceivedFax(home, {first, printertest::PatternPage(1728, 1100, 2),
                                                 printertest::PatternPage(1728, 1100, 3)}));

  const std::string pdf = dir.File("printed.pdf");
  const auto run = RunScript(dir, "view_fax_x11.py", {home.Home(), pdf});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  EXPECT_EQ(printertest::PdfPageCount(dir, pdf), 3);
  const std::string text = printertest::PdfText(dir, pdf);
  EXPECT_EQ(printertest::CountOf(text, "ACME Corp - call back"), 3) << text;
  EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos) << text;
  ExpectFirstSheetShowsTheChart(dir, pdf, NormalisedChart(first));
}

// Forward, Edit and Notes on the real program: the received fax becomes an outgoing one with a
// copy of its file, the outgoing tab is shown and the received record stays as it was; the fax
// information editor and the notes change only their fields.
TEST(RecordCommandsX11, ForwardEditAndNotes) {
  apptest::AppHome home;
  ASSERT_NO_FATAL_FAILURE(MakeReceivedFax(home, {printertest::PatternPage(1728, 600, 1),
                                                 printertest::PatternPage(1728, 600, 2),
                                                 printertest::PatternPage(1728, 600, 3)}));
  const auto run = RunScript(home.Dir(), "forward_and_edit_x11.py", {home.Home()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

const char* kMakeOutTable = R"(
import sys
import dbf
t = dbf.Table(sys.argv[1], 'SUBJECT C(50); DATESENT D; TIMESENT C(5); RECIPIENT C(35); '
              'PHONE C(25); LASTRESULT C(100); FAXDOC C(12); FAXCOVER C(12); NOTES C(50); '
              'CODES C(25); ARCHIVED L', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Figures', None, '', 'Anna', '123', '', 'FAX00001.APF', 'COV00001.APF', 'n', 'c',
          False))
t.close()
)";

// Clone, Delete (cover and body) and Archive (Enter, then Yes) on the real
// program, checked by dbfread and the SEND folder's listing.
TEST(RecordCommandsX11, CloneDeleteAndArchiveByKeyboard) {
  apptest::AppHome home;
  const qvtest::TempDir& dir = home.Dir();
  std::filesystem::create_directories(home.Home() + "SEND");
  std::ofstream(home.Home() + "QV.INI") << "[Modem]\r\nComPort=0\r\n";
  std::ofstream(home.Home() + "SEND/FAX00001.APF") << "body pages";
  std::ofstream(home.Home() + "SEND/COV00001.APF") << "cover page";
  std::ofstream(home.Home() + "SEND/COV00001.FCD") << "qv0001.fct\r\n     \r\nHello\r\n";
  const auto made = qvtest::RunPython(dir, kMakeOutTable, {home.Home() + "QVOUT.DBF"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto run = RunScript(dir, "record_commands_x11.py", {home.Home()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

} // namespace
