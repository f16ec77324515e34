/*
 * Reserves numbered file names by trying to create each in turn, so the file system itself decides
 * who gets a name. The two fax helpers differ only in the folder they pass.
 */
#include "app/settings/UniqueNames.h"

#include <cstdio>

#include "app/settings/AppPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileIo.h"
#include "platform/SafeWrite.h"

namespace qv {

std::string CreateUniqueNumberedFile(const std::string& folder, const std::string& prefix,
                                     const std::string& ext, int32_t last) {
  // A slash would let the name point outside the given folder.
  if (prefix.find('/') != std::string::npos || ext.find('/') != std::string::npos)
    return {};
  for (int32_t n = 0; n <= last; ++n) {
    char digits[16];
    // Pads with zeros to five digits: 7 becomes 00007.
    std::snprintf(digits, sizeof digits, "%5.5d", static_cast<int>(n));
    const std::string name = folder + prefix + digits + ext;
    PosixFile file;
    const int16_t rc = CreateExclusive(file, name);
    if (rc == 0) {
      // A failed close gives up the name, so the file is removed again.
      if (file.Close() != 0) {
        RemoveFile(name);
        return {};
      }
      return name;
    }
    // Only a taken name is worth another number; other errors, such as a missing folder, would
    // just repeat for each one.
    if (rc != errFileExists)
      return {};
  }
  return {};
}

std::string MakeUniqueSendFaxName(const std::string& Prefix) {
  return CreateUniqueNumberedFile(GetSendDir(), Prefix, ".APF");
}

std::string MakeUniqueTempFaxName(const std::string& Prefix) {
  return CreateUniqueNumberedFile(GetAppDir(), Prefix, ".APF");
}

std::string NoFreeFaxNameText(const std::string& folder) {
  return "No free fax file name in " + folder;
}

} // namespace qv
