// Replays seed files through a fuzz target's entry point without libFuzzer, so that the ordinary
// sanitizer build runs every seed and every crash reproducer kept in the corpus.
//   FuzzTargetReplay FOLDER_OR_FILE...
// Each file is read whole and passed once; a sanitizer report ends the run with the file named
// on the line before it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> SeedFiles(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> files;
  for (const auto& a : args) {
    if (std::filesystem::is_directory(a)) {
      for (const auto& e : std::filesystem::directory_iterator(a))
        if (e.is_regular_file())
          files.push_back(e.path());
    } else {
      files.emplace_back(a);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace

int main(int argc, char** argv) {
  const auto files = SeedFiles(std::vector<std::string>(argv + 1, argv + argc));
  if (files.empty()) {
    std::fprintf(stderr, "fuzz replay: no seed files given\n");
    return 2;
  }
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz replay: cannot read %s\n", f.c_str());
      return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay %s (%zu bytes)\n", f.c_str(), bytes.size());
    // A copy of exactly the file's size, so that a read past the end is caught as libFuzzer would.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    auto owned = std::make_unique<uint8_t[]>(data.size() + (data.empty() ? 1 : 0));
    std::copy(data.begin(), data.end(), owned.get());
    LLVMFuzzerTestOneInput(owned.get(), data.size());
  }
  std::fprintf(stderr, "fuzz replay: %zu seeds passed\n", files.size());
  return 0;
}
