/*
 * Runs programs in a process group of their own under a deadline, and gives tests their
 * surroundings: scoped environment variables and folders, an isolated environment, file helpers,
 * bounded polling and thread names from /proc. A child's environment starts from this process's
 * own, so an EnvVar alive at that moment reaches run_program's child unless the options set or
 * remove the same name.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/file_io.hpp"
#include "support/exec_vectors.hpp"

namespace tavrix::testing {

RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the program; dup2 clears it on the copies at 1 and 2,
  // which are the ones meant to pass.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const ExecVectors vectors(program, options.args, options.env, options.unset_env);

  const pid_t pid = fork();
  if (pid == 0) {
    // Makes the child's pid its group id as well, which kill(-pid) below needs to reach its
    // descendants.
    setpgid(0, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execve(program.c_str(), vectors.argv(), vectors.envp());
    // A failed exec shows as exit code 127, and _exit skips the exit handlers and buffered output
    // copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the reads would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Ends when both pipes are closed, not when the program exits: a background process that still
  // holds the output keeps this waiting up to the deadline.
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast truncates, so 0.6 ms left becomes 0 and counts as timed out. A negative value must
    // not reach poll, where it means no limit.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and the
      // descriptor is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, and the clean-up at the end skips them too.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Whatever the program left running in its group ends with it.
  kill(-pid, SIGKILL);
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The name is kept as a pointer, so its text must outlive the object. old_ stays empty when the
// variable was not set, which makes the destructor remove it rather than set it to an empty text.
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

EnvVar::~EnvVar() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> isolated_env(const std::filesystem::path& root) {
  const auto runtime = root / "run";
  std::filesystem::create_directories(runtime);
  // The XDG rules want the runtime folder open to its owner alone, mode 0700.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return {{"HOME", root.string()},
          {"XDG_CONFIG_HOME", (root / "config").string()},
          {"XDG_DATA_HOME", (root / "data").string()},
          {"XDG_CACHE_HOME", (root / "cache").string()},
          {"XDG_RUNTIME_DIR", runtime.string()},
          {"TZ", "UTC"},
          {"NO_AT_BRIDGE", "1"}};
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // Tested before the clock, so even a bound of zero gives done() one try.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> thread_names(int pid) {
  // Threads end, and processes are collected, while this reads: a task gone between the listing
  // and the read of its name (the read then answers ESRCH) is simply not listed.
  std::vector<std::string> names;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (auto task = std::filesystem::directory_iterator(tasks, error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    auto name = platform::read_file_bytes(task->path() / "comm");
    if (!name) continue;
    while (!name->empty() && name->back() == '\n') name->pop_back();
    if (!name->empty()) names.push_back(std::move(*name));
  }
  return names;
}

bool has_thread(int pid, const std::string& name) {
  const auto names = thread_names(pid);
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::filesystem::path binary_dir() {
  const char* dir = std::getenv("TAVRIX_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(TAVRIX_BINARY_DIR);
}

}  // namespace tavrix::testing
