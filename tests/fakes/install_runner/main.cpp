// Runs one table or NVRAM installation and prints "ok" or "error: <text>" (exit code 0 or 1).
#include <cstdio>
#include <string>
#include <string_view>

#include "packages/nvram_install.hpp"
#include "packages/table_installer.hpp"

namespace {

int report(const tavrix::Status& outcome) {
  if (outcome) {
    std::fputs("ok\n", stdout);
    return 0;
  }
  std::fprintf(stdout, "error: %s\n", outcome.error().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrix::table_installer;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "table" && argc == 6) {
    const InstallDirs dirs = install_dirs_from_args(argv[3], argv[4], std::string(argv[5]));
    auto manifest = install_table_file(argv[2], dirs, nullptr);
    return report(manifest ? tavrix::Status() : tavrix::fail(manifest.error()));
  }
  if (mode == "nvram" && argc == 5) {
    auto done = install_nvram(argv[2], argv[3], argv[4], true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    return report(done ? tavrix::Status() : tavrix::fail(done.error()));
  }
  std::fputs("usage: install_runner table <package> <tables> <roms> <vpx program> | nvram <source> <setup> <rom>\n",
             stderr);
  return 2;
}
