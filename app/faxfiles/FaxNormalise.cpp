#include "app/faxfiles/FaxNormalise.h"

#include <algorithm>
#include <filesystem>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/faxfiles/NormalisedPages.h"
#include "app/settings/FileCopy.h"
#include "codec/ApfFile.h"
#include "codec/FaxConverter.h"
#include "platform/FileIo.h"
#include "platform/QvException.h"

namespace qv {

namespace {

// Writes pages first..last of Src, normalised and coded, as one new APF file Out through the
// converter's APF writer: the records, headers and whole-or-nothing replacement of a conversion,
// and a yield after each page as the converter gives. Errors are raised; a failure leaves no file.
void ConvertNormalisedPages(const std::string& Src, int first, int last, const std::string& Out) {
  NormalisedPages pages(Src, first, last);
  TFaxConverterRec* conv = nullptr;
  CheckQvError(NewConverter(conv, nullptr, nullptr, nullptr, nullptr, ""));
  const struct Dispose {
    TFaxConverterRec*& conv;
    ~Dispose() { DisposeConverter(conv); } // removes an unfinished file
  } dispose{conv};
  SetConverterResolution(conv, true);
  SetConverterMargins(conv, 0, 0);
  CheckQvError(PrepareApfOutput(conv, "", Out));
  for (bool more = true; more;) {
    ++conv->CurrPage;
    for (int32_t y = 0; y < pages.LineCount(); ++y) {
      int len = 0;
      uint8_t* line = pages.Line(y, len);
      CheckQvError(ApfOutputLine(conv, line, len, false, false));
    }
    more = pages.Next();
    CheckQvError(ApfOutputLine(conv, nullptr, 0, true, more));
    CheckQvError(std::min(YieldMessage(), 0));
  }
  CheckQvError(UpdateApfHeader(conv));
  CheckQvError(CloseOutFile(conv->OutFile));
}

// The page count of Src; raises when it is no APF file.
int PageCountOf(const std::string& Src) {
  TApfFileHeader header;
  CheckQvError(ReadApfHeader(Src, header));
  return header.PageCount;
}

} // namespace

bool RerenderFaxPages(const std::string& Src, const std::string& Dir,
                      std::vector<std::string>& List) {
  const int count = PageCountOf(Src);
  if (count <= 0)
    return false;
  bool result = true;
  for (int n = 1; n <= count; ++n) {
    const std::string name = Dir + "TEMP" + std::to_string(n) + ".apf";
    try {
      ConvertNormalisedPages(Src, n, n, name);
      List.push_back(name);
    } catch (...) {
      result = false;
    }
  }
  return result;
}

bool CombineFaxFiles(const std::vector<std::string>& List, const std::string& Dest) {
  if (List.empty() || !CopyFileTo(List[0], Dest))
    return false;
  try {
    for (size_t i = 1; i < List.size(); ++i) {
      std::error_code ec;
      if (std::filesystem::exists(List[i], ec))
        AppendFaxFile(Dest, List[i]);
    }
  } catch (...) {
    RemoveFile(Dest);
    return false;
  }
  return true;
}

bool NormaliseFaxFile(const std::string& Src, const std::string& Dest) {
  std::error_code ec;
  if (!std::filesystem::exists(Src, ec))
    return true;
  // One conversion codes every page straight into Dest, which the converter replaces whole or
  // not at all.
  try {
    const int count = PageCountOf(Src);
    if (count <= 0)
      return false;
    ConvertNormalisedPages(Src, 1, count, Dest);
  } catch (...) {
    return false;
  }
  return true;
}

} // namespace qv
