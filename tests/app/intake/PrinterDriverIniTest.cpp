// "QVPD.INI" as the driver reads it (Python's configparser stands in for any INI reader).
#include "app/intake/PrinterDriverIni.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings/AppPaths.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"

namespace {

// configparser lowers key names by default; optionxform = str turns that off, so a key written in
// another case is not found. The script then ends with an error, and the status check catches it.
const char* kReadIni = R"(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c.read(sys.argv[1])
print(c.sections())
print(c['Location']['QVOutPath'])
print(c['Location']['QVExecutable'])
print(c['Other']['Kept'])
)";

TEST(PrinterDriverIni, BothKeysForEveryProgramFolder) {
  apptest::AppHome home;
  std::filesystem::create_directories(home.Home());
  // A section that is not the intake's own, put there first: writing the two keys must leave it as
  // it is.
  qvtest::WriteBytes(home.Home() + "QVPD.INI",
                     {'[', 'O', 't', 'h', 'e', 'r', ']', '\n', 'K', 'e', 'p', 't', '=', '1', '\n'});
  std::string why;
  ASSERT_EQ(qv::WriteKPWPDINI(why), 0) << why;
  const std::string exe = qv::RunningProgramPath();
  EXPECT_FALSE(exe.empty());
  auto read = qvtest::RunPython(home.Dir(), kReadIni, {qv::PrinterDriverIniName()});
  ASSERT_EQ(read.status, 0) << read.err;
  // The new section comes after the one already there, and Kept still reads 1.
  EXPECT_EQ(read.out, "['Other', 'Location']\n" + home.Home() + "SEND/\n" + exe + "\n1\n");

  // The program folder moved: the next start writes the new one into the same keys.
  const std::string moved = home.Dir().Path() + "/moved/";
  std::filesystem::create_directories(moved);
  std::filesystem::copy_file(home.Home() + "QVPD.INI", moved + "QVPD.INI");
  // Home() still gives the old folder, so the expected text below is built from moved.
  setenv("QUORVELLE_HOME", moved.c_str(), 1);
  ASSERT_EQ(qv::WriteKPWPDINI(why), 0) << why;
  read = qvtest::RunPython(home.Dir(), kReadIni, {moved + "QVPD.INI"});
  ASSERT_EQ(read.status, 0) << read.err;
  // Still a single Location section, with the old path replaced and not joined by a second key.
  EXPECT_EQ(read.out, "['Other', 'Location']\n" + moved + "SEND/\n" + exe + "\n1\n");
}

TEST(PrinterDriverIni, AFileThatCannotBeWrittenIsReported) {
  apptest::AppHome home;
  // This makes the write fail even for root, whom a read-only file would not stop.
  std::filesystem::create_directories(home.Home() + "QVPD.INI"); // a folder in its place
  std::string why;
  EXPECT_NE(qv::WriteKPWPDINI(why), 0);
  // The message ends in a colon and a space, after which the system's reason can follow.
  EXPECT_NE(why.find("QVPD.INI could not be written to " + home.Home() + "QVPD.INI: "),
            std::string::npos)
      << why;
}

} // namespace
