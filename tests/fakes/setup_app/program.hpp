// Test side of the setup test program: starting copies of it in the background, waiting with a
// bound, reading what its page recorded, and asking the X server about its window.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/exec_vectors.hpp"
#include "support/process.hpp"

namespace tavrix::testing {

inline std::filesystem::path setup_test_app() {
  return binary_dir() / "tests/fakes/setup_app/tavrix_setup_test_app";
}

// A program running in the background in its own process group, its output kept in files.
class Background {
 public:
  Background(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::filesystem::path& output_base) {
    out_path_ = output_base.string() + ".out";
    err_path_ = output_base.string() + ".err";
    const ExecVectors vectors(program, args, env);
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(program.c_str(), vectors.argv(), vectors.envp());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    if (!exit_code_ && !signal_) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    ::kill(-pid_, SIGKILL);
  }

  int pid() const { return pid_; }

  // The exit code once the program has ended within the bound.
  std::optional<int> wait_exit(std::chrono::milliseconds bound) {
    wait_until([&] { return reap(); }, bound);
    return exit_code_;
  }
  bool running() { return !reap(); }

  std::string out() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }

 private:
  bool reap() {
    if (exit_code_ || signal_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::optional<int> signal_;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

// One JSON value per line.
inline std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

// The mapped top-level X windows titled "Tavrix" that belong to pid. xdotool stops on an X error
// when another program's window goes away during the search; such an answer is asked again.
inline std::vector<std::string> visible_windows(int pid) {
  RunOptions options;
  options.args = {"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Tavrix$"};
  options.timeout = std::chrono::seconds(10);
  RunResult found;
  wait_until(
      [&] {
        found = run_program("/usr/bin/xdotool", options);
        return (found.exit_code == 0 || found.exit_code == 1) && found.err.empty();
      },
      std::chrono::seconds(10));
  std::vector<std::string> ids;
  std::istringstream in(found.out);
  for (std::string id; std::getline(in, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

inline std::optional<Geometry> window_geometry(const std::string& id) {
  RunOptions options;
  options.args = {"getwindowgeometry", "--shell", id};
  options.timeout = std::chrono::seconds(10);
  const auto found = run_program("/usr/bin/xdotool", options);
  if (found.exit_code != 0) return std::nullopt;
  Geometry geometry;
  std::istringstream in(found.out);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq);
    const int value = std::stoi(line.substr(eq + 1));
    if (key == "X") geometry.x = value;
    if (key == "Y") geometry.y = value;
    if (key == "WIDTH") geometry.width = value;
    if (key == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

inline std::optional<std::pair<int, int>> display_size() {
  RunOptions options;
  options.args = {"getdisplaygeometry"};
  options.timeout = std::chrono::seconds(10);
  const auto found = run_program("/usr/bin/xdotool", options);
  int width = 0;
  int height = 0;
  std::istringstream in(found.out);
  if (!(in >> width >> height)) return std::nullopt;
  return std::pair(width, height);
}

}  // namespace tavrix::testing
