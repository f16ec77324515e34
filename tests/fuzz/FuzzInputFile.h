#pragma once
// Shared by the image reader fuzz targets: the fuzzer's bytes as a file the readers can open, and
// a conversion whose coded lines are thrown away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "codec/FaxConverter.h"

namespace fuzzimg {

// One scratch file per process, rewritten for every input.
inline const std::string& WriteInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    // With an extension of its own, so that no default extension is added to the name.
    std::string name = (std::filesystem::temp_directory_path() / "qvfuzzXXXXXX.in").string();
    const int fd = ::mkstemps(name.data(), 3);
    if (fd < 0)
      std::abort();
    ::close(fd);
    path = name;
    std::atexit([] { ::unlink(path.c_str()); });
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
  return path;
}

inline int DiscardLine(qv::TFaxConverterRec*, uint8_t*, int len, bool, bool) {
  if (len < 0 || len > qv::kConverterBufferSize)
    std::abort();
  return 0;
}

// Converts the file with the reader the new function builds, under the settings chosen by the
// first byte (options, margins, resolution, width), and frees everything again.
template <typename New, typename Dispose>
void ConvertWith(New newConverter, Dispose disposeConverter, const std::string& file,
                 uint8_t settings) {
  qv::TFaxConverterRec* conv = nullptr;
  if (newConverter(conv) != 0)
    return;
  qv::ClearConverterOptions(conv, 0xFFFF);
  qv::SetConverterOptions(conv, settings & 0x07);
  qv::SetConverterResolution(conv, (settings & 0x08) != 0);
  qv::SetConverterWidth(conv, (settings & 0x10) ? 2 : 1);
  qv::SetConverterMargins(conv, (settings & 0x20) ? 50 : 0, (settings & 0x40) ? 2 : 0);
  qv::ConvertDocument(conv, file, DiscardLine);
  disposeConverter(conv);
}

} // namespace fuzzimg
