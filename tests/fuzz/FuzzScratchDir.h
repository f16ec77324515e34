#pragma once
// A folder of its own for each fuzzing process, under $TMPDIR, emptied before every input and
// removed at exit: the table and settings targets write lock files, journals and temporary files
// beside the file they read.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzzdir {

inline const std::filesystem::path& ScratchDir() {
  static std::filesystem::path dir;
  if (dir.empty()) {
    std::string name = (std::filesystem::temp_directory_path() / "qvfuzzXXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
      std::abort();
    dir = name;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// Writes the bytes as the folder's file name; gives the file's path.
inline std::string WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = (ScratchDir() / name).string();
  std::ofstream out(path, std::ios::binary);
  if (size > 0)
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out)
    std::abort();
  return path;
}

// The same in the emptied folder.
inline std::string FreshFile(const std::string& name, const uint8_t* data, size_t size) {
  for (const auto& e : std::filesystem::directory_iterator(ScratchDir()))
    std::filesystem::remove_all(e.path());
  return WriteFile(name, data, size);
}

} // namespace fuzzdir
