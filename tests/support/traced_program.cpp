/*
 * Runs a program under ptrace so that a test can stop it right before a chosen system call. The
 * constructor forks and waits for the stop at exec; run_to_call() then resumes the child from stop
 * to stop, and kill() or finish() ends the run. All ways out pass through ended(), which clears
 * running_ and fills result_, so later calls find the stored outcome and do not wait for the child
 * again.
 */
#include "support/traced_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/exec_vectors.hpp"

namespace tavrix::testing {

std::set<long> name_change_calls() {
  std::set<long> calls = {SYS_renameat, SYS_renameat2, SYS_linkat, SYS_unlinkat};
#ifdef SYS_rename
  // Some architectures, such as 64-bit ARM, have only the "at" forms of these calls.
  calls.insert({SYS_rename, SYS_link, SYS_unlink});
#endif
  return calls;
}

std::set<long> file_change_calls() {
  std::set<long> calls = name_change_calls();
  calls.insert({SYS_write, SYS_pwrite64, SYS_writev, SYS_copy_file_range, SYS_ftruncate});
#ifdef SYS_sendfile
  calls.insert(SYS_sendfile);
#endif
  return calls;
}

long whole_file_lock_call() {
  return SYS_flock;
}

long work_start_call() {
  return SYS_getppid;
}

TracedProgram::TracedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> child_env = env;
  // The leak check at the end cannot run in a traced process.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Put last, after the caller's own options: "verbosity=1" becomes "verbosity=1:detect_leaks=0".
  child_env["ASAN_OPTIONS"] = (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  // Built before the fork, so the child allocates nothing between fork and exec.
  const ExecVectors vectors(program, args, child_env);
  const std::string out = (dir_.path() / "out").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 1);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(program.c_str(), vectors.argv(), vectors.envp());
    ::_exit(127);
  }
  int status = 0;
  // The exec stops the child before its first instruction.
  if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
    ended(status);
    return;
  }
  ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
}

TracedProgram::~TracedProgram() {
  kill();
}

void TracedProgram::ended(int status) {
  running_ = false;
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  result_.out = read_file(dir_.path() / "out");
}

bool TracedProgram::run_to_call(const std::set<long>& calls) {
  while (running_) {
    ::ptrace(PTRACE_SYSCALL, pid_, nullptr, pending_signal_);
    pending_signal_ = 0;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) throw std::runtime_error("waitpid failed");
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      ended(status);
      return false;
    }
    if (!WIFSTOPPED(status)) continue;
    // With PTRACE_O_TRACESYSGOOD a system call stop reads SIGTRAP | 0x80. Another value is a
    // signal on its way to the child: it is kept and handed over at the next resume, or the child
    // would lose it.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pending_signal_ = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) continue;
    // Exit stops are passed over. When called again the child first makes the call it was held at,
    // so each true is a new call.
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && calls.contains(static_cast<long>(info.entry.nr))) return true;
  }
  return false;
}

void TracedProgram::kill() {
  if (!running_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A stop may still be reported before the end, so this waits until the status tells of an exit
  // or a signal.
  while (::waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
  }
  ended(status);
}

RunResult TracedProgram::finish() {
  if (running_) {
    ::ptrace(PTRACE_DETACH, pid_, nullptr, pending_signal_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) == pid_) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    }
    ended(status);
  }
  return result_;
}

}  // namespace tavrix::testing
