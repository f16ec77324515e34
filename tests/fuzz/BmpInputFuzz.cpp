// Fuzzes our BMP loader and the BMP reader with its dithering through the converter.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "codec/BmpInput.h"
#include "platform/BmpLoader.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  // The dithered copies go into the current folder: keep them out of the way.
  static const bool inScratch = [] {
    static std::string dir = (std::filesystem::temp_directory_path() / "qvfuzzdirXXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0)
      return false;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  if (!inScratch)
    return 0;
  // Huge images are legal but only slow the search down: a glance at the header's size fields.
  const uint8_t* bmp = data + 1;
  const size_t n = size - 1;
  if (n >= 26) {
    const bool core = bmp[14] == 12;
    const auto field = [&](size_t at, int bytes) {
      int64_t v = 0;
      for (int i = 0; i < bytes; ++i)
        v |= static_cast<int64_t>(bmp[at + i]) << (8 * i);
      return bytes == 4 ? static_cast<int64_t>(static_cast<int32_t>(v)) : v;
    };
    const int64_t w = core ? field(18, 2) : field(18, 4);
    const int64_t h = core ? field(20, 2) : field(22, 4);
    if ((w < 0 ? -w : w) * (h < 0 ? -h : h) > (1 << 20))
      return 0;
  }
  qv::BmpImage image;
  qv::LoadBmpFromMemory(bmp, n, image);
  const std::string& file = fuzzimg::WriteInput(data + 1, size - 1);
  fuzzimg::ConvertWith(qv::NewBmpConverter, qv::DisposeBmpConverter, file, data[0]);
  return 0;
}
