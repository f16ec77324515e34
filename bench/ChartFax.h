#pragma once
// Fax bodies for the benchmarks: the eight ITU charts coded by pbmtog3 (netpbm), as raw
// fine-resolution APF pages, round and round.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/ApfFile.h"

namespace benchfax {

inline std::vector<uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Chart index (0 to 7) coded by pbmtog3 into folder, made once; "" when netpbm fails.
inline std::string ChartG3(const std::string& folder, int index) {
  const std::string g3 = folder + "/chart" + std::to_string(index) + ".g3";
  if (std::filesystem::exists(g3))
    return g3;
  const std::string command = "pbmtog3 -reversebits " + std::string(QV_ITU_DIR) + "/itu" +
                              std::to_string(index + 1) + ".pbm > " + g3 + " 2>/dev/null";
  return std::system(command.c_str()) == 0 ? g3 : "";
}

// An APF file of pages charts (working files in folder); false when netpbm fails.
inline bool WriteChartFax(const std::string& folder, const std::string& name, int pages) {
  std::vector<uint8_t> file(qv::kApfFileHeaderSize);
  for (int p = 0; p < pages; ++p) {
    const std::string g3 = ChartG3(folder, p % 8);
    if (g3.empty())
      return false;
    const auto data = ReadAll(g3);
    qv::TApfPageHeader ph;
    ph.ImageLength = static_cast<int32_t>(data.size());
    ph.Flags = qv::pfHighRes;
    const auto bytes = qv::ApfPageHeaderToBytes(ph);
    file.insert(file.end(), bytes.begin(), bytes.end());
    file.insert(file.end(), data.begin(), data.end());
  }
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = static_cast<uint16_t>(pages);
  const auto bytes = qv::ApfFileHeaderToBytes(header);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

} // namespace benchfax
