/*
 * Finds or makes a second local account as root and starts programs under it through setpriv,
 * either waited for with a timeout or left running until an object ends. Both ways build their
 * command line with the same helper, so the change of identity is the same. The account is not
 * removed again, so later runs find it.
 */
#include "support/other_account.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/exec_vectors.hpp"

namespace tavrix::testing {
namespace {

constexpr const char* kAccountName = "tavrix-test-other";

std::vector<std::string> setpriv_argv(const OtherAccount& account, const std::vector<std::string>& argv) {
  // The closing -- ends setpriv's own options, so nothing in argv is taken for one.
  std::vector<std::string> out = {"--reuid=" + std::to_string(account.uid), "--regid=" + std::to_string(account.gid),
                                  "--clear-groups", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace

std::expected<OtherAccount, std::string> other_account() {
  if (::geteuid() != 0) return std::unexpected("needs root to make and use a second local account");
  if (::getpwnam(kAccountName) == nullptr) {
    // Two suites may race here; the loser finds the account made.
    run_program("/usr/sbin/useradd", {.args = {"--system", "--no-create-home", "--user-group", "--shell",
                                               "/usr/sbin/nologin", kAccountName}});
  }
  const passwd* entry = ::getpwnam(kAccountName);
  if (entry == nullptr) return std::unexpected("useradd could not make the account " + std::string(kAccountName));
  return OtherAccount{kAccountName, entry->pw_uid, entry->pw_gid};
}

RunResult run_as(const OtherAccount& account, const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  return run_program("/usr/bin/setpriv", {.args = setpriv_argv(account, argv), .timeout = timeout});
}

ProcessAs::ProcessAs(const OtherAccount& account, const std::vector<std::string>& argv) {
  // Built before the fork, so the child allocates nothing.
  const ExecVectors vectors("/usr/bin/setpriv", setpriv_argv(account, argv), {});
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::execve("/usr/bin/setpriv", vectors.argv(), vectors.envp());
    ::_exit(127);
  }
}

ProcessAs::~ProcessAs() {
  // After a failed fork pid_ is -1, and kill(-1, SIGKILL) would reach every process this one may
  // signal.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void open_path_to(const std::filesystem::path& path) {
  for (std::filesystem::path at = path; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    struct stat info {};
    // 0005 gives others read as well as enter, so 0700 becomes 0705.
    if (::stat(at.c_str(), &info) == 0) ::chmod(at.c_str(), (info.st_mode & 07777) | 0005);
  }
}

}  // namespace tavrix::testing
