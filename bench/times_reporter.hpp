// A console reporter that also keeps each benchmark's real time, for ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::bench {

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Both times when both benchmarks ran and the divisor is positive.
  std::optional<std::pair<double, double>> pair(const std::string& first, const std::string& second) const {
    const auto a = times_.find(first);
    const auto b = times_.find(second);
    if (a == times_.end() || b == times_.end() || a->second <= 0 || b->second <= 0) return std::nullopt;
    return std::pair(a->second, b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace tavrix::bench
