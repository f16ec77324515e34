#pragma once
// The seconds of each benchmark run, kept by name while the console shows them, so that a
// benchmark program can print its ours / theirs ratios at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qvbench {

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / Scale(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  // The seconds of the first run whose name begins with prefix; 0 when there is none.
  double Seconds(const std::string& prefix) const {
    for (const auto& [name, s] : seconds)
      if (name.rfind(prefix, 0) == 0)
        return s;
    return 0;
  }
  std::map<std::string, double> seconds;

 private:
  static double Scale(benchmark::TimeUnit u) {
    switch (u) {
    case benchmark::kSecond:
      return 1;
    case benchmark::kMillisecond:
      return 1e3;
    case benchmark::kMicrosecond:
      return 1e6;
    default:
      return 1e9;
    }
  }
};

} // namespace qvbench
