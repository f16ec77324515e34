#pragma once
// Appending the pages of one APF file to another, as the cover sheet and the body of a fax are
// joined before it is sent or shown.
#include <string>
#include <vector>

namespace qv {

// Appends every page of Src to Dest: Dest's PageCount becomes the sum, its StationId and
// FileDate stay, Src is not changed, and the page data travels as it is (headers, flags, line
// records or raw streams). Both files are checked first: the signature, a first page inside the
// file, and every counted page's length against the file's size; only the counted pages of Src
// are copied. The pages are written before the header; a failure cuts Dest back to its own last
// page, so that Dest stays the file it was. Dest is held under an exclusive flock for the
// append, so that appends of two programs to one file wait for each other.
//
// Raises EInOutError 2 when a file is missing, EInOutError 5 for Dest and Src being one file,
// EFaxError -8001 for a file that is not an intact APF file or pages that would not fit the
// count, and EInOutError with the file error of a failing read, write or seek.
void AppendFaxFile(const std::string& Dest, const std::string& Src);

// Writes the pages of every file, in order, as one new APF file Dest (through the safe-write
// helper: one fsync and a rename, Dest untouched on failure), with the first file's StationId
// and FileDate. Every file is checked as AppendFaxFile checks; raises as it does.
void JoinFaxFiles(const std::vector<std::string>& Files, const std::string& Dest);

} // namespace qv
