/*
 * Holds a settings file as a list of lines, each with its written text and the name and value
 * parsed from it, so that an update can change one line and leave the rest alone. Load or SetText
 * fills the list. Reads look for the section's line and then for the key between it and the next
 * section; writes use the same search and change the list in memory. The disk is touched again
 * only by Save, which joins the lines and hands them to SafeWriteFile.
 */
#include "platform/IniFile.h"

#include <cctype>
#include <climits>
#include <mutex>

#include "platform/FileIo.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

// Guards gBeforeCommit, which is one hook shared by all IniFile objects; the line lists themselves
// have no lock.
std::mutex gHookMutex;
std::function<void()> gBeforeCommit;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b]))
    ++b;
  while (e > b && IsBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

// Trims before unquoting, so blanks inside the quotes survive. Only the outer pair goes: "'a'"
// gives 'a', and a lone quote character stays as it is.
std::string ValueFromText(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

// The value as written: one line, quoted when trimming or unquoting would change it on reading.
std::string TextFromValue(const std::string& value) {
  std::string v = value;
  for (char& c : v) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  // Tested after line breaks became blanks, so a value ending in a line break is quoted too. A
  // value already enclosed in quotes gets a second pair, of which reading removes just the outer
  // one.
  const bool needsQuotes =
      !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                     (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()));
  return needsQuotes ? "\"" + v + "\"" : v;
}

} // namespace

// Leaves value untouched when it returns false, which includes an empty text and a sign without
// digits.
bool ParseDecimalInt32(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size())
    return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    v = v * 10 + (text[i] - '0');
    // Checking after each digit keeps v far from 64-bit overflow. The limit is one above INT32_MAX
    // so that -2147483648 can pass; the same digits without the minus are rejected below.
    if (v > static_cast<int64_t>(INT32_MAX) + 1)
      return false;
  }
  if (negative)
    v = -v;
  if (v > INT32_MAX || v < INT32_MIN)
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

void IniFile::SetBeforeCommitHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gBeforeCommit = std::move(hook);
}

int16_t IniFile::Load() {
  // The old lines go first, so a failed load leaves the object empty. Check the result before
  // saving, or the empty list replaces the file's content.
  lines_.clear();
  PosixFile file;
  int16_t rc = file.OpenRead(fileName_);
  // Only a missing file counts as empty; a missing folder is -3 and is reported.
  if (rc == -2)
    return 0; // no file yet: every value takes its default
  if (rc != 0)
    return rc;
  std::string text;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    rc = file.ReadUpTo(buffer, sizeof buffer, got);
    if (rc != 0)
      return rc;
    if (got == 0)
      break;
    text.append(buffer, got);
  }
  SetText(text);
  return 0;
}

void IniFile::SetText(const std::string& text) {
  lines_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A final line break does not start another line: "a=1" plus a line break gives one line, not
    // two.
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos)
      end = text.size();
    std::string raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r')
      raw.pop_back();
    pos = next;

    Line line;
    line.text = raw;
    const std::string t = Trim(raw);
    // Tested before the key case, so "[a=b]" is a section. The name ends at the first "]"; text
    // behind it stays in the line but is not interpreted.
    if (!t.empty() && t.front() == '[' && t.find(']') != std::string::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(t.substr(1, t.find(']') - 1));
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' &&
               t.find('=') != std::string::npos) {
      const size_t eq = raw.find('=');
      line.name = Trim(raw.substr(0, eq));
      // A line such as "=x" has no name and stays of kind Other, so it is kept and written back
      // but never found.
      if (!line.name.empty()) {
        line.kind = LineKind::Key;
        line.value = ValueFromText(raw.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    // Each line gets CR LF, the last one too, so a file that was read with plain LF is converted
    // when saved.
    out += "\r\n";
  }
  return out;
}

int16_t IniFile::Save() const {
  const std::string text = Text();
  SafeWriteFile out;
  int16_t rc = out.Begin(fileName_);
  if (rc != 0)
    return rc;
  rc = out.File().WriteAll(text.data(), text.size());
  if (rc != 0)
    return rc;
  {
    // The lock is held while the hook runs, so the hook must not call Save or SetBeforeCommitHook
    // itself.
    std::lock_guard<std::mutex> lock(gHookMutex);
    if (gBeforeCommit)
      gBeforeCommit();
  }
  return out.Commit();
}

int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section && SameName(lines_[i].name, section))
      return static_cast<int>(i);
  }
  return -1;
}

// Gives the index just past the section's lines: for [A], x=1, [B], the section at 0 ends at 2.
// The last section ends at the size of the list.
int IniFile::SectionEnd(int sectionLine) const {
  size_t i = static_cast<size_t>(sectionLine) + 1;
  while (i < lines_.size() && lines_[i].kind != LineKind::Section)
    ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, const std::string& key) const {
  // Accepts the -1 of a failed FindSection, so callers can chain the two searches without a test
  // between them.
  if (sectionLine < 0)
    return -1;
  const int end = SectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::Key && SameName(lines_[i].name, key))
      return i;
  }
  return -1;
}

bool IniFile::SectionExists(const std::string& section) const {
  return FindSection(section) >= 0;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> IniFile::SectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  const int s = FindSection(section);
  if (s < 0)
    return keys;
  const int end = SectionEnd(s);
  for (int i = s + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::Key)
      keys.push_back(lines_[i].name);
  }
  return keys;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const int k = FindKey(FindSection(section), key);
  return k < 0 ? def : lines_[k].value;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
  const int k = FindKey(FindSection(section), key);
  int32_t v = 0;
  // A missing key, an empty value and a text like "12a" all give def.
  return k >= 0 && ParseDecimalInt32(lines_[k].value, v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // The value must be numeric: "yes" does not parse and gives the default, while "2" is true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Line line;
  line.kind = LineKind::Key;
  // Passing the value through its written form and back makes a read before Save return what a
  // later Load would.
  line.value = ValueFromText(TextFromValue(value));
  int s = FindSection(section);
  int k = FindKey(s, key);
  if (k >= 0) {
    // Keeps the file's spelling of the key but not the blanks around "=": "Name = x" becomes
    // "Name=y".
    line.name = lines_[k].name;
    line.text = line.name + "=" + TextFromValue(value);
    lines_[k] = std::move(line);
    return;
  }
  line.name = key;
  line.text = key + "=" + TextFromValue(value);
  if (s < 0) {
    // Puts an empty line before the new section unless the list is empty or already ends in a
    // blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty())
      lines_.push_back(Line{});
    Line header;
    header.kind = LineKind::Section;
    header.name = section;
    header.text = "[" + section + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(line));
    return;
  }
  // Behind the section's last key, so that blank lines and a comment leading into the next
  // section stay with that section.
  int at = s + 1;
  // For [A], x=1, an empty line and [B], at becomes 2 and the new key lands right behind x=1. In a
  // section without keys it goes directly under the header.
  const int end = SectionEnd(s);
  for (int i = s + 1; i < end; ++i) {
    if (lines_[i].kind == LineKind::Key)
      at = i + 1;
  }
  lines_.insert(lines_.begin() + at, std::move(line));
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

} // namespace qv
