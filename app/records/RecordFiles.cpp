/*
 * Checks a record's file name before joining it to a folder; a refused name becomes "", which the
 * removal skips.
 */
#include "app/records/RecordFiles.h"

#include <unistd.h>

#include "app/tables/FaxTables.h"

namespace qv {

bool IsPlainFileName(const std::string& name) {
  // The length 2 keeps the NUL in the searched set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string RecordFilePath(const std::string& folder, const std::string& name) {
  if (!IsPlainFileName(name))
    return "";
  return FindTableFile(folder, name);
}

void RemoveRecordFile(const std::string& path) {
  if (!path.empty())
    ::unlink(path.c_str()); // never a folder
}

} // namespace qv
