#pragma once
// Bringing a fax body into one shape before it is sent or shown: every page drawn onto a white
// page of 1664 x 2156 pixels (taller pages keep their height) and coded again at fine resolution,
// 1664 pixels at the left of each 1728-pixel line, with black pixels at column 1663 of the first
// and the last line.
#include <string>
#include <vector>

namespace qv {

// The white page every body page is drawn onto.
constexpr int kNormalPageWidth = 1664;
constexpr int kNormalPageHeight = 2156;

// Re-renders each page n of Src into Dir + "TEMP" + n + ".apf" (Dir ends in "/") and adds each
// file written to List. True when Src has pages and every page succeeded; a page that fails
// (cannot be decoded, drawn or converted) has no file. Failures to read Src's page count raise.
bool RerenderFaxPages(const std::string& Src, const std::string& Dir,
                      std::vector<std::string>& List);

// Copies List[0] to Dest and appends every further listed file that exists. True when Dest is
// whole; on failure Dest is removed.
bool CombineFaxFiles(const std::vector<std::string>& List, const std::string& Dest);

// True and nothing done when Src does not exist. Otherwise re-renders every page of Src straight
// into Dest in one conversion, which writes Dest whole or not at all; returns whether every page
// succeeded. On failure Dest is as it was before (no partial file).
bool NormaliseFaxFile(const std::string& Src, const std::string& Dest);

} // namespace qv
