/*
 * Adds the record of a received fax to the table, and removes the file of a reception that failed.
 * Adding is all or nothing: the first error code from append, a field or the post cancels the
 * record and is reported as 0 with a reason. Deleting compares resolved folder paths, so links and
 * ".." in either path do not mislead it.
 */
#include "app/receive/ReceivedFaxRecord.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings/AppPaths.h"
#include "xbase/DbfTable.h"

namespace qv {

namespace {

std::string Formatted(const char* format, const std::tm& tm) {
  char text[16];
  // strftime returns 0 when the text does not fit, which gives an empty string. "%Y%m%d" needs 8
  // characters and the terminator, well within 16.
  const size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

// The real path of a folder, or "" when it has none.
std::string RealFolder(const std::string& folder) {
  char buffer[PATH_MAX];
  return ::realpath(folder.c_str(), buffer) ? std::string(buffer) : std::string();
}

} // namespace

uint32_t AppendReceivedRecord(DbfTable& table, const ReceivedFax& fax, std::string& why) {
  why.clear();
  std::tm tm{};
  ::localtime_r(&fax.When, &tm);
  // 120 pages are stored as 99, and a negative count as 0.
  const int32_t pages = std::clamp(fax.Pages, 0, kMaxRecordedPages);
  int16_t rc = table.Append();
  if (rc == 0) {
    const int16_t set[] = {
        table.SetFieldText("DATEREC", Formatted("%Y%m%d", tm)),
        table.SetFieldText("TIMEREC", Formatted("%H:%M", tm)),
        table.SetFieldText("FROM", fax.From),
        table.SetFieldNumber("PAGES", pages),
        table.SetFieldText("FAXFILE", BaseName(fax.File)),
        table.SetFieldBool("ARCHIVED", false),
    };
    // Every setter has already run by now; the loop keeps the first non-zero code, and the post
    // happens only if there was none.
    for (const int16_t r : set)
      if (r != 0 && rc == 0)
        rc = r;
    if (rc == 0)
      rc = table.Post();
    if (rc != 0)
      table.Cancel();
  }
  if (rc != 0) {
    why = table.LastErrorText();
    return 0;
  }
  return table.RecordCount();
}

bool DeletePartialReceivedFile(const std::string& file, const std::string& receiveDir) {
  if (file.empty())
    return false;
  const auto slash = file.find_last_of('/');
  // The slash is kept, so "/a.fax" gives "/" and not an empty folder; a bare name means the
  // current folder.
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string inside = RealFolder(folder);
  // Without the empty test, two folders that cannot be resolved would compare as equal.
  if (inside.empty() || inside != RealFolder(receiveDir))
    return false;
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is refused instead of followed.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  return ::unlink(file.c_str()) == 0;
}

} // namespace qv
