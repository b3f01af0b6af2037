/*
 * Exercises two ways of writing a file against real temporary folders: replace_user_file, which
 * must cope with whatever already stands at a user's path, and write_file_atomically, which swaps
 * in a whole new file. The refusal tests compare the system's error text and then look at the
 * folder again, to show that the old entry survived and no working file was left. They rely on
 * POSIX links, pipes and permission bits.
 */
#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/thread.hpp"
#include "support/process.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::read_file;
using tavrix::testing::TempDir;

// Writes through the existing name, where the default UserFileWrite puts a new file in its place.
constexpr UserFileWrite kOverwrite{.existing = ExistingFile::Overwrite};

TEST(ReplaceUserFile, ALoopOfLinksIsRefusedInPlaceOrReplacedWhole) {
  TempDir temp;
  const fs::path loop = temp.path() / "loop";
  fs::create_symlink("other", loop);
  fs::create_symlink("loop", temp.path() / "other");
  // loop leads to other and other back to loop, so opening the name can't end and the system
  // reports ELOOP.
  EXPECT_EQ(replace_user_file(loop, "x", kOverwrite).error(), os_error_text(ELOOP));
  EXPECT_TRUE(fs::is_symlink(loop));
  // It leads nowhere, so the file takes the link's place.
  ASSERT_TRUE(replace_user_file(loop, "x"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(loop)));
  EXPECT_EQ(read_file(loop), "x");
  // Just the named link is replaced; the second one stays and now leads to the new file.
  EXPECT_TRUE(fs::is_symlink(temp.path() / "other"));
}

TEST(ReplaceUserFile, AFolderIsNoFileToReplace) {
  TempDir temp;
  fs::create_directories(temp.path() / "folder" / "inside");
  fs::create_symlink("folder", temp.path() / "link");
  // Both modes must refuse, whether the folder is named directly or through a link.
  for (const auto& how : {UserFileWrite{}, kOverwrite}) {
    for (const auto* name : {"folder", "link"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(replace_user_file(temp.path() / name, "x", how).error(), os_error_text(EISDIR));
    }
  }
  EXPECT_TRUE(fs::is_directory(temp.path() / "folder" / "inside"));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "link"));
  // The two entries are folder and link, so a third would be a forgotten temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST(ReplaceUserFile, APipeWithNoReaderAtTheNameIsRefusedAtOnce) {
  TempDir temp;
  const fs::path pipe = temp.path() / "VPinballX.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("VPinballX.ini", temp.path() / "link");
  for (const auto& how : {UserFileWrite{}, kOverwrite}) {
    for (const auto* name : {"VPinballX.ini", "link"}) {
      SCOPED_TRACE(name);
      // ENXIO is the answer to a non-blocking open for writing when a pipe has no reader. A
      // blocking open would hang the test here.
      EXPECT_EQ(replace_user_file(temp.path() / name, "x", how).error(), os_error_text(ENXIO));
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST(WriteFileAtomically, EitherDurabilityReplacesTheWholeFileForTheUserAlone) {
  for (const auto durability : {Durability::Flushed, Durability::Replaced}) {
    SCOPED_TRACE(durability == Durability::Flushed ? "flushed" : "replaced");
    TempDir temp;
    const fs::path file = temp.path() / "deeper" / "module.so";
    // The folder "deeper" does not exist yet, so the first write has to create it.
    ASSERT_TRUE(write_file_atomically(file, "old bytes", durability));
    ASSERT_TRUE(write_file_atomically(file, "new", durability));
    EXPECT_EQ(read_file(file), "new");
    // Exactly mode 0600: no bit for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST(WriteFileAtomically, AReaderOfTheOldFileKeepsItsBytes) {
  TempDir temp;
  const fs::path file = temp.path() / "module.so";
  ASSERT_TRUE(write_file_atomically(file, "old bytes", Durability::Replaced));
  // Opened before the replacement but read after it. Truncating the file in place would lose the
  // old bytes; a new file under the same name leaves the open one intact.
  std::ifstream held(file, std::ios::binary);
  ASSERT_TRUE(write_file_atomically(file, "new", Durability::Replaced));
  const std::string kept{std::istreambuf_iterator<char>(held), std::istreambuf_iterator<char>()};
  EXPECT_EQ(kept, "old bytes");
  EXPECT_EQ(read_file(file), "new");
}

}  // namespace
}  // namespace tavrix::platform
