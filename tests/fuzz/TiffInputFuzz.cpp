// Fuzzes the TIFF reader through the converter: header, directory, strip table, rows.
#include "codec/TiffInput.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const std::string& file = fuzzimg::WriteInput(data + 1, size - 1);
  fuzzimg::ConvertWith(qv::NewTiffConverter, qv::DisposeTiffConverter, file, data[0]);
  return 0;
}
