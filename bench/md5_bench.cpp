// MD5 of one 512 MiB file through get_file_md5's code path against the system's `md5sum` on the
// same file (both from the page cache after a warm-up read), the two alternated run by run so
// that a swing of the machine's load falls on both; and the cost of an MD5 cache hit per file.
// Prints each round's times and speed ratio (md5sum time / ours), their median and spread, and
// the load average.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/unicode_text.hpp"
#include "files/file_util.hpp"
#include "packages/file_hash.hpp"
#include "run_stats.hpp"

extern char** environ;

namespace {

using namespace tavrix;
using tavrix::bench::load_average;
using tavrix::bench::median;

constexpr std::size_t kBigFileSize = 512ull * 1024 * 1024;
constexpr int kCachedFiles = 1000;

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-md5-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// Pseudo-random bytes, written once and read once so that both sides start from the page cache.
const std::filesystem::path& big_file() {
  static const std::filesystem::path file = [] {
    const auto path = work_dir() / "table.bin";
    std::string block(1024 * 1024, '\0');
    std::uint32_t state = 2024;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kBigFileSize; written += block.size()) {
      for (auto& c : block) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    if (!file_util::get_file_md5(core::path_to_utf8(path))) std::abort();
    return path;
  }();
  return file;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One get_file_md5 of the big file, in ms; negative on failure.
double time_ours() {
  const auto start = std::chrono::steady_clock::now();
  return file_util::get_file_md5(core::path_to_utf8(big_file())) ? milliseconds_since(start) : -1;
}

// One md5sum of the big file, in ms; negative on failure.
double time_tool() {
  std::string file = big_file().string();
  std::string name = "md5sum";
  char* argv[] = {name.data(), file.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double ms = milliseconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return ok ? ms : -1;
}

// Rounds of one run each, ours first in odd rounds and md5sum first in even ones.
bool alternate_runs(int rounds) {
  std::printf("get_file_md5 against md5sum, alternated run by run; load average %s\n", load_average().c_str());
  std::vector<double> ours, tool, ratios;
  for (int round = 1; round <= rounds; ++round) {
    double a = 0;
    double b = 0;
    if (round % 2) {
      a = time_ours();
      b = time_tool();
    } else {
      b = time_tool();
      a = time_ours();
    }
    if (a <= 0 || b <= 0) {
      std::printf("round %d failed\n", round);
      return false;
    }
    ours.push_back(a);
    tool.push_back(b);
    ratios.push_back(b / a);
    std::printf("  round %d: get_file_md5 %.1f ms, md5sum %.1f ms, speed ratio %.2f\n", round, a, b, b / a);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf(
      "get_file_md5 median %.1f ms, md5sum median %.1f ms; speed ratio median %.2f, %.2f-%.2f over %d "
      "rounds (target >= 0.95); load average at the end %s\n",
      median(ours), median(tool), median(ratios), *low, *high, rounds, load_average().c_str());
  return true;
}

// One lookup that answers from the cache: a metadata read and the map under its lock.
void BM_CacheHitPerFile(benchmark::State& state) {
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < kCachedFiles; ++i) {
    files.push_back(work_dir() / "cached" / ("f" + std::to_string(i) + ".vpx"));
    std::filesystem::create_directories(files.back().parent_path());
    std::ofstream(files.back(), std::ios::binary) << std::string(64 * 1024, static_cast<char>(i));
  }
  file_hash::Md5Cache cache;
  for (const auto& file : files) {
    if (!cache.cached_md5_file(file)) std::abort();
  }
  std::size_t next = 0;
  for (auto _ : state) {
    auto digest = cache.cached_md5_file(files[next]);
    benchmark::DoNotOptimize(digest);
    next = (next + 1) % files.size();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CacheHitPerFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const char* rounds = std::getenv("TAVRIX_BENCH_ROUNDS");
  const bool ok = alternate_runs(rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 10);
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work_dir(), ignored);
  return ok ? 0 : 1;
}
