// MD5 of one 512 MiB file through get_file_md5's code path against the system's `md5sum` on the
// same file (both from the page cache after a warm-up read), and the cost of an MD5 cache hit
// per file. Prints both times and the speed ratio (md5sum time / ours) at the end of the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

#include "times_reporter.hpp"

namespace {

using namespace tavrix;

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

void BM_GetFileMd5(benchmark::State& state) {
  const std::string path = core::path_to_utf8(big_file());
  for (auto _ : state) {
    auto digest = file_util::get_file_md5(path);
    if (!digest) state.SkipWithError(digest.error().c_str());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFileSize));
}

void BM_Md5sumTool(benchmark::State& state) {
  std::string file = big_file().string();
  std::string name = "md5sum";
  char* argv[] = {name.data(), file.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("md5sum failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFileSize));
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

BENCHMARK(BM_GetFileMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_Md5sumTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_CacheHitPerFile)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio line.

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tavrix::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const auto times = reporter.pair("BM_GetFileMd5", "BM_Md5sumTool")) {
    std::printf("get_file_md5 %.1f ms, md5sum %.1f ms, speed ratio %.2f (target >= 0.95)\n", times->first,
                times->second, times->second / times->first);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work_dir(), ignored);
  return 0;
}
