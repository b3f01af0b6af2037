// The argument and environment vectors of a child started with execve: the program and its
// arguments, and the test's own environment with some names set and some removed. Header-only,
// so that the fakes' libraries can use it without the test support library.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace tavrix::testing {

class ExecVectors {
 public:
  ExecVectors(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::vector<std::string>& unset = {}) {
    argv_text_.push_back(program.string());
    argv_text_.insert(argv_text_.end(), args.begin(), args.end());
    std::map<std::string, std::string> merged;
    for (char** item = environ; *item; ++item) {
      const std::string entry = *item;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& name : unset) merged.erase(name);
    for (const auto& [name, value] : env) merged[name] = value;
    for (const auto& [name, value] : merged) env_text_.push_back(name + "=" + value);
    argv_ = pointers(argv_text_);
    envp_ = pointers(env_text_);
  }
  // The vectors point into the texts this object holds.
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
  }

  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace tavrix::testing
