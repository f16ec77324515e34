#include "app/settings/FileCopy.h"

#include <sys/stat.h>
#include <vector>

#include "platform/FileIo.h"
#include "platform/SafeWrite.h"

namespace qv {

bool CopyFileTo(const std::string& Source, const std::string& Dest) {
  if (Source.empty() || Dest.empty() || Source == Dest || SameExistingFile(Source, Dest))
    return false;
  // Looked at before it is opened: opening a pipe waits for a writer, a device may block.
  struct stat st {};
  if (::stat(Source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  PosixFile in;
  if (in.OpenRead(Source) != 0 || !in.IsRegular())
    return false;
  SafeWriteFile out;
  if (out.Begin(Dest) != 0)
    return false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    size_t got = 0;
    if (in.ReadUpTo(buffer.data(), buffer.size(), got) != 0)
      return false;
    if (got == 0)
      break;
    if (out.File().WriteAll(buffer.data(), got) != 0)
      return false;
  }
  return out.Commit() == 0;
}

} // namespace qv
