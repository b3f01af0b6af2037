// The page's private temporary folder: made for this user only, and refused when another
// user could enter it, write into it or swap it for something else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "fixtures/recording_program.hpp"
#include "platform/folders.hpp"
#include "support/process.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kId = "app.tavrix.test";

class PrivateTempTest : public ::testing::Test {
 protected:
  fs::path system_temp() const { return dir_.path(); }
  // The user id is part of the name, so users who share a temporary folder do not collide: user
  // 1000 gets "app.tavrix.test-tmp-1000".
  fs::path expected() const { return dir_.path() / (std::string(kId) + "-tmp-" + std::to_string(::getuid())); }

  testing::TempDir dir_;
  // Has to stay below dir_: members are initialized in order, and this one reads dir_.path().
  // TMPDIR then leads private_temp_dir into the test's own folder.
  testing::EnvOverride env_{{{"TMPDIR", dir_.path().string()}}};
};

TEST_F(PrivateTempTest, MakesAFolderOnlyThisUserCanEnter) {
  auto folder = private_temp_dir(kId);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, expected());
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link and describe its target.
  ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());

  // The next start finds it and keeps what it holds.
  std::ofstream(expected() / "tavrix.tvpak") << "x";
  folder = private_temp_dir(kId);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_TRUE(fs::exists(expected() / "tavrix.tvpak"));
}

TEST_F(PrivateTempTest, RefusesWhatAnotherUserCouldUse) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    std::string error;
  };
  const std::string name = expected().string();
  const Case cases[] = {
      {"a folder others may write into",
       [](const fs::path& p) {
         fs::create_directory(p);
         // Set explicitly, because the umask may have removed bits when the folder was made.
         fs::permissions(p, fs::perms::all);
       },
       name + " is not private to this user"},
      {"a folder others may enter",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       name + " is not private to this user"},
      {"a folder of another user",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all);
         // Giving a folder to another user needs root rights or CAP_CHOWN. The mode is 0700 here,
         // so only the owner is left as a reason to refuse.
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       name + " is not private to this user"},
      {"a link to a private folder",
       [this](const fs::path& p) {
         // The target would pass the checks for owner and mode, so the refusal must come from the
         // link itself.
         const fs::path real = dir_.path() / "elsewhere";
         fs::create_directory(real);
         fs::permissions(real, fs::perms::owner_all);
         fs::create_directory_symlink(real, p);
       },
       name + " is not a folder"},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, name + " is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case planted. A link is removed as a link, without touching its
    // target.
    fs::remove_all(expected());
    c.plant(expected());
    const auto folder = private_temp_dir(kId);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), c.error);
  }
}

}  // namespace
}  // namespace tavrix::platform
