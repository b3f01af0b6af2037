// Child processes and temporary folders for tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::testing {

struct RunResult {
  int exit_code = -1;      // when the child exited
  int signal = 0;          // when a signal ended it
  bool timed_out = false;  // killed after the time limit
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (or replacing) the test's environment
  std::vector<std::string> unset_env;
  std::chrono::milliseconds timeout{30000};
};

RunResult run_program(const std::filesystem::path& program, const RunOptions& options);

// Sets or clears (nullopt) an environment variable for the scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh folder removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// HOME, XDG folders and a runtime folder inside root, as the program's environment.
std::map<std::string, std::string> isolated_env(const std::filesystem::path& root);

std::string read_file(const std::filesystem::path& path);

// Polls until done() holds or the bound passes; true when it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(60));

// Names of the threads of a running process.
std::vector<std::string> thread_names(int pid);
bool has_thread(int pid, const std::string& name);
// A file with exactly these bytes, its folders created.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The build's programs.
std::filesystem::path binary_dir();

}  // namespace tavrix::testing
