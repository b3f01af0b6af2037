// One 32 MiB RAM snapshot from the emulator's socket to the script that delivers VPX_RAMDUMP
// to the webview (reply parsing, Base64 written into the payload's text, the event script),
// against the system's `base64 -w0` encoding the same bytes in the same run.
// Prints the Base64 encoder that runs here first; at the end both real times and their ratio,
// then both CPU times and page faults.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pipe.hpp"
#include "session/play.hpp"
#include "shell/bridge.hpp"

extern char** environ;

#include "times_reporter.hpp"

namespace {

using namespace tavrix;

constexpr std::size_t kSnapshotSize = play::kRamdumpCap;

const std::string& snapshot() {
  static const std::string bytes = [] {
    std::string out(kSnapshotSize, '\0');
    std::uint32_t state = 12345;
    for (auto& c : out) {
      state = state * 1103515245 + 12345;
      c = static_cast<char>(state >> 24);
    }
    return out;
  }();
  return bytes;
}

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// A minimal emulator in a process of its own, as VPX is: PONG to PING, the snapshot to every
// RAMDUMP. Its work is not counted in this process's CPU time.
class SnapshotServer {
 public:
  SnapshotServer() {
    ::setenv("XDG_RUNTIME_DIR", work_dir().c_str(), 1);
    const auto path = platform::named_pipe_path(play::kVpmPipeName).value().string();
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ::unlink(path.c_str());
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 4) != 0) {
      std::abort();
    }
    static_cast<void>(snapshot());  // made before the fork, outside the timed requests
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      serve();
      ::_exit(0);
    }
    ::close(listen_fd_);
  }
  ~SnapshotServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  void send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  void serve() {
    client_fd_ = ::accept(listen_fd_, nullptr, nullptr);
    if (client_fd_ < 0) return;
    const std::string header = "OK\nlen=" + std::to_string(kSnapshotSize) + "\n";
    std::string pending;
    char buffer[256];
    for (;;) {
      const ssize_t got = ::recv(client_fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "PING") send_all("PONG\n");
        if (line == "RAMDUMP") {
          send_all(header);
          send_all(snapshot());
        }
      }
    }
  }

  int listen_fd_ = -1;
  int client_fd_ = -1;
  pid_t pid_ = -1;
};

// Builds the script the shell hands the webview, as the shell's application handle does: a
// written event goes into the memory of the previous one, handed back once the page has it.
class ScriptApp final : public AppHandle {
 public:
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return emit_to("*", event, payload);
  }
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    last_size = shell::event_script(event, payload, label).size();
    return {};
  }
  Status emit_written_to(std::string_view label, std::string_view event, const JsonWriter& payload) override {
    std::string script = std::move(spare_);
    shell::write_event_script(script, event, payload, label);
    last_size = script.size();
    spare_ = std::move(script);
    return {};
  }
  Result<std::filesystem::path> folder(AppFolder) const override { return fail("none"); }
  std::size_t last_size = 0;

 private:
  std::string spare_;
};

double milliseconds(const rusage& usage) {
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

rusage process_usage() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage;
}

// Per snapshot of each side's last run: CPU time (ours over every thread, the tool's from
// wait4) and page faults, which cost more than the encoding where fresh pages are dear.
double g_ours_cpu_ms = 0;
double g_tool_cpu_ms = 0;
double g_ours_faults = 0;
double g_tool_faults = 0;

void BM_SnapshotToEvent(benchmark::State& state) {
  SnapshotServer server;
  auto pipe = play::vpm_pipe_connect(play::default_vpm_context());
  if (!pipe) {
    state.SkipWithError(pipe.error().c_str());
    return;
  }
  ScriptApp app;
  std::vector<std::byte> spare;  // handed from one snapshot to the next, as the relay does
  // A game's first snapshot pays for the relay's buffers; the figures are those of the others.
  {
    auto first = play::vpm_request_ramdump(*pipe, "RAMDUMP", false, std::chrono::seconds(10), {}, {});
    if (!first) {
      state.SkipWithError(first.error().c_str());
      return;
    }
    static_cast<void>(app.emit_written_to(play::kMainWindow, play::kRamdumpEvent,
                                          play::ramdump_event_writer({first->snapshot, 1, 0, std::nullopt})));
    spare = std::move(first->snapshot);
  }
  const rusage before = process_usage();
  for (auto _ : state) {
    auto reply = play::vpm_request_ramdump(*pipe, "RAMDUMP", false, std::chrono::seconds(10), {}, std::move(spare));
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    const auto payload = play::ramdump_event_writer({reply->snapshot, 1, 0, std::nullopt});
    static_cast<void>(app.emit_written_to(play::kMainWindow, play::kRamdumpEvent, payload));
    benchmark::DoNotOptimize(app.last_size);
    spare = std::move(reply->snapshot);
  }
  if (state.iterations() > 0) {
    const rusage after = process_usage();
    const auto runs = static_cast<double>(state.iterations());
    g_ours_cpu_ms = (milliseconds(after) - milliseconds(before)) / runs;
    g_ours_faults = static_cast<double>(after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt) / runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSnapshotSize));
}

void BM_Base64Tool(benchmark::State& state) {
  const auto input = work_dir() / "snapshot.bin";
  {
    std::ofstream out(input, std::ios::binary);
    out.write(snapshot().data(), static_cast<std::streamsize>(snapshot().size()));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "base64";
  std::string wrap = "-w0";
  std::string file = input.string();
  char* argv[] = {program.data(), wrap.data(), file.data(), nullptr};
  double cpu_ms = 0;
  double faults = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start base64");
      break;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    cpu_ms += milliseconds(usage);
    faults += static_cast<double>(usage.ru_minflt + usage.ru_majflt);
  }
  if (state.iterations() > 0) {
    g_tool_cpu_ms = cpu_ms / static_cast<double>(state.iterations());
    g_tool_faults = faults / static_cast<double>(state.iterations());
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSnapshotSize));
}

// Several snapshots each, so that one held up by the machine's load does not make the figure.
BENCHMARK(BM_SnapshotToEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Base64Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("Base64 encoder: %.*s\n", static_cast<int>(play::base64_encoder_name().size()),
              play::base64_encoder_name().data());
  tavrix::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const auto times = reporter.pair("BM_SnapshotToEvent", "BM_Base64Tool")) {
    std::printf("snapshot to event script %.1f ms, base64 -w0 %.1f ms, ratio %.2f\n", times->first, times->second,
                times->first / times->second);
    std::printf("CPU time per snapshot: ours %.1f ms (every thread), base64 -w0 %.1f ms, ratio %.2f\n", g_ours_cpu_ms,
                g_tool_cpu_ms, g_tool_cpu_ms > 0 ? g_ours_cpu_ms / g_tool_cpu_ms : 0.0);
    std::printf("Page faults per snapshot: ours %.0f, base64 -w0 %.0f\n", g_ours_faults, g_tool_faults);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work_dir(), ignored);
  return 0;
}
