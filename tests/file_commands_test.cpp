/*
 * Checks write_text_file through both its answer, a null value or an error text, and what is left
 * on disk. The function gets a path, the contents and a predicate that decides whether the path
 * may be written. The first and last tests pass a predicate that takes one exact spelling; the
 * others use any_path, so their calls get past that decision to the file system's own results.
 * Each test works in a temporary folder of its own.
 */
#include "files/file_commands.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fixtures/recording_program.hpp"
#include "fixtures/user_file_scene.hpp"
#include "platform/thread.hpp"
#include "support/process.hpp"

namespace tavrix::file_commands {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::read_file;
using tavrix::testing::TempDir;
using tavrix::testing::write_bytes;

// Runs the scope in another current folder, for paths relative to it.
class CurrentFolder {
 public:
  // old_ is set before the body runs, so it holds the folder to return to. The current folder
  // belongs to the whole process, not to this scope's thread.
  explicit CurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// As if the save dialog had answered every path.
bool any_path(std::string_view) {
  return true;
}

TEST(WriteTextFile, WritesOnlyAPathTheSaveDialogGaveThePage) {
  TempDir temp;
  const fs::path chosen = temp.path() / "diag.txt";
  const fs::path rc = temp.path() / ".bashrc";
  write_bytes(rc, "old");
  // Compares text, not files: "/./diag.txt" leads to the same file as "/diag.txt" but is refused.
  const auto only_chosen = [&](std::string_view path) { return path == chosen.string(); };
  const std::string refused = "failed to write file: " + std::string(kNotChosenText);
  struct Case {
    std::string name;
    std::string path;
    std::string error;  // empty: written
  };
  const Case cases[] = {
      {"the chosen path", chosen.string(), ""},
      {"another file", rc.string(), refused},
      {"the chosen path spelt another way", (temp.path() / "." / "diag.txt").string(), refused},
      {"the chosen path with a blank", chosen.string() + " ", refused},
      {"a blank path keeps its own text", "  ", "empty path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = write_text_file(c.path, "report", only_chosen);
    // Success becomes an empty string, so one comparison covers written and refused rows.
    EXPECT_EQ(written ? std::string() : written.error(), c.error);
  }
  EXPECT_EQ(read_file(chosen), "report");
  EXPECT_EQ(read_file(rc), "old");
  EXPECT_FALSE(fs::exists(chosen.string() + " "));
}

TEST(WriteTextFile, WritesTheBytesAsReceived) {
  TempDir temp;
  const fs::path existing = temp.path() / "existing.txt";
  struct Case {
    std::string name;
    std::string path;
    std::string contents;
    std::string error;  // empty: written
  };
  // The first row's CRLF and two-byte UTF-8 letter must come back unchanged. The blank path ends
  // in a no-break space, so blank means more than ASCII spaces.
  const Case cases[] = {
      {"new file", (temp.path() / "diag.txt").string(), "line 1\r\nligne \xC3\xA9\n", ""},
      {"empty contents empty the file", existing.string(), "", ""},
      {"a shorter text truncates", existing.string(), "ab", ""},
      {"blank path", " \t\xC2\xA0", "x", "empty path"},
      {"empty path", "", "x", "empty path"},
      {"missing folder", (temp.path() / "missing" / "f.txt").string(), "x",
       "failed to write file: " + platform::os_error_text(ENOENT)},
      {"a folder", temp.path().string(), "x", "failed to write file: " + platform::os_error_text(EISDIR)},
      {"a U+0000 inside", (temp.path() / "a").string() + std::string(1, '\0') + "b", "x",
       "failed to write file: " + platform::os_error_text(EINVAL)},
      {"a loop of links", (temp.path() / "loop").string(), "x",
       "failed to write file: " + platform::os_error_text(ELOOP)},
  };
  // The link's target is its own name, so opening it can never reach a file and gives ELOOP.
  fs::create_symlink("loop", temp.path() / "loop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for every row: otherwise the row with "ab" would start from the file just emptied
    // and prove no truncation.
    write_bytes(existing, "a much longer old text");
    const auto written = write_text_file(c.path, c.contents, any_path);
    if (c.error.empty()) {
      ASSERT_TRUE(written) << written.error();
      EXPECT_TRUE(written->is_null());
      EXPECT_EQ(read_file(c.path), c.contents);
    } else {
      EXPECT_EQ(written.error(), c.error);
    }
  }
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));
  // A path cut at its U+0000 would have created this file.
  EXPECT_FALSE(fs::exists(temp.path() / "a"));
}

TEST(WriteTextFile, WritesThroughLinksAndKeepsTheFileMode) {
  for (const auto shape : testing::kUserFileShapes) {
    SCOPED_TRACE(testing::shape_name(shape));
    TempDir temp;
    const fs::path chosen = temp.path() / "chosen" / "diagnostics.txt";
    const testing::UserFileScene scene(shape, chosen, temp.path() / "synced", "old text",
                                       testing::LinkToNothing::Followed);
    const auto written = write_text_file(chosen.string(), "new text\n", any_path);
    ASSERT_TRUE(written) << written.error();
    scene.expect_written("new text\n");
  }
}

TEST(WriteTextFile, ADeviceBehindALinkIsWrittenNotReplaced) {
  TempDir temp;
  const fs::path chosen = temp.path() / "null.txt";
  fs::create_symlink("/dev/null", chosen);
  ASSERT_TRUE(write_text_file(chosen.string(), "discarded", any_path));
  // The device keeps nothing to read back, so the evidence is that the link still stands and its
  // target is still a device.
  EXPECT_EQ(fs::read_symlink(chosen), "/dev/null");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WriteTextFile, AFileThatMayNotBeWrittenIsRefusedAndKept) {
  // Root passes over permission bits, so EACCES would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir temp;
  const fs::path chosen = temp.path() / "read-only.txt";
  write_bytes(chosen, "kept");
  // Only the file is read-only; its folder still allows a rename over it, so replacing the file
  // instead of opening it would wrongly succeed here.
  fs::permissions(chosen, fs::perms::owner_read);
  EXPECT_EQ(write_text_file(chosen.string(), "x", any_path).error(),
            "failed to write file: " + platform::os_error_text(EACCES));
  EXPECT_EQ(read_file(chosen), "kept");
}

TEST(WriteTextFile, KeepsALeadingBlankOfThePath) {
  TempDir temp;
  // Declared after temp, so it is destroyed first and the process has left the folder when temp's
  // destructor runs.
  CurrentFolder here(temp.path());
  // The predicate takes only the spelling with the blank, so a path trimmed before the check would
  // be refused.
  ASSERT_TRUE(write_text_file(" notes.txt", "kept", [](std::string_view path) { return path == " notes.txt"; }));
  EXPECT_EQ(read_file(temp.path() / " notes.txt"), "kept");
  EXPECT_FALSE(fs::exists(temp.path() / "notes.txt"));
}

}  // namespace
}  // namespace tavrix::file_commands
