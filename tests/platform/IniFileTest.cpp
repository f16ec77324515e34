/*
 * Checks an INI reader and writer on text held in memory, and on real files only in the last test.
 * SetText supplies the input, the Read calls look up a section and key without regard to case, the
 * Write calls change the held text, and Text shows the result. The path given to the constructor
 * matters only to Load and Save, so the other tests pass a dummy name.
 */
#include "platform/IniFile.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

using qv::IniFile;

// Count and the Dialing section both appear twice, so the tables below also show that the first
// key and the first section win.
const char kFile[] = "; kept\r\n"
                     "[Dialing]\r\n"
                     "dialprefix = 9,\r\n"
                     "Wav=C:\\new\\x.wav\r\n"
                     "Quoted=\"  two  \"\r\n"
                     "Single='x'\r\n"
                     "Odd=\"x\r\n"
                     "Empty=\r\n"
                     "Count=-12\r\n"
                     "Hex=0x10\r\n"
                     "Big=2147483648\r\n"
                     "Mixed=12abc\r\n"
                     "Flag=2\r\n"
                     "Count=99\r\n"
                     "\r\n"
                     "# also kept\r\n"
                     "[dialing]\r\n"
                     "Late=1\r\n";

TEST(IniFile, ReadsValuesAsTheyStand) {
  IniFile ini("unused");
  ini.SetText(kFile);
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"DialPrefix", "9,"},   {"WAV", "C:\\new\\x.wav"},
      {"Quoted", "  two  "},  {"Single", "x"},
      {"Odd", "\"x"},         {"Empty", ""},
      {"Missing", "default"}, {"Late", "default"}, // only the first of two equal sections counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString("DIALING", c.key, "default"), c.want) << c.key;
  // A number must fill the whole value and fit 32 bits, otherwise the default 7 comes back:
  // 2147483648 is one above the largest int32_t, and 12abc is not read as 12.
  struct Number {
    const char* key;
    int32_t want;
  } numbers[] = {{"Count", -12}, {"Hex", 7}, {"Big", 7}, {"Mixed", 7}, {"Wav", 7}, {"Flag", 2}};
  for (const Number& n : numbers)
    EXPECT_EQ(ini.ReadInteger("Dialing", n.key, 7), n.want) << n.key;
  EXPECT_TRUE(ini.ReadBool("Dialing", "Flag", false));
  EXPECT_FALSE(ini.ReadBool("Dialing", "Empty", false));
  EXPECT_TRUE(ini.ReadBool("Dialing", "Mixed", true)); // not a number: the default
  EXPECT_TRUE(ini.ValueExists("dialing", "EMPTY"));
  EXPECT_FALSE(ini.SectionExists("Modem"));
}

TEST(IniFile, UpdatesKeepEveryOtherLine) {
  IniFile ini("unused");
  ini.SetText("; head\n[User]\nname=Ann\n\n; modem below\n[Modem]\nComPort=1\n");
  // The key keeps the spelling already in the file: writing Name changes the value of the line
  // that says name.
  ini.WriteString("USER", "Name", "Bob");
  // A new key goes below the section's last entry, ahead of the blank line and the comment that
  // lead to the next section. Line ends come out as CR LF although the input had LF alone.
  ini.WriteString("User", "Fax", "123");
  ini.WriteInteger("Modem", "FaxClass", 2);
  ini.WriteBool("Receive", "Sound", true);
  EXPECT_EQ(ini.Text(), "; head\r\n[User]\r\nname=Bob\r\nFax=123\r\n\r\n; modem below\r\n"
                        "[Modem]\r\nComPort=1\r\nFaxClass=2\r\n\r\n[Receive]\r\nSound=1\r\n");
}

TEST(IniFile, ValuesReadBackAsWritten) {
  const std::string values[] = {"",           "plain",    " lead", "trail ",
                                "\"quoted\"", "'single'", "a=b;c", "semi;colon"};
  for (const std::string& v : values) {
    IniFile ini("unused");
    // Reading drops blanks after the equals sign and one pair of surrounding quotes, so a value
    // such as " lead" or 'single' comes back whole only if the writer protects it.
    ini.WriteString("S", "K", v);
    IniFile again("unused");
    again.SetText(ini.Text());
    EXPECT_EQ(again.ReadString("S", "K", "?"), v) << v;
  }
  IniFile ini("unused");
  // CR and LF each turn into one space, hence two spaces in the result.
  ini.WriteString("S", "K", "two\r\nlines");
  EXPECT_EQ(ini.Text(), "[S]\r\nK=two  lines\r\n") << "a value stays on its own line";
}

TEST(IniFile, LoadAndSaveAFile) {
  qvtest::TempDir dir;
  IniFile missing(dir.File("none.ini"));
  // A file that does not exist loads as an empty text and counts as success.
  EXPECT_EQ(missing.Load(), 0);
  EXPECT_EQ(missing.Text(), "");
  IniFile ini(dir.File("a.ini"));
  ini.WriteInteger("S", "N", 5);
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_EQ(qvtest::ReadBytes(dir.File("a.ini")),
            std::vector<uint8_t>({'[', 'S', ']', '\r', '\n', 'N', '=', '5', '\r', '\n'}));
  IniFile back(dir.File("a.ini"));
  ASSERT_EQ(back.Load(), 0);
  EXPECT_EQ(back.ReadInteger("s", "n", 0), 5);
  IniFile folder(dir.Path());
  EXPECT_NE(folder.Save(), 0) << "a folder is never replaced";
}

} // namespace
