// Fuzzes the cover data file beside a cover sheet: whatever it holds reads as a template name
// without a folder, and what was read, written again, reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/covers/CoverDataFile.h"
#include "tests/fuzz/FuzzScratchDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::FreshFile("COV00001.FCD", data, size);
  const std::string cover = (fuzzdir::ScratchDir() / "COV00001.APF").string();
  qv::CoverDataFile read;
  if (!qv::ReadCoverData(cover, read))
    std::abort();
  if (read.TemplateName.find_first_of("/\\") != std::string::npos)
    std::abort();
  qv::FlagsFromText(read.Flags);
  if (qv::WriteCoverData(cover, read) != 0)
    std::abort();
  qv::CoverDataFile again;
  if (!qv::ReadCoverData(cover, again) || again.TemplateName != read.TemplateName ||
      again.Flags != read.Flags || again.MessageLines != read.MessageLines)
    std::abort();
  return 0;
}
