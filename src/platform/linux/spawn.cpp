/*
 * Starts child processes with posix_spawn and sees to it that they are waited for. Both launch
 * functions turn their launch into a Request and start it, and a start that fails is returned to
 * the caller at once. After that the pid belongs to a reaper: launch_detached drops the exit
 * status, while launch_reported turns a bad one into text for the log and the callback. Nothing
 * else may wait for that pid.
 */
#include "platform/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "core/log.hpp"
#include "platform/linux/spawn_group.hpp"
#include "platform/linux/spawn_posix.hpp"
#include "platform/thread.hpp"

extern char** environ;

namespace tavrix::platform {
namespace linux_spawn {
namespace {

// value must stay declared before status, whose initializer fills it. Only a successful init is
// destroyed.
struct FileActions {
  posix_spawn_file_actions_t value;
  int status = posix_spawn_file_actions_init(&value);
  ~FileActions() {
    if (status == 0) posix_spawn_file_actions_destroy(&value);
  }
};

struct Attributes {
  posix_spawnattr_t value;
  int status = posix_spawnattr_init(&value);
  ~Attributes() {
    if (status == 0) posix_spawnattr_destroy(&value);
  }
};

}  // namespace

int start_in_own_group(const std::string& program, std::vector<std::string> argv_texts, const std::string& working_dir,
                       bool search_path, char* const* envp, pid_t& pid) {
  FileActions actions;
  Attributes attributes;
  if (actions.status != 0) return actions.status;
  if (attributes.status != 0) return attributes.status;
  if (!working_dir.empty()) {
    if (const int status = posix_spawn_file_actions_addchdir_np(&actions.value, working_dir.c_str())) {
      return status;
    }
  }
  // An empty mask, so that signals blocked in the calling thread do not stay blocked in the child.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The shell and libraries ignore SIGPIPE here; a child must not inherit that.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes.value, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  // Group 0 means a new group whose id is the child's own pid.
  posix_spawnattr_setpgroup(&attributes.value, 0);
  // The three settings above take effect only because their flags are named here.
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // These pointers lead into argv_texts, which must stay unchanged until the spawn call returns.
  // The list has to end with a null.
  std::vector<char*> argv;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const auto spawner = search_path ? posix_spawnp : posix_spawn;
  return spawner(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(), envp);
}

int start(const Request& request, pid_t& pid) {
  std::vector<std::string> argv{request.program};
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  return start_in_own_group(request.program, std::move(argv), request.working_dir, request.search_path, environ, pid);
}

int wait_for(pid_t pid, int& status) {
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

void reap_in_background(pid_t pid) {
  auto reaper = spawn_named_thread("child-reaper", 256 * 1024, [pid] {
    int status = 0;
    wait_for(pid, status);
  });
  // Without a thread the child stays a zombie until this process ends; nothing worse.
  if (reaper) reaper->detach();
}

}  // namespace linux_spawn

namespace {

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::platform";

// "" for a clean exit, else what went wrong.
std::string exit_failure(const std::string& program, int status) {
  // -1 is launch_reported's mark for a wait that failed. The child's end is then unknown, so
  // nothing is reported.
  if (status == -1) return {};
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return program + " exited with code " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return program + " was ended by signal " + std::to_string(WTERMSIG(status));
  return {};
}

linux_spawn::Request request_for(const DetachedLaunch& launch) {
  linux_spawn::Request request;
  std::error_code unresolved;
  // Resolved against this process's folder, because the child changes to working_dir before the
  // program is run: from /a, "./tool" becomes /a/./tool even with working_dir /b. With search_path
  // the name stays as given, since a slash would switch the PATH lookup off.
  const std::filesystem::path absolute = std::filesystem::absolute(launch.program, unresolved);
  request.program = (launch.search_path || unresolved ? launch.program : absolute).string();
  request.args = launch.args;
  if (launch.working_dir) request.working_dir = launch.working_dir->string();
  request.search_path = launch.search_path;
  return request;
}

}  // namespace

Status launch_detached(const DetachedLaunch& launch) {
  pid_t pid = 0;
  if (const int error = linux_spawn::start(request_for(launch), pid)) return fail(os_error_text(error));
  linux_spawn::reap_in_background(pid);
  return {};
}

Status launch_reported(const DetachedLaunch& launch, LaunchFailure on_failure) {
  pid_t pid = 0;
  if (const int error = linux_spawn::start(request_for(launch), pid)) return fail(os_error_text(error));
  const std::string program = launch.program.filename().string();
  // on_failure normally runs on the reaper thread. If that thread cannot be started, it runs on
  // the caller's thread before launch_reported returns.
  auto reap = [pid, program, on_failure = std::move(on_failure)] {
    int status = 0;
    if (linux_spawn::wait_for(pid, status) != 0) status = -1;
    const std::string failure = exit_failure(program, status);
    if (failure.empty()) return;
    log::warn(kLogTarget, "[spawn] " + failure);
    if (on_failure) on_failure(failure);
  };
  // reap is passed as a copy, so it is still whole for the fallback below.
  auto reaper = spawn_named_thread("child-reaper", 256 * 1024, reap);
  // Without a thread of its own the child is still waited for: the starter waits then.
  if (!reaper) {
    reap();
  } else {
    reaper->detach();
  }
  return {};
}

std::string file_manager_program() {
  return "xdg-open";
}

}  // namespace tavrix::platform
