// The shell with two light commands for the page to time, and "report" to hand back the figures.
// The page's clock is coarse (WebKit rounds performance.now() to 1 ms), so the native side also
// times each cycle of the page's loop: the gap between two successive calls' arrivals.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "app_context.hpp"
#include "core/panic.hpp"
#include "lib.hpp"
#include "support/page_program.hpp"

namespace tavrix::assets {
extern const AssetBundle kBridgeBenchPage;
}

namespace {

using namespace tavrix;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  return (*end == '\0' && parsed > 0 && parsed <= 10'000'000) ? static_cast<int>(parsed) : fallback;
}

// Arrival times of the series being timed; touched only on the main thread.
struct Series {
  bool open = false;
  std::string name;
  std::vector<Clock::time_point> arrivals;
};

Series g_series;
ordered_json g_cycles = ordered_json::object();
shell::App* g_app = nullptr;

ordered_json summarize_us(const std::vector<Clock::time_point>& arrivals) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    gaps.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  if (gaps.empty()) return nullptr;
  std::vector<double> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  const double total = std::accumulate(gaps.begin(), gaps.end(), 0.0);
  return ordered_json{{"calls", n},
                      {"medianUs", median},
                      {"p99Us", sorted[std::max<std::size_t>(rank, 1) - 1]},
                      {"meanUs", total / static_cast<double>(n)},
                      {"minUs", sorted.front()},
                      {"maxUs", sorted.back()},
                      {"totalMs", total / 1000.0}};
}

void note_arrival() {
  if (g_series.open) g_series.arrivals.push_back(Clock::now());
}

// Every command answers at once, on the main thread that received it.
bool dispatch(shell::CommandRequest& request) {
  const auto& name = request.name;
  if (name == "ping") {
    note_arrival();
    request.responder->resolve(nullptr);
  } else if (name == "echo") {
    note_arrival();
    request.responder->resolve(ordered_json::parse(request.args.dump()));
  } else if (name == "series_begin") {
    g_series = Series{true, request.args.value("name", std::string("series")), {}};
    request.responder->resolve(nullptr);
  } else if (name == "series_end") {
    // The page calls this right after its last timed call: that arrival closes the last cycle.
    note_arrival();
    g_cycles[g_series.name] = summarize_us(g_series.arrivals);
    g_series = Series{};
    request.responder->resolve(nullptr);
  } else if (name == "bench_config") {
    request.responder->resolve(
        ordered_json{{"calls", env_int("TAVRIX_BENCH_CALLS", 10000)}, {"warmup", env_int("TAVRIX_BENCH_WARMUP", 300)}});
  } else if (name == "report") {
    auto report = ordered_json::parse(request.args.dump());
    report["nativeCycles"] = g_cycles;
    const char* path = std::getenv("TAVRIX_BENCH_REPORT");
    std::ofstream(path ? path : "bridge_bench.json") << report.dump(2) << '\n';
    const int code = report.value("ok", false) ? 0 : 1;
    request.responder->resolve(nullptr);
    g_app->dispatch([code] { g_app->exit(code); });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto hooks = testing::start_page_program(assets::kBridgeBenchPage, dispatch, g_app);
  lib::run(std::vector<std::string>(argv, argv + argc), std::move(hooks));
}
