// A child program run under ptrace and held at the entry of chosen system calls, for tests
// that kill a process at an exact step or put the steps of two processes in a chosen order.
// The child is the program alone (no shell); it is killed when the object ends.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tavrix::testing {

// The calls that change which file a name leads to: renames, links and unlinks.
std::set<long> name_change_calls();
// The calls that write a file's bytes, and the name changes.
std::set<long> file_change_calls();
// The call that takes a lock on a whole file or folder.
long whole_file_lock_call();
// The call the install runner makes once, right before its work: a test that steps through the
// work's calls skips the loader's and the sanitizers' start with it.
long work_start_call();

class TracedProgram {
 public:
  TracedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});
  ~TracedProgram();
  TracedProgram(const TracedProgram&) = delete;
  TracedProgram& operator=(const TracedProgram&) = delete;

  // Runs until the program is about to make one of these calls (true: held there) or ends.
  bool run_to_call(const std::set<long>& calls);
  // Ends it with SIGKILL where it is held.
  void kill();
  // Lets it run on, no longer traced, to its end; its exit code and standard output.
  RunResult finish();

 private:
  void ended(int status);

  int pid_ = -1;
  bool running_ = true;
  int pending_signal_ = 0;
  RunResult result_;
  TempDir dir_;
};

}  // namespace tavrix::testing
