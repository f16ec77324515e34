#pragma once
// A byte copy of one file into another.
#include <string>

namespace qv {

// Copies the bytes of Source into Dest, which is replaced as a whole through the safe-write
// helper (a failure leaves an earlier Dest as it was, and no partial one). False, with nothing
// written, when the two names are one file (however spelt), when Source is no regular file or
// cannot be read, or when Dest cannot be written. No attributes or times are carried over.
bool CopyFileTo(const std::string& Source, const std::string& Dest);

} // namespace qv
