// View/Print on the real program, as a user meets it: a received fax recorded by another program
// (python3-dbf) is opened with the keyboard under Xvfb and openbox, its status line is read
// through AT-SPI, and what Print wrote is read back by poppler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"
#include "tests/viewer/PrinterTestSupport.h"

namespace {

const char* kMakeRecTable = R"(
import datetime, sys
import dbf
t = dbf.Table(sys.argv[1], 'DATEREC D; TIMEREC C(5); FROM C(20); PAGES N(2,0); FAXFILE C(12); '
              'NOTES C(60); ARCHIVED L', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append((datetime.date(2026, 12, 19), '09:30', 'ACME Corp', 3, 'FAX0001.APF', 'call back', False))
t.close()
)";

TEST(ViewRecordX11, ReceivedFaxIsReadOutPagedAndPrinted) {
  apptest::AppHome home;
  const qvtest::TempDir& dir = home.Dir();
  std::filesystem::create_directories(home.Home() + "Receive");
  std::ofstream(home.Home() + "QV.INI") << "[Modem]\r\nComPort=0\r\n";
  const std::string fax = printertest::MakeApf(dir, "fax.apf",
                                               {printertest::PatternPage(1728, 1100, 1),
                                                printertest::PatternPage(1728, 1100, 2),
                                                printertest::PatternPage(1728, 1100, 3)});
  std::filesystem::copy_file(fax, home.Home() + "Receive/FAX0001.APF");
  const auto made = qvtest::RunPython(dir, kMakeRecTable, {home.Home() + "QVREC.DBF"});
  ASSERT_EQ(made.status, 0) << made.err;

  const std::string pdf = dir.File("printed.pdf");
  const std::string program = std::string(QV_TOOLS_DIR) + "/../../app/quorvelle";
  const std::string script = std::string(QV_TESTDATA_DIR) + "/../app/records/view_fax_x11.py";
  const auto run = qvtest::RunCaptured(
      dir, {"dbus-run-session", "--", qvtest::kDebianPython, script, program, home.Home(), pdf});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  EXPECT_EQ(printertest::PdfPageCount(dir, pdf), 3);
  const std::string text = printertest::PdfText(dir, pdf);
  EXPECT_EQ(printertest::CountOf(text, "ACME Corp - call back"), 3) << text;
  EXPECT_NE(text.find("Page: 3 of 3"), std::string::npos) << text;
}

} // namespace

namespace {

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
  const std::string program = std::string(QV_TOOLS_DIR) + "/../../app/quorvelle";
  const std::string script =
      std::string(QV_TESTDATA_DIR) + "/../app/records/record_commands_x11.py";
  const auto run = qvtest::RunCaptured(
      dir, {"dbus-run-session", "--", qvtest::kDebianPython, script, program, home.Home()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

} // namespace
