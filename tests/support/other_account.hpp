// A second local account of this machine, for tests of folders that another account may write
// into. The account is made with useradd the first time a test asks for it; tests that need it
// skip when they do not run as root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tavrix::testing {

struct OtherAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account, or why there is none here (the text for GTEST_SKIP).
std::expected<OtherAccount, std::string> other_account();

// Runs argv (argv[0] looked up in PATH) as the account, with no supplementary groups, and waits.
RunResult run_as(const OtherAccount& account, const std::vector<std::string>& argv,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A program running as the account in a process group of its own until the object ends.
class ProcessAs {
 public:
  ProcessAs(const OtherAccount& account, const std::vector<std::string>& argv);
  ~ProcessAs();
  ProcessAs(const ProcessAs&) = delete;
  ProcessAs& operator=(const ProcessAs&) = delete;

 private:
  int pid_ = -1;
};

// Makes path and every folder above it up to / enterable by every account (o+x), as a shared
// VPX folder is; the test's own temporary folders are private.
void open_path_to(const std::filesystem::path& path);

}  // namespace tavrix::testing
