// RAM snapshots through the whole path, as a game's relay sends them: a fake emulator in a
// process of its own answers RAMDUMP on the emulator socket; the reply is read and checked,
// written as the VPX_RAMDUMP payload and handed to the shell's application handle; the page
// takes the event as the front end does, up to its upload call. Each snapshot is timed from the
// request to that call's arrival, with the CPU time of the program and its WebKit processes
// (the emulator's left out), and is followed by `base64 -w0` of the same bytes: the two
// alternate run by run, for a 32 MiB snapshot (the cap) and a small one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../run_stats.hpp"
#include "app_context.hpp"
#include "core/base64.hpp"
#include "lib.hpp"
#include "session/play.hpp"
#include "support/page_program.hpp"

extern char** environ;

namespace tavrix::assets {
extern const AssetBundle kRamdumpBenchPage;
}

namespace {

using namespace tavrix;
using nlohmann::ordered_json;
using tavrix::bench::load_average;
using tavrix::bench::median;
using Clock = std::chrono::steady_clock;

shell::App* g_app = nullptr;

int env_int(const char* name, int fallback, long high = 1000) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  return (*end == '\0' && parsed > 0 && parsed <= high) ? static_cast<int>(parsed) : fallback;
}

std::string snapshot_bytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t state = 12345;
  for (auto& c : out) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

std::filesystem::path work_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-ramdump-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// PONG to PING and the snapshot to every RAMDUMP, from a process of its own as VPX is.
class SnapshotServer {
 public:
  explicit SnapshotServer(const std::string& snapshot) {
    const auto path = platform::named_pipe_path(play::kVpmPipeName).value().string();
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ::unlink(path.c_str());
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd, 4) != 0) {
      std::abort();
    }
    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      serve(listen_fd, snapshot);
      ::_exit(0);
    }
    ::close(listen_fd);
  }
  ~SnapshotServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  static void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (put <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  static void serve(int listen_fd, const std::string& snapshot) {
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    const std::string header = "OK\nlen=" + std::to_string(snapshot.size()) + "\n";
    std::string pending;
    char buffer[256];
    for (;;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "PING") send_all(fd, "PONG\n");
        if (line == "RAMDUMP") {
          send_all(fd, header);
          send_all(fd, snapshot);
        }
      }
    }
  }

  pid_t pid_ = -1;
};

// utime + stime of one process (every thread), in ms; 0 once it is gone.
double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  pid_t ppid = 0;
  fields >> state >> ppid;
  return ppid;
}

// This program and every process under it (the WebKit processes), but the one left out; read
// once, so that the timed runs read only these processes' figures.
std::vector<pid_t> counted_processes(pid_t left_out) {
  const pid_t self = ::getpid();
  std::vector<pid_t> out{self};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(name);
    if (pid == self || pid == left_out) continue;
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == left_out) break;
      if (up == self) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

double tree_cpu_ms(const std::vector<pid_t>& processes) {
  double total = 0;
  for (const pid_t pid : processes) total += process_cpu_ms(pid);
  return total;
}

struct Timed {
  double wall_ms;
  double cpu_ms;
};

Timed run_base64(const std::filesystem::path& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = "base64";
  std::string wrap = "-w0";
  std::string file = input.string();
  char* argv[] = {program.data(), wrap.data(), file.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  Timed timed{0, 0};
  if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    timed = {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
             ms(usage.ru_utime) + ms(usage.ru_stime)};
  }
  posix_spawn_file_actions_destroy(&actions);
  return timed;
}

// What the page's upload call said, handed from the main thread to the runner.
struct Upload {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<ordered_json> args;
  Clock::time_point at;
};
Upload g_upload;

ordered_json wait_upload(std::chrono::seconds bound) {
  std::unique_lock lock(g_upload.mutex);
  if (!g_upload.arrived.wait_for(lock, bound, [] { return g_upload.args.has_value(); })) return nullptr;
  auto args = std::move(*g_upload.args);
  g_upload.args.reset();
  return args;
}

std::string spread(const std::vector<double>& values) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f, %.1f-%.1f", median(values), *low, *high);
  return text;
}

// One series: a warm-up snapshot, then `runs` snapshots each followed by base64 -w0.
bool run_series(std::size_t size, int runs, std::chrono::milliseconds pause, ordered_json& report) {
  const std::string snapshot = snapshot_bytes(size);
  const auto input = work_dir() / ("snapshot-" + std::to_string(size) + ".bin");
  std::ofstream(input, std::ios::binary).write(snapshot.data(), static_cast<std::streamsize>(snapshot.size()));
  SnapshotServer server(snapshot);
  auto pipe = play::vpm_pipe_connect(play::default_vpm_context());
  if (!pipe) {
    std::fprintf(stderr, "connect: %s\n", pipe.error().c_str());
    return false;
  }
  auto app = g_app->handle();
  const std::size_t expected_length = core::base64_encoded_size(size);
  std::vector<double> path_ms, path_cpu, tool_ms, tool_cpu, ratio_wall, ratio_cpu;
  std::printf("\n%zu-byte snapshot (Base64 %zu bytes)\n", size, expected_length);
  std::vector<pid_t> processes;
  // The last snapshot's memory, handed to the next request as a game's relay hands it.
  std::vector<std::byte> spare;
  for (int run = 0; run <= runs; ++run) {
    if (run == 1) processes = counted_processes(server.pid());
    std::this_thread::sleep_for(pause);
    const double cpu_before = tree_cpu_ms(processes);
    const auto start = Clock::now();
    auto reply = play::vpm_request_ramdump(*pipe, "RAMDUMP", false, std::chrono::seconds(60), {}, std::move(spare));
    if (!reply) {
      std::fprintf(stderr, "RAMDUMP: %s\n", reply.error().c_str());
      return false;
    }
    const auto seq = static_cast<std::uint64_t>(run + 1);
    static_cast<void>(app->emit_written_to(play::kMainWindow, play::kRamdumpEvent,
                                           play::ramdump_event_writer({reply->snapshot, seq, 0, std::nullopt})));
    spare = std::move(reply->snapshot);
    const ordered_json upload = wait_upload(std::chrono::seconds(600));
    const Clock::time_point at = g_upload.at;
    if (upload.is_null() || upload.value("seq", 0) != static_cast<int>(seq) ||
        upload.value("length", std::size_t{0}) != expected_length) {
      std::fprintf(stderr, "the page's upload call did not come as sent: %s\n", upload.dump().c_str());
      return false;
    }
    const double wall = std::chrono::duration<double, std::milli>(at - start).count();
    const double cpu = tree_cpu_ms(processes) - cpu_before;
    const Timed tool = run_base64(input);
    if (run == 0) continue;  // the warm-up: the page's first event compiles its handler
    path_ms.push_back(wall);
    path_cpu.push_back(cpu);
    tool_ms.push_back(tool.wall_ms);
    tool_cpu.push_back(tool.cpu_ms);
    ratio_wall.push_back(tool.wall_ms > 0 ? wall / tool.wall_ms : 0);
    ratio_cpu.push_back(tool.cpu_ms > 0 ? cpu / tool.cpu_ms : 0);
    std::printf(
        "  run %2d: whole path %8.1f ms (CPU %8.1f ms), base64 -w0 %6.1f ms (CPU %6.1f ms): ratio %.2f, CPU %.2f\n",
        run, wall, cpu, tool.wall_ms, tool.cpu_ms, ratio_wall.back(), ratio_cpu.back());
    std::fflush(stdout);
  }
  std::printf("  whole path ms: %s; CPU ms: %s\n", spread(path_ms).c_str(), spread(path_cpu).c_str());
  std::printf("  base64 -w0 ms: %s; CPU ms: %s\n", spread(tool_ms).c_str(), spread(tool_cpu).c_str());
  std::printf("  ratio to base64 -w0, run by run: %s; CPU %s\n", spread(ratio_wall).c_str(), spread(ratio_cpu).c_str());
  std::printf(
      "  one snapshot every 2 s, as a game's relay asks: %.1f %% of a core (CPU counted in 10 ms steps "
      "per process, over %zu processes)\n",
      median(path_cpu) / 20.0, processes.size());
  report[std::to_string(size)] = {{"pathMs", path_ms},     {"pathCpuMs", path_cpu}, {"toolMs", tool_ms},
                                  {"toolCpuMs", tool_cpu}, {"ratio", ratio_wall},   {"cpuRatio", ratio_cpu}};
  return true;
}

void run_all() {
  const int runs = env_int("TAVRIX_BENCH_RUNS", 10);
  // A pause before each request, as a game's relay waits for its next tick; none by default.
  const std::chrono::milliseconds pause(env_int("TAVRIX_BENCH_PAUSE_MS", 0, 60000));
  std::printf("RAM snapshot, socket to the page's upload call, against base64 -w0 of the same bytes\n");
  std::printf("Base64 encoder: %.*s; pause before each request: %lld ms; load average at the start: %s\n",
              static_cast<int>(core::base64_encoder_name().size()), core::base64_encoder_name().data(),
              static_cast<long long>(pause.count()), load_average().c_str());
  ordered_json report = ordered_json::object();
  bool ok = true;
  for (const std::size_t size : {static_cast<std::size_t>(play::kRamdumpCap), std::size_t{16}}) {
    ok = run_series(size, runs, pause, report) && ok;
  }
  std::printf("\nload average at the end: %s\n", load_average().c_str());
  std::fflush(stdout);
  if (const char* path = std::getenv("TAVRIX_BENCH_REPORT")) std::ofstream(path) << report.dump(2) << '\n';
  std::error_code ignored;
  std::filesystem::remove_all(work_dir(), ignored);
  g_app->dispatch([ok] { g_app->exit(ok ? 0 : 1); });
}

bool dispatch(shell::CommandRequest& request) {
  if (request.name == "ready") {
    std::thread(run_all).detach();
    request.responder->resolve(nullptr);
  } else if (request.name == "uploaded") {
    {
      std::lock_guard lock(g_upload.mutex);
      g_upload.at = Clock::now();
      g_upload.args = ordered_json::parse(request.args.dump());
    }
    g_upload.arrived.notify_one();
    request.responder->resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The emulator socket lives in a folder of this run.
  ::setenv("XDG_RUNTIME_DIR", work_dir().c_str(), 1);
  auto hooks = testing::start_page_program(assets::kRamdumpBenchPage, dispatch, g_app);
  lib::run(std::vector<std::string>(argv, argv + argc), std::move(hooks));
}
