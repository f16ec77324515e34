#pragma once
// The seconds of each benchmark run, kept by name while the console shows them, so that a
// benchmark program can print its ours / theirs ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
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

// One benchmark run of dbfread reading every record of table, timed inside Python (the
// interpreter's start is not the reader's work); script is where the reading script is written.
inline void TimeDbfread(benchmark::State& state, const std::string& script,
                        const std::string& table) {
  std::ofstream(script) << "import sys, time, dbfread\n"
                           "t0 = time.perf_counter()\n"
                           "n = len(list(dbfread.DBF(sys.argv[1], encoding='cp1252')))\n"
                           "print(time.perf_counter() - t0)\n";
  const std::string cmd = "/usr/bin/python3 " + script + " " + table;
  for (auto _ : state) {
    FILE* p = ::popen(cmd.c_str(), "r");
    double seconds = 0;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
      state.SkipWithError("dbfread did not run");
      if (p)
        ::pclose(p);
      return;
    }
    ::pclose(p);
    state.SetIterationTime(seconds);
  }
}

} // namespace qvbench
