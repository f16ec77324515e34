// Drawing text with the fax font: one glyph row of a full line, and a whole text page converted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "codec/FaxConverter.h"
#include "codec/FaxFont.h"
#include "codec/TextInput.h"

namespace {

void BM_RenderTextRow(benchmark::State& state) {
  qv::TFaxConverterRec* conv = nullptr;
  qv::NewTextConverter(conv);
  qv::LoadFontCells(conv, "", static_cast<int>(state.range(0)), false);
  const std::string line(84, 'W');
  uint8_t data[4096];
  for (auto _ : state) {
    // The line buffer is cleared once per pass, so the memset is part of the measured time; 216
    // bytes hold 1728 pixels at one bit each.
    std::memset(data, 0, 216);
    for (int row = 1; row <= 8; ++row)
      qv::RenderTextRow(conv, line.c_str(), row, data);
    benchmark::DoNotOptimize(data);
  }
  // An item is one character in one glyph row, so a pass counts 8 x 84 = 672 items.
  state.SetItemsProcessed(state.iterations() * 8 * 84);
  qv::DisposeTextConverter(conv);
}
BENCHMARK(BM_RenderTextRow)->Arg(16)->Arg(48);

void BM_ConvertTextPage(benchmark::State& state) {
  char dir[] = "/tmp/qvbenchXXXXXX";
  if (!mkdtemp(dir))
    return;
  const std::string in = std::string(dir) + "/page.txt", out = std::string(dir) + "/page.apf";
  {
    // The inner scope closes the stream, so the whole text is written out before the first
    // conversion reads it.
    std::ofstream f(in, std::ios::binary);
    for (int i = 0; i < 60; ++i)
      f << "Line " << i << ": the quick brown fox jumps over the lazy dog\r\n";
  }
  for (auto _ : state) {
    // A new converter for each pass: creating it, loading the font and disposing of it all count
    // in the time.
    qv::TFaxConverterRec* conv = nullptr;
    qv::NewTextConverter(conv);
    qv::LoadFontCells(conv, "", 48, state.range(0) != 0);
    qv::SetConverterResolution(conv, state.range(0) != 0);
    qv::ClearConverterOptions(conv, qv::coYield);
    benchmark::DoNotOptimize(qv::ConvertToApfFile(conv, in, out));
    qv::DisposeTextConverter(conv);
  }
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
}
BENCHMARK(BM_ConvertTextPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
