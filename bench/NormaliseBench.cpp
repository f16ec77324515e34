// NormaliseFaxFile on a body of 20 ITU chart pages against the same work done by netpbm, one
// page at a time: g3topbm | pamcut -width 1664 | pnmpad -white -right 64 | pbmtog3. Both run in
// the same process and run; prints the ratio ours / peer (lower is faster). Pages are made on
// threads of their own while the caller writes, so the rates count wall-clock time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/faxfiles/FaxNormalise.h"
#include "bench/ChartFax.h"

namespace {

constexpr int kPages = 20;

std::string gFolder;
std::string gBody;
std::string gMemoryFolder; // on tmpfs, where the output's flush to disk costs nothing

bool MakeBody() {
  char pattern[] = "/tmp/qv-normalise-XXXXXX";
  if (!mkdtemp(pattern))
    return false;
  gFolder = pattern;
  setenv("QUORVELLE_HOME", (gFolder + "/home").c_str(), 1);
  gBody = gFolder + "/body.apf";
  char memory[] = "/dev/shm/qv-normalise-XXXXXX";
  if (mkdtemp(memory))
    gMemoryFolder = memory;
  return benchfax::WriteChartFax(gFolder, gBody, kPages);
}

void Normalise(benchmark::State& state, const std::string& folder) {
  for (auto _ : state) {
    if (!qv::NormaliseFaxFile(gBody, folder + "/ours.apf"))
      state.SkipWithError("NormaliseFaxFile failed");
  }
  state.counters["pages/s"] =
      benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

// The output beside the body, as the program writes it: the safe write's flush to disk included.
void BM_Ours(benchmark::State& state) {
  Normalise(state, gFolder);
}

// The same without the disk: the conversion's own speed.
void BM_OursToMemory(benchmark::State& state) {
  if (gMemoryFolder.empty()) {
    state.SkipWithError("no /dev/shm");
    return;
  }
  Normalise(state, gMemoryFolder);
}

void BM_Netpbm(benchmark::State& state) {
  for (auto _ : state) {
    for (int p = 0; p < kPages; ++p) {
      const std::string in = benchfax::ChartG3(gFolder, p % 8);
      const std::string command = "g3topbm -reversebits " + in +
                                  " | pamcut -width 1664 | pnmpad -white -right 64 | pbmtog3 "
                                  "-reversebits > " +
                                  gFolder + "/peer.g3 2>/dev/null";
      if (std::system(command.c_str()) != 0)
        state.SkipWithError("netpbm failed");
    }
  }
  state.counters["pages/s"] =
      benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_OursToMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Netpbm)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Collects the real time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.benchmark_name().rfind("BM_OursToMemory", 0) != 0)
        (r.benchmark_name().rfind("BM_Ours", 0) == 0 ? ours_ : peer_) = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Ratio() const { return peer_ > 0 ? ours_ / peer_ : 0; }

 private:
  double ours_ = 0;
  double peer_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeBody()) {
    std::fprintf(stderr, "NormaliseBench: the body could not be made (netpbm missing?)\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("NormaliseFaxFile ours/netpbm: %.3f\n", reporter.Ratio());
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
  if (!gMemoryFolder.empty())
    std::filesystem::remove_all(gMemoryFolder, ec);
  return 0;
}
