/*
 * Keeps the editable values of a cover in a small text file beside it. Reading looks for the exact
 * name first and then for another spelling in the folder, and splits the text into template name,
 * flags and message. Writing builds the same line layout, saves it under the one standard name and
 * then removes the other spellings, so that a later search cannot find old data. The flag and
 * message helpers convert between the stored text and the values callers work with.
 */
#include "app/covers/CoverDataFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/settings/AppPaths.h"
#include "platform/FileIo.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

bool SameNameAnyCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // The slash stays, so folder + name is a full path again: "SEND/COV00001.FCD" gives "SEND/", a
  // bare name gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Every file of the cover's folder whose name equals the data file's in any case.
std::vector<std::string> SpellingsOf(const std::string& dataFile) {
  std::vector<std::string> found;
  const std::string folder = FolderPart(dataFile);
  const std::string base = BaseName(dataFile);
  std::error_code ec;
  // With the error code a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (SameNameAnyCase(name, base) && entry.is_regular_file(ec))
      found.push_back(folder + name);
  }
  return found;
}

} // namespace

std::string CoverDataFileName(const std::string& coverFile) {
  return ChangeFileExt(coverFile, ".FCD");
}

std::string FindCoverDataFile(const std::string& coverFile) {
  const std::string exact = CoverDataFileName(coverFile);
  std::error_code ec;
  if (std::filesystem::is_regular_file(exact, ec))
    return exact;
  // With several other spellings the first in directory order wins, and that order is not defined.
  const auto spellings = SpellingsOf(exact);
  return spellings.empty() ? std::string() : spellings.front();
}

bool ReadCoverData(const std::string& coverFile, CoverDataFile& data) {
  const std::string name = FindCoverDataFile(coverFile);
  if (name.empty())
    return false;
  PosixFile file;
  if (file.OpenRead(name) != 0)
    return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    if (file.ReadUpTo(buffer, sizeof buffer, got) != 0)
      return false;
    if (got == 0)
      break;
    text.append(buffer, got);
  }
  std::vector<std::string> lines = SplitMessage(text);
  // Guarantees the two header lines, so the accesses and begin() + 2 below stay valid even for an
  // empty file.
  lines.resize(std::max<size_t>(lines.size(), 2));
  CoverDataFile read;
  // A folder in the name would lead outside the Covers folder: only the name counts.
  const auto slash = lines[0].find_last_of("/\\");
  read.TemplateName = slash == std::string::npos ? lines[0] : lines[0].substr(slash + 1);
  read.Flags = lines[1];
  read.MessageLines.assign(lines.begin() + 2, lines.end());
  // The caller's data is replaced only here, after the whole file was read; a failure earlier
  // leaves it untouched.
  data = std::move(read);
  return true;
}

int16_t WriteCoverData(const std::string& coverFile, const CoverDataFile& data) {
  // One value a line: a break inside a value starts a line of its own (message) or becomes a
  // blank (template name and flags), so that the lines stay where readers look for them.
  auto oneLine = [](std::string v) {
    for (char& c : v) {
      if (c == '\r' || c == '\n')
        c = ' ';
    }
    return v;
  };
  std::string text = oneLine(BaseName(data.TemplateName)) + "\r\n" + oneLine(data.Flags) + "\r\n";
  for (const std::string& line : data.MessageLines) {
    // A message line "a", LF, "b" is written as two lines and so comes back from ReadCoverData as
    // two entries.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n')
        continue; // CR LF is one break
      text += line[i] == '\r' || line[i] == '\n' ? std::string("\r\n") : std::string(1, line[i]);
    }
    text += "\r\n";
  }
  const std::string name = CoverDataFileName(coverFile);
  const int16_t rc = WriteFileSafely(name, text.data(), text.size());
  // Leaves before the clean-up: after a failed write another spelling may hold the only copy of
  // the data.
  if (rc != 0)
    return rc;
  for (const std::string& other : SpellingsOf(name)) {
    if (other != name)
      RemoveFile(other);
  }
  return 0;
}

std::string FlagsText(const std::array<bool, 5>& flags) {
  std::string text(5, ' ');
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i])
      text[i] = 'X';
  }
  return text;
}

std::array<bool, 5> FlagsFromText(const std::string& text) {
  std::array<bool, 5> flags{};
  // The length must match exactly, so a flags line that lost its trailing blanks reads as no flag
  // set.
  if (text.size() != flags.size())
    return flags;
  for (size_t i = 0; i < flags.size(); ++i)
    flags[i] = text[i] == 'X';
  return flags;
}

std::string JoinMessage(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      text += "\n";
    text += lines[i];
  }
  return text;
}

std::vector<std::string> SplitMessage(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A break ends a line and does not open a new one: "a" with a final CR LF gives one line, which
  // keeps files whose last line is terminated from gaining an empty entry.
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

} // namespace qv
