#pragma once
// INI files the way the program's settings files are kept: "QV.INI" and the printer driver's
// "QVPD.INI".
//
// Using it
//   IniFile ini("/home/u/.local/share/Quorvelle/QV.INI");
//   int16_t rc = ini.Load();                      // a missing file is an empty one (0)
//   int32_t n = ini.ReadInteger("Dialing", "DialAttempts", 3);
//   ini.WriteString("User", "Name", "Ann");
//   rc = ini.Save();                              // temporary file, fsync, rename (SafeWrite.h)
//
// Reading: sections and keys are compared without regard to case (ASCII); the first of two equal
// sections or keys counts. A value is the text after the first "=", blanks and tabs trimmed, with
// one pair of enclosing double or single quotes removed; nothing else is interpreted (a "," or a
// "\" is an ordinary character). Integers are decimal with an optional sign; anything else, or a
// number outside 32 bits, gives the default. Booleans are integers, true when not 0.
//
// Writing: an update replaces only its own line and keeps the file's spelling of the key; every
// other line (comments, blank lines, unknown sections and keys) stays as it was. A new key ends
// its section (behind the section's last key), a new section ends the file. Integers are written
// in decimal, Booleans as "1" or "0". A value that would not read back as written (blanks at an
// end, enclosing quotes) is written in double quotes; line breaks inside a value become blanks.
// Lines end with CR LF.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

class IniFile {
 public:
  explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // Reads the file: 0, also for a file that does not exist (it is then empty), or the negated
  // file error of the open or read.
  int16_t Load();
  // Takes the content from text instead of the file (lines may end with LF or CR LF).
  void SetText(const std::string& text);
  // The content as Save writes it.
  std::string Text() const;
  // Writes the content through the safe-write helper: 0 or a negated file error; the old file
  // stays whole on failure.
  int16_t Save() const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // The keys of a section, in file order, spelt as in the file.
  std::vector<std::string> SectionKeys(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Runs between writing the temporary file and renaming it over the target; for the tests that
  // kill a save at that moment. Empty by default.
  static void SetBeforeCommitHook(std::function<void()> hook);

 private:
  enum class LineKind { Other, Section, Key };
  struct Line {
    LineKind kind = LineKind::Other;
    std::string text; // the line as it is written
    std::string name; // section name or key, as spelt in the file
    std::string value;
  };

  int FindSection(const std::string& section) const;
  int FindKey(int sectionLine, const std::string& key) const;
  int SectionEnd(int sectionLine) const;

  std::string fileName_;
  std::vector<Line> lines_;
};

// Parses a decimal 32-bit integer with an optional sign and nothing else; false when it is not one.
bool ParseDecimalInt32(const std::string& text, int32_t& value);

} // namespace qv
