// The settings file: defaults, a hand-written file kept line for line, Python's reader, the key
// order of a new file, and a save killed before its rename.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialogs/MessageBoxes.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "tests/app/AppHome.h"
#include "tests/support/ProgramRunner.h"

namespace {

using apptest::AppHome;
using qv::TFaxSettings;

// Binary mode keeps the line ends as stored, which the exact comparisons of whole files below
// depend on.
std::string ReadText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// Every key of the file, in odd case and order, with comments, quotes, a [Ports] section, a value
// that is no number and a dial prefix with a comma.
const char kHandWritten[] = "; Quorvelle settings, edited by hand\r\n"
                            "[user]\r\n"
                            "name=Ann Smith\r\n"
                            "FAX = \"+44 20 7946 0000\"\r\n"
                            "Voice=+44 20 7946 0001\r\n"
                            "company='Smith & Co'\r\n"
                            "\r\n"
                            "[Ports]\r\n"
                            "Com1=/dev/ttyACM0\r\n"
                            "\r\n"
                            "[DIALING]\r\n"
                            "DialPrefix=9,\r\n"
                            "; a comma makes the modem pause\r\n"
                            "DialAttempts=x\r\n"
                            "RetryWait=30\r\n"
                            "BlindDial=1\r\n"
                            "IgnoreBusy=0\r\n"
                            "ToneOrPulse=1\r\n"
                            "Timeout=45\r\n"
                            "\r\n"
                            "[Modem]\r\n"
                            "InitString=ATX3\r\n"
                            "ComPort=7\r\n"
                            "FaxClass=2\r\n"
                            "MaximumBPS=14400\r\n"
                            "[Receive]\r\n"
                            "Wav=C:\\new\\x.wav\r\n"
                            "AnswerOnRing=2\r\n"
                            "[Other]\r\n"
                            "Keep=this\r\n";

// Loading needs neither the file nor its folder; the folder is created just before the save. The
// saved text is compared whole, so a new key, a changed default or another order must be changed
// here too.
TEST(Settings, NoFileGivesTheDefaultsAndANewFileHasTheKeyOrder) {
  AppHome home;
  qv::LoadSettings();
  // A reference to the global settings, so the checks see what LoadSettings put there.
  const TFaxSettings& s = qv::Settings;
  EXPECT_EQ(s.ComPort, -1);
  EXPECT_EQ(s.FaxClass, 0);
  EXPECT_EQ(s.MaximumBPS, 9600);
  EXPECT_EQ(s.DialAttempts, 3);
  EXPECT_EQ(s.RetryWait, 60);
  EXPECT_EQ(s.Timeout, 60);
  EXPECT_EQ(s.AnswerOnRing, 1);
  EXPECT_EQ(s.ToneOrPulse, 0);
  EXPECT_FALSE(s.BlindDial || s.IgnoreBusy);
  EXPECT_TRUE(s.UserName.empty() && s.UserFax.empty() && s.Wav.empty() && s.DialPrefix.empty());
  std::filesystem::create_directories(home.Home());
  ASSERT_TRUE(qv::SaveSettings());
  EXPECT_EQ(ReadText(qv::GetIniFileName()),
            "[User]\r\nFax=\r\nName=\r\nVoice=\r\nCompany=\r\n\r\n"
            "[Dialing]\r\nDialPrefix=\r\nDialAttempts=3\r\nRetryWait=60\r\nBlindDial=0\r\n"
            "IgnoreBusy=0\r\nToneOrPulse=0\r\nTimeout=60\r\n\r\n"
            "[Modem]\r\nInitString=\r\nComPort=-1\r\nFaxClass=0\r\nMaximumBPS=9600\r\n\r\n"
            "[Receive]\r\nWav=\r\nAnswerOnRing=1\r\n");
}

TEST(Settings, AHandWrittenFileReadsAndChangesOnlyTheChangedLine) {
  AppHome home;
  std::filesystem::create_directories(home.Home());
  WriteText(qv::GetIniFileName(), kHandWritten);
  qv::LoadSettings();
  TFaxSettings& s = qv::Settings;
  // The keys and sections are written in other case than in a new file, and still match. Double
  // and single quotes around a value are dropped, while the comma in the dial prefix stays.
  EXPECT_EQ(s.UserName, "Ann Smith");
  EXPECT_EQ(s.UserFax, "+44 20 7946 0000");
  EXPECT_EQ(s.UserCompany, "Smith & Co");
  EXPECT_EQ(s.DialPrefix, "9,");
  // The file has x here, which is no number, so memory gets the default of 3. The text in the file
  // is a separate matter: it is still x after the save below.
  EXPECT_EQ(s.DialAttempts, 3);
  EXPECT_EQ(s.RetryWait, 30);
  EXPECT_TRUE(s.BlindDial);
  // Backslashes are ordinary characters; the \n of \new is not read as a line end.
  EXPECT_EQ(s.Wav, "C:\\new\\x.wav");
  // Com1 is the first entry, at index 0.
  EXPECT_EQ(s.PortDevices[0], "/dev/ttyACM0");
  // Memory keeps the 7, so a later save does not alter the user's line. Code that needs a usable
  // port goes through SettingsComNumber, which gives 0 for it.
  EXPECT_EQ(s.ComPort, 7) << "stored as read";
  EXPECT_EQ(qv::SettingsComNumber(s), 0) << "clamped where used";
  EXPECT_EQ(qv::SettingsFaxClass(s), qv::fcClass2);
  EXPECT_EQ(qv::SettingsAnswerOnRing(s), 2);

  // One field changes, so one line may change. Comments, quotes, key case, blank lines, the
  // unknown section and DialAttempts=x must come back byte for byte.
  s.Timeout = 50;
  ASSERT_TRUE(qv::SaveSettings());
  std::string want = kHandWritten;
  want.replace(want.find("Timeout=45"), 10, "Timeout=50");
  EXPECT_EQ(ReadText(qv::GetIniFileName()), want);

  // Python's reader takes all of it, without interpolation.
  const std::string script = "import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.read(sys.argv[1])\n"
                             "for s in c.sections():\n"
                             "    for k, v in c.items(s):\n"
                             "        print(s.lower() + '.' + k + '=' + v.strip('\"\\''))\n";
  const std::string pyFile = home.Dir().File("read.py");
  const std::string out = home.Dir().File("py.txt");
  WriteText(pyFile, script);
  // configparser makes keys lower case but leaves section names alone, so the script lowers those
  // itself and strips the quotes. Its output then has one form whatever the case in the file.
  ASSERT_EQ(qvtest::RunProgram({"/usr/bin/python3", pyFile, qv::GetIniFileName()}, "", out), 0);
  const std::string lines = ReadText(out);
  for (const char* line :
       {"user.name=Ann Smith", "user.fax=+44 20 7946 0000", "user.company=Smith & Co",
        "ports.com1=/dev/ttyACM0", "dialing.dialprefix=9,", "dialing.dialattempts=x",
        "dialing.timeout=50", "modem.maximumbps=14400", "receive.wav=C:\\new\\x.wav",
        "other.keep=this"}) {
    // The added line end makes the value match to its last character, so timeout=50 would not be
    // satisfied by timeout=500.
    EXPECT_NE(lines.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << lines;
  }
}

TEST(Settings, AValueThatIsNoNumberIsReplacedWhenTheSettingChanges) {
  AppHome home;
  std::filesystem::create_directories(home.Home());
  WriteText(qv::GetIniFileName(), "[Dialing]\r\nDialAttempts=x\r\nBlindDial=true\r\n"
                                  "RetryWait=99999999999\r\n");
  qv::LoadSettings();
  TFaxSettings& s = qv::Settings;
  // Each of the three texts falls back to its default: x to 3, true to false, and 99999999999, too
  // large for 32 bits, to 60. The new values below differ from these defaults, so saving has a
  // change to write over the unreadable text.
  ASSERT_EQ(s.DialAttempts, 3);
  ASSERT_FALSE(s.BlindDial);
  ASSERT_EQ(s.RetryWait, 60);
  s.DialAttempts = 5;
  s.BlindDial = true;
  s.RetryWait = 90;
  ASSERT_TRUE(qv::SaveSettings());
  // Read back into a separate object, so the check rests on the file and not on the global that
  // was just set.
  const TFaxSettings again = qv::LoadSettingsFrom(qv::GetIniFileName());
  EXPECT_EQ(again.DialAttempts, 5);
  EXPECT_TRUE(again.BlindDial);
  EXPECT_EQ(again.RetryWait, 90);
}

TEST(Settings, AFileThatCannotBeWrittenIsReportedAndMemoryKeepsTheValues) {
  AppHome home; // the program folder does not exist
  std::vector<std::string> shown;
  // The hook answers in place of the user and joins caption and text, so that one comparison
  // covers both.
  qv::SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t) {
    shown.push_back(caption + "|" + text);
    return qv::kIdOk;
  });
  // The global outlives each test, so it is reset before the one value that matters is set.
  qv::Settings = TFaxSettings();
  qv::Settings.UserName = "Kept";
  EXPECT_FALSE(qv::SaveSettings());
  qv::SetMessageBoxHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Information|Settings could not be saved to " + qv::GetIniFileName() +
                          ": Path not found");
  EXPECT_EQ(qv::Settings.UserName, "Kept");
}

TEST(Settings, ASaveKilledBeforeItsRenameLeavesTheOldFile) {
  AppHome home;
  std::filesystem::create_directories(home.Home());
  const std::string ini = home.Home() + "QV.INI";
  WriteText(ini, kHandWritten);
  ::chmod(ini.c_str(), 0600);
  const std::string tool = std::string(QV_TOOLS_DIR) + "/settingstool";

  int out = -1;
  // The tool stops after preparing the save and before the rename, and reports this on the pipe.
  // Killing it there leaves the moment an interrupted save would leave.
  const pid_t pid = qvtest::StartWithStdoutPipe(
      {tool, "save", home.Home(), "UserName=Bob", "--pause-before-rename"}, out);
  ASSERT_GT(pid, 0);
  std::string said;
  char c;
  // Reading a byte at a time stops exactly at the report. If the tool ends early, read returns 0
  // and the loop ends, so the test fails at the next check instead of waiting.
  while (said.find("PAUSED\n") == std::string::npos && ::read(out, &c, 1) == 1)
    said += c;
  ::close(out);
  ASSERT_EQ(said, "PAUSED\n");
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal shows that the tool was still paused and had not finished by itself.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(ini), kHandWritten);

  // The same save without the pause must succeed in the folder the killed one left behind.
  ASSERT_EQ(qvtest::RunProgram({tool, "save", home.Home(), "UserName=Bob"}), 0);
  std::string want = kHandWritten;
  // The lower-case key from the file is kept and its value replaced. The 14 characters are the
  // whole of name=Ann Smith, so the line end is untouched.
  want.replace(want.find("name=Ann Smith"), 14, "name=Bob");
  EXPECT_EQ(ReadText(ini), want);
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  // The rename puts a new file in the old one's place, so the mode has to be carried over to it.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its mode";

  const std::string dumped = home.Dir().File("dump.txt");
  ASSERT_EQ(qvtest::RunProgram({tool, "dump", home.Home()}, "", dumped), 0);
  // The dump gives the values as read, so the company appears without the quotes it has in the
  // file.
  EXPECT_NE(ReadText(dumped).find("UserName=Bob\nUserCompany=Smith & Co\n"), std::string::npos);
}

} // namespace
