// What the hand-run benchmarks print beside their figures: the machine's load and the median of
// a series of runs.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tavrix::bench {

// The one, five and fifteen minute load averages, as /proc/loadavg gives them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// 0 for no value.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace tavrix::bench
