// Fuzzes the PCX and DCX readers through the converter: headers, page table, run decoding.
#include "codec/PcxInput.h"
#include "tests/fuzz/FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const std::string& file = fuzzimg::WriteInput(data + 1, size - 1);
  if (data[0] & 0x80) {
    fuzzimg::ConvertWith(qv::NewDcxConverter, qv::DisposeDcxConverter, file, data[0]);
  } else {
    fuzzimg::ConvertWith(qv::NewPcxConverter, qv::DisposePcxConverter, file, data[0]);
  }
  return 0;
}
