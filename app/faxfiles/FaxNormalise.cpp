#include "app/faxfiles/FaxNormalise.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/faxfiles/FaxFileAppend.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FileCopy.h"
#include "codec/FaxConverterComponent.h"
#include "codec/FaxConverterRec.h"
#include "codec/FaxUnpackerComponent.h"
#include "platform/FileIo.h"
#include "platform/MonoBitmap.h"

namespace qv {

namespace {

// The page bitmap's rows copied to the top-left of the white page, cut at its width.
void CopyOntoWhitePage(const MonoBitmap& page, MonoBitmap& white) {
  const int32_t width = std::min(page.Width(), white.Width());
  const int32_t fullBytes = width / 8;
  const int32_t restBits = width % 8;
  const uint8_t keep = static_cast<uint8_t>(0xFF00 >> restBits); // the page's bits of the byte
  for (int32_t y = 0; y < page.Height() && y < white.Height(); ++y) {
    const uint8_t* from = page.Row(y);
    uint8_t* to = white.Row(y);
    std::memcpy(to, from, static_cast<size_t>(fullBytes));
    if (restBits != 0)
      to[fullBytes] = static_cast<uint8_t>((from[fullBytes] & keep) | (to[fullBytes] & ~keep));
  }
}

// A folder of its own under the program folder, removed with its files when the object goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code ec;
    std::filesystem::create_directories(GetAppDir(), ec);
    std::string pattern = GetAppDir() + "normalise-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
      path_ = pattern + "/";
  }
  ~PrivateFolder() {
    if (path_.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

} // namespace

bool RerenderFaxPages(const std::string& Src, const std::string& Dir,
                      std::vector<std::string>& List) {
  TQvFaxUnpacker unpacker; // defaults: standard-resolution lines doubled, no scaling
  TQvFaxConverter converter;
  converter.SetOptions(coYield);
  converter.SetResolution(frHigh);
  converter.SetLeftMargin(0);
  unpacker.SetInFileName(Src);
  const int count = unpacker.ReadPageCount();
  if (count <= 0)
    return false;
  bool result = true;
  for (int n = 1; n <= count; ++n) {
    const std::string name = Dir + "TEMP" + std::to_string(n) + ".apf";
    try {
      const MonoBitmap page = unpacker.PageToBitmap(n);
      MonoBitmap white(kNormalPageWidth, std::max(kNormalPageHeight, page.Height()));
      CopyOntoWhitePage(page, white);
      white.SetBlack(white.Width() - 1, white.Height() - 1, true);
      white.SetBlack(white.Width() - 1, 0, true);
      converter.SetOutFileName(name);
      converter.ConvertBitmapToApf(white);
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
  PrivateFolder folder;
  if (folder.Path().empty())
    return false;
  std::vector<std::string> pages;
  if (!RerenderFaxPages(Src, folder.Path(), pages))
    return false;
  // The pages go into Dest in one write: Dest is replaced whole or not at all.
  try {
    JoinFaxFiles(pages, Dest);
  } catch (...) {
    return false;
  }
  return true;
}

} // namespace qv
