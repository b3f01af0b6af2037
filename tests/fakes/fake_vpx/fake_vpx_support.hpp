// What the session suites share: a private Xvfb, a VPX folder holding the fake VPX program as
// VPinballX64.exe with its tables, and the record the fake writes when it starts.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/file_io.hpp"
#include "support/process.hpp"

namespace tavrix::testing {

inline std::filesystem::path fake_vpx_program() {
  return binary_dir() / "tests" / "fakes" / "fake_vpx" / "fake_vpx";
}

// <root>/vpx/VPinballX64.exe (the fake), <root>/tables/<table>, the fake's configuration in
// FAKE_VPX_CONFIG and its record at <root>/record.json.
class FakeVpxInstall {
 public:
  explicit FakeVpxInstall(const std::filesystem::path& root, std::string table = "Fake Table.vpx")
      : root_(root), table_(std::move(table)) {
    std::filesystem::create_directories(root_ / "vpx");
    std::filesystem::create_directories(root_ / "tables");
    std::filesystem::copy_file(fake_vpx_program(), executable(), std::filesystem::copy_options::overwrite_existing);
    std::ofstream(root_ / "tables" / table_) << "table bytes";
    configure(nlohmann::json::object());
  }

  // Writes the configuration; the record path is always set.
  void configure(nlohmann::json config) {
    config["record"] = record_path().string();
    std::ofstream(root_ / "fake_vpx.json") << config.dump();
    ::setenv("FAKE_VPX_CONFIG", (root_ / "fake_vpx.json").c_str(), 1);
  }

  std::filesystem::path executable() const { return root_ / "vpx" / "VPinballX64.exe"; }
  std::filesystem::path vpx_dir() const { return root_ / "vpx"; }
  std::filesystem::path tables_dir() const { return root_ / "tables"; }
  std::filesystem::path record_path() const { return root_ / "record.json"; }
  const std::string& table() const { return table_; }

  // The record of the last start, waiting for it at most bound.
  std::optional<nlohmann::json> record(std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!std::filesystem::exists(record_path())) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record_path());
    return nlohmann::json::parse(in, nullptr, false);
  }

 private:
  std::filesystem::path root_;
  std::string table_;
};

// The pid a started script writes to file, waiting at most bound for it; 0 when none came.
inline pid_t pid_written_to(const std::filesystem::path& file, std::chrono::milliseconds bound) {
  pid_t pid = 0;
  wait_until(
      [&] {
        std::ifstream(file) >> pid;
        return pid > 0;
      },
      bound);
  return pid;
}

// Whether process pid is gone (or a zombie), waiting at most bound.
inline bool process_gone(pid_t pid, std::chrono::milliseconds bound) {
  return wait_until(
      [pid] {
        // Collected while read (ESRCH) or before (no entry): gone either way.
        const auto read = platform::read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
        const std::string text = read ? *read : std::string();
        const auto close = text.rfind(')');
        return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
      },
      bound);
}

}  // namespace tavrix::testing
