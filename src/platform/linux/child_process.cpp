#include "platform/child_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/spawn_group.hpp"
#include "platform/linux/spawn_posix.hpp"
#include "platform/thread.hpp"

extern char** environ;

namespace tavrix::platform {
namespace {

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
    }
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

int open_pidfd(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

// True when the descriptor says the process has exited; waits at most timeout_ms (-1: forever).
bool pidfd_exited(int pidfd, int timeout_ms) {
  for (;;) {
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Without process descriptors: the exit as waitid reports it, the zombie left in place.
bool pid_exited(pid_t pid, bool block) {
  for (;;) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, options) == 0) return block || info.si_pid != 0;
    if (errno != EINTR) return true;
  }
}

// Children that the system reaps by itself lose their pid while it may still be signalled,
// and their waits fail: a SIGCHLD ignored by whoever started this program is set back.
void keep_children_for_their_waits() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
  const bool auto_reaped =
      current.sa_handler == SIG_IGN || (current.sa_handler == SIG_DFL && (current.sa_flags & SA_NOCLDWAIT) != 0);
  if (!auto_reaped) return;
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  ::sigaction(SIGCHLD, &defaults, nullptr);
}

// Whether a process of group pgid still runs: one that has ended but is not yet collected by
// its parent (a zombie) does not count.
bool group_has_live_member(pid_t pgid) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    long group = 0;
    if (!(rest >> state >> parent >> group)) continue;
    if (group == pgid && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// True once the child and every other member of its group have ended, waiting at most limit.
bool wait_group_gone(const ChildProcess& child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!child.running() && !group_has_live_member(static_cast<pid_t>(child.pid()))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    child.wait_exited_for(std::chrono::milliseconds(10));
    if (!child.running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// How long the members of a group may take to end once killed.
constexpr auto kKilledGroupSettle = std::chrono::seconds(2);

}  // namespace

Result<std::shared_ptr<ChildProcess>> ChildProcess::spawn(const ChildLaunch& launch) {
  keep_children_for_their_waits();
  std::error_code unresolved;
  const auto absolute = std::filesystem::absolute(launch.program, unresolved);
  // The child changes folder before it starts the program, so a relative name would move.
  const std::string program = (unresolved ? launch.program : absolute).string();
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  auto env_texts = environment_with(launch.extra_env);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (const int status = linux_spawn::start_in_own_group(program, std::move(argv), launch.working_dir.string(), false,
                                                         envp.data(), pid)) {
    return fail(os_error_text(status));
  }
  return std::make_shared<ChildProcess>(Key{}, pid, open_pidfd(pid));
}

ChildProcess::~ChildProcess() {
  bool reaped = false;
  {
    std::lock_guard lock(mutex_);
    reaped = reaped_;
  }
  if (!reaped) {
    if (running()) {
      // Still running with nobody left to ask: collected in the background when it ends.
      linux_spawn::reap_in_background(static_cast<pid_t>(pid_));
    } else {
      reap();
    }
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool ChildProcess::running() const {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return false;
  }
  if (pidfd_ >= 0) return !pidfd_exited(pidfd_, 0);
  return !pid_exited(static_cast<pid_t>(pid_), false);
}

Status ChildProcess::wait_exited() const {
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return {};
  }
  if (pidfd_ >= 0) {
    pidfd_exited(pidfd_, -1);
    return {};
  }
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) return {};
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

bool ChildProcess::wait_exited_for(std::chrono::milliseconds limit) const {
  if (pidfd_ >= 0) {
    {
      std::lock_guard lock(mutex_);
      if (reaped_) return true;
    }
    return pidfd_exited(pidfd_, static_cast<int>(limit.count()));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Status ChildProcess::terminate() const {
  std::lock_guard lock(mutex_);
  if (reaped_) return fail(os_error_text(ESRCH));
  const long status = pidfd_ >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0)
                                  : ::kill(static_cast<pid_t>(pid_), SIGKILL);
  if (status != 0) return fail(os_error_text(errno));
  return {};
}

Status ChildProcess::end_process_tree(std::chrono::milliseconds grace) const {
  {
    // The group keeps the child's pid as its id while the child is not reaped.
    std::lock_guard lock(mutex_);
    if (reaped_) return fail(os_error_text(ESRCH));
    if (::kill(-static_cast<pid_t>(pid_), SIGTERM) != 0) return fail(os_error_text(errno));
    ++tree_ends_;
  }
  // The members the child started get the grace as well: they hold its tree.
  const bool gone = wait_group_gone(*this, grace);
  if (!gone) {
    {
      // reap() waits for this, so the KILL reaches members that outlived the child on TERM.
      std::lock_guard lock(mutex_);
      ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    }
    wait_group_gone(*this, kKilledGroupSettle);
  }
  std::lock_guard lock(mutex_);
  --tree_ends_;
  tree_ended_.notify_all();
  return {};
}

void ChildProcess::reap() {
  std::unique_lock lock(mutex_);
  tree_ended_.wait(lock, [this] { return tree_ends_ == 0; });
  if (reaped_) return;
  for (;;) {
    int status = 0;
    if (::waitpid(static_cast<pid_t>(pid_), &status, 0) >= 0 || errno != EINTR) break;
  }
  reaped_ = true;
}

}  // namespace tavrix::platform
