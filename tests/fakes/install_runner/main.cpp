// Runs one table installation, uninstallation or NVRAM installation and prints "ok" or
// "error: <text>" (exit code 0 or 1).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/install_scene.hpp"
#include "packages/nvram_install.hpp"
#include "packages/table_installer.hpp"

namespace {

// Turns the command line into one operation, and its outcome into a line on stdout and an exit
// code that a calling process can check. main picks a branch by the mode and the argument count,
// runs it and hands the outcome to report. A combination that matches no branch gets the usage
// text and exit code 2.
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
  // The mark a traced run waits for before it counts the work's calls.
  ::getppid();
  // argc also counts the program name and the mode, so 6 means four operands.
  if (mode == "table" && argc == 6) {
    const InstallDirs dirs = install_dirs_from_args(argv[3], argv[4], std::string(argv[5]));
    auto manifest = install_table_file(argv[2], dirs, nullptr);
    return report(manifest ? tavrix::Status() : tavrix::fail(manifest.error()));
  }
  if (mode == "uninstall" && argc >= 5) {
    // Each file as <software>/<subset>/<file name>.
    std::vector<tavrix::command_args::InstalledFileEntry> files;
    for (int i = 5; i < argc; ++i) {
      const std::string_view item = argv[i];
      const auto first = item.find('/');
      const auto second = item.find('/', first + 1);
      // For "a/b/c.vpx" the slashes are at 1 and 3, which gives "a", "b" and "c.vpx"; a further
      // slash would stay in the file name.
      files.push_back({std::string(item.substr(0, first)), std::string(item.substr(first + 1, second - first - 1)),
                       std::string(item.substr(second + 1)), ""});
    }
    return report(uninstall_table_files(files, install_dirs_from_args(argv[2], argv[3], std::string(argv[4]))));
  }
  if (mode == "package" && argc == 3) {
    tavrix::testing::signed_package(tavrix::testing::full_spec()).write(argv[2]);
    return report({});
  }
  if (mode == "nvram" && argc == 5) {
    auto done = install_nvram(argv[2], argv[3], argv[4], true, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    return report(done ? tavrix::Status() : tavrix::fail(done.error()));
  }
  // Goes to stderr, so stdout carries nothing but an outcome line.
  std::fputs(
      "usage: install_runner table <package> <tables> <roms> <vpx program>\n"
      "     | uninstall <tables> <roms> <vpx program> <software>/<subset>/<file>...\n"
      "     | nvram <source> <setup> <rom> | package <file>\n",
      stderr);
  return 2;
}
