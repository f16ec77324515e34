/*
 * Builds a file name for a received fax and claims it in the same step, so nothing can take the
 * name between the test and its use. The two public builders supply only a prefix; FreeName adds
 * folder, counter and extension and tries numbers upward from 0001 through Reserve.
 */
#include "engine/receiving/ReceivedFileNames.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

constexpr int kLastCounter = 9999;
constexpr const char* kNoName = "NONAME.APF";

// 0: reserved now; errFileExists: taken; any other code: cannot be created here at all.
int Reserve(const std::string& name) {
  PosixFile file;
  const int rc = CreateExclusive(file, name);
  if (rc == 0)
    file.Close();
  return rc;
}

std::string FreeName(const TFaxSessionRec& s, const std::string& prefix) {
  const std::string dir = s.DestinationDir.empty() ? std::string() : AddBackslash(s.DestinationDir);
  for (int n = 1; n <= kLastCounter; ++n) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%04d", n);
    const std::string name = dir + prefix + counter + "." + s.FaxFileExt.str();
    const int rc = Reserve(name);
    // Only a taken name is worth another number; a missing folder, say, would fail all the later
    // ones alike.
    if (rc != errFileExists)
      return name;
  }
  // In the destination folder too: the current folder is wherever the program was started.
  const std::string noName = dir + kNoName;
  return Reserve(noName) == 0 ? noName : std::string();
}

} // namespace

std::string AddBackslash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/')
    out += '/';
  return out;
}

bool FileExistsNotDir(const std::string& name) {
  struct stat st {};
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string NextCounterName(const TFaxSessionRec& s) {
  return FreeName(s, "FAX");
}

std::string NextMonthDayName(const TFaxSessionRec& s) {
  const std::time_t t = Clock::WallClock::to_time_t(DefaultClock().WallTime());
  std::tm local{};
  localtime_r(&t, &local);
  char prefix[16];
  // tm_mon counts from 0: 5 March has tm_mon 2 and gives "0305".
  std::snprintf(prefix, sizeof prefix, "%02d%02d", (local.tm_mon + 1) % 100, local.tm_mday % 100);
  return FreeName(s, prefix);
}

} // namespace qv
