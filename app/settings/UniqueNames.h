#pragma once
// Unique names for new fax files. Each name is reserved by creating its file (O_EXCL), so two
// calls never give one name; the caller writes the file (replacing the empty one) or deletes it
// when it gives up.
#include <cstdint>
#include <string>

namespace qv {

// folder + prefix + N in five digits + ext for the first N from 0 to last whose file could be
// created; the file now exists, empty. "" when every name is taken, the prefix holds a "/", or
// the folder cannot take a new file.
std::string CreateUniqueNumberedFile(const std::string& folder, const std::string& prefix,
                                     const std::string& ext, int32_t last = 99999);

// GetSendDir() + Prefix + nnnnn + ".APF" ("FAX", "COV", "FWD").
std::string MakeUniqueSendFaxName(const std::string& Prefix);
// GetAppDir() + Prefix + nnnnn + ".APF", for a temporary file the caller deletes after use.
std::string MakeUniqueTempFaxName(const std::string& Prefix);

// What the callers say when a name came back empty: "No free fax file name in <folder>".
std::string NoFreeFaxNameText(const std::string& folder);

} // namespace qv
