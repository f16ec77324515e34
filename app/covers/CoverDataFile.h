#pragma once
// The cover data file kept beside each rendered cover sheet, "SEND/COVnnnnn.FCD": what the
// outgoing record does not hold, so that the cover can be edited and rendered again.
//
//   line 1      the template's file name without folder ("qv0001.fct")
//   line 2      the five importance flags, "X" for set and a blank for not, in the order Urgent,
//               For Review, Please Comment, Please Reply, Please Recycle
//   line 3 ...  the cover message, one line per line
//
// Every line ends with CR LF. The file is written as COVnnnnn.FCD and found in any case.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct CoverDataFile {
  std::string TemplateName = "qv0001.fct";
  std::string Flags; // as stored; FlagsFromText reads it
  std::vector<std::string> MessageLines;
};

// The default template of a fax without cover data.
constexpr const char* kDefaultCoverTemplate = "qv0001.fct";

// The cover's name with the extension ".FCD".
std::string CoverDataFileName(const std::string& coverFile);
// The cover data file that exists for the cover, in whatever case it is spelt; "" when none.
std::string FindCoverDataFile(const std::string& coverFile);

// Reads the cover's data file: false (and data left as it was) when there is none. A template
// given with a folder ("../x.fct") gives its base name; missing lines are empty.
bool ReadCoverData(const std::string& coverFile, CoverDataFile& data);
// Writes COVnnnnn.FCD beside the cover through the safe-write helper (a file of the same name in
// another case is removed afterwards). 0 or a negated file error.
int16_t WriteCoverData(const std::string& coverFile, const CoverDataFile& data);

// "X  X " and back; a text that is not five characters long gives no flag.
std::string FlagsText(const std::array<bool, 5>& flags);
std::array<bool, 5> FlagsFromText(const std::string& text);

// The message lines joined with line breaks, and a message split into its lines (CR LF, LF or
// CR; an empty message has none).
std::string JoinMessage(const std::vector<std::string>& lines);
std::vector<std::string> SplitMessage(const std::string& text);

} // namespace qv
