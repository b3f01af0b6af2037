/*
 * Checks get_file_md5, which takes a path as UTF-8 text and gives the file's MD5 digest or the
 * text of the I/O error. The digest is compared with the one from the test helper and with the
 * output of the md5sum program. Another test plants a false digest in the process-wide cache to
 * show that this function does not consult it.
 */
#include "files/file_util.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/unicode_text.hpp"
#include "fixtures/package_builder.hpp"
#include "packages/file_hash.hpp"
#include "support/process.hpp"

namespace tavrix::file_util {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(GetFileMd5, GivesTheDigestThatMd5sumGivesForAFileOfSeveralMebibytes) {
  TempDir dir;
  // Spaces and non-ASCII letters in both folder and file name test the way from path to UTF-8 text
  // and back.
  const fs::path file = dir / "dossier é" / "framework ü.zip";
  fs::create_directories(file.parent_path());
  std::mt19937 engine(7);
  // Six full blocks and a partial one, so the digest has to be carried across several reads.
  std::string bytes(6 * file_hash::kMd5BlockSize + 12345, '\0');
  for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
  testing::write_bytes(file, bytes);

  const auto digest = get_file_md5(core::path_to_utf8(file));
  ASSERT_TRUE(digest.has_value()) << digest.error();
  EXPECT_EQ(*digest, testing::md5_hex(bytes));
  const auto md5sum = testing::run_program("/usr/bin/md5sum", {.args = {file.string()}});
  ASSERT_EQ(md5sum.exit_code, 0) << md5sum.err;
  // md5sum prints the digest first and the file name after it; the digest takes the first 32
  // characters.
  EXPECT_EQ(md5sum.out.substr(0, 32), *digest);
}

TEST(GetFileMd5, AnswersTheIoErrorText) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  struct Case {
    std::string label;
    fs::path path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a missing file", dir / "missing.zip", "No such file or directory (os error 2)"},
      {"a folder", dir / "folder", "Is a directory (os error 21)"},
      {"a path through a file", dir / "folder" / "x", "No such file or directory (os error 2)"},
      {"an empty path", "", "No such file or directory (os error 2)"},
  };
  testing::write_bytes(dir / "file", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(get_file_md5(core::path_to_utf8(c.path)).error(), c.expected);
  }
  // Here a regular file stands where a folder is needed, which the system reports as error 20,
  // unlike a name that does not exist, which is error 2.
  EXPECT_EQ(get_file_md5(core::path_to_utf8(dir / "file" / "x")).error(), "Not a directory (os error 20)");
}

TEST(GetFileMd5, AlwaysReadsTheFileInsteadOfTheCache) {
  TempDir dir;
  const fs::path file = dir / "framework.zip";
  testing::write_bytes(file, "framework");
  // Has to come after the write: the entry is tied to the file's present length and time, so a
  // cached lookup would be a hit.
  file_hash::refresh_md5_cache_entry(file, "00000000000000000000000000000000");
  EXPECT_EQ(get_file_md5(core::path_to_utf8(file)).value(), testing::md5_hex("framework"));
  file_hash::purge_md5_cache(file);
}

}  // namespace
}  // namespace tavrix::file_util
