#include "platform/desktop_open.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/thread.hpp"

extern char** environ;

namespace tavrix::platform {
namespace {

struct Ending {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<int> status;  // waitpid status, or -1 when the child was reaped elsewhere
};

int wait_for_child(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
};

}  // namespace

std::string desktop_opener() {
  return "xdg-open";
}

Status open_with_desktop(const std::string& target, std::chrono::milliseconds bound) {
  const std::string program = desktop_opener();
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  // The opener may outlive us as the browser's parent: its own group, default signals, nothing
  // blocked that the calling thread happened to block.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> texts{program, target};
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int errnum = posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), environ)) {
    return fail("cannot start " + program + ": " + os_error_text(errnum));
  }

  auto ending = std::make_shared<Ending>();
  auto reap = [pid, ending] {
    const int status = wait_for_child(pid);
    std::lock_guard lock(ending->mutex);
    ending->status = status;
    ending->changed.notify_all();
  };
  auto reaper = spawn_named_thread("tavrix-opener", 0, reap);
  if (!reaper) {
    reap();
  } else {
    reaper->detach();
  }
  std::unique_lock lock(ending->mutex);
  if (!ending->changed.wait_for(lock, bound, [&] { return ending->status.has_value(); })) return {};
  const int status = *ending->status;
  if (status == -1) return {};
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return fail(program + " exited with code " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return {};
}

}  // namespace tavrix::platform
