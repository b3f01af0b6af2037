/*
 * Checks which file paths and plugin operations a permission set allows. A fixture lays out
 * folders, one file outside them and links that lead there, and the tests then ask about paths by
 * pattern, by their real place on disk and by operation. Two plain tests cover grants by name and
 * the glob rules on which the patterns rest.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/permissions.hpp"
#include "support/process.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder given last lies inside the third one, so the log patterns can be tested against a
    // neighbour in the folder that contains the logs.
    vars_ = FolderVars{dir_ / "tmp", dir_ / "config/app", dir_ / "data/app", dir_ / "data/app/logs"};
    // The folders must exist before the links below can be placed in them.
    for (const auto& folder : {vars_.temp, vars_.app_data / "tmp", vars_.app_cache / "media", vars_.app_log}) {
      fs::create_directories(folder);
    }
    std::ofstream(dir_ / "outside.txt") << "x";
    // Two ways out of the media folder: a link to a single file, and a link to the root of the
    // whole temporary tree.
    fs::create_symlink(dir_ / "outside.txt", vars_.app_cache / "media" / "link.png");
    fs::create_directory_symlink(dir_.path(), vars_.app_cache / "media" / "escape");
  }
  testing::TempDir dir_;
  FolderVars vars_;
};

TEST_F(ScopeTest, PathsMatchWholeComponentsAfterNormalisingAndResolvingLinks) {
  const std::vector<std::string> media = {"$APPCACHE/media/*"};
  const std::vector<std::string> deep = {"$APPCACHE/media/**/*"};
  const std::vector<std::string> logs = {"$APPLOG", "$APPLOG/**"};
  struct Case {
    const char* name;
    // Points at one of the lists above, which outlive the table.
    const std::vector<std::string>* patterns;
    fs::path path;
    bool allowed;
  };
  const auto m = vars_.app_cache / "media";
  // Most of these paths do not exist, so the check has to work without the file. Dot-dot is
  // resolved before matching: "sub/../a.png" counts as "a.png" and passes, "../secret.txt" leaves
  // the folder. Links are resolved too, so "escape/outside.txt" is judged by the file it reaches.
  // A relative path is refused even if its text looks right.
  const Case cases[] = {
      {"a file in the folder", &media, m / "a.png", true},
      {"the folder itself is not a file in it", &media, m, false},
      {"a deeper file needs **", &media, m / "sub/a.png", false},
      {"** reaches deeper files", &deep, m / "sub/deeper/a.png", true},
      {"dot-dot out of the folder", &media, m / "../secret.txt", false},
      {"dot-dot that stays inside", &media, m / "sub/../a.png", true},
      {"a sibling whose name starts the same", &media, vars_.app_cache / "mediaX/a.png", false},
      {"a link to a file outside", &media, m / "link.png", false},
      {"a folder link to outside", &deep, m / "escape/outside.txt", false},
      {"a relative path", &media, fs::path("media/a.png"), false},
      {"the log folder", &logs, vars_.app_log, true},
      {"inside the log folder", &logs, vars_.app_log / "tavrix.log", true},
      {"next to the log folder", &logs, vars_.app_cache / "other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_in_scope(*c.patterns, c.path, vars_), c.allowed) << c.path;
  }
}

// Where the check above answers yes or no, `real_file_in_scope` returns the resolved path to open,
// or nothing. It must follow a link before applying the ".." behind it, as the file system does.
TEST_F(ScopeTest, AFileIsServedFromWhereItsLinksAndDotDotsLeadOnDisk) {
  const std::vector<std::string> deep = {"$APPCACHE/media/**/*"};
  const auto m = vars_.app_cache / "media";
  fs::create_directories(dir_ / "elsewhere" / "dir");
  std::ofstream(dir_ / "elsewhere" / "out.png") << "outside";
  fs::create_directory_symlink(dir_ / "elsewhere" / "dir", m / "lnk");
  fs::create_directories(m / "sub");
  std::ofstream(m / "sub" / "a.png") << "inside";
  fs::create_symlink(m / "sub" / "a.png", m / "alias.png");
  // Lexically media/out.png, on disk elsewhere/out.png.
  const fs::path escape = m / "lnk" / ".." / "out.png";
  // Without this a missing file would give the same empty answer and hide the case.
  ASSERT_TRUE(fs::exists(escape));
  EXPECT_EQ(real_file_in_scope(deep, escape, vars_), std::nullopt);
  // The expected value is canonical as well, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(real_file_in_scope(deep, m / "sub" / "a.png", vars_), fs::canonical(m / "sub" / "a.png"));
  EXPECT_EQ(real_file_in_scope(deep, m / "sub" / ".." / "sub" / "a.png", vars_), fs::canonical(m / "sub" / "a.png"));
  EXPECT_EQ(real_file_in_scope(deep, m / "alias.png", vars_), fs::canonical(m / "sub" / "a.png"))
      << "a link that stays inside";
  EXPECT_EQ(real_file_in_scope(deep, m / "link.png", vars_), std::nullopt) << "a link to a file outside";
  EXPECT_EQ(real_file_in_scope(deep, m / "none.png", vars_), std::nullopt) << "a missing file";
}

// A scope belongs to one operation. The folder for temporary files inside the app data is open to
// removal, while app.json one level above it is not.
TEST_F(ScopeTest, RemovalIsScopedToTheTmpFolderOfAppData) {
  PermissionSet set;
  set.operations = {"fs:remove"};
  set.scopes = {{"fs:remove", {"$TEMP/*", "$APPCACHE/media/*", "$APPDATA/tmp/*"}}};
  // The file was not created: the check looks at the path, not at the file.
  EXPECT_TRUE(check_scope(set, "fs", "remove", vars_.app_data / "tmp" / "nvram.zip", vars_));
  const auto refused = check_scope(set, "fs", "remove", vars_.app_data / "app.json", vars_);
  // Reading the error is valid only if there is no value, hence the fatal check.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "forbidden path: " + (vars_.app_data / "app.json").string());
  EXPECT_FALSE(check_scope(set, "fs", "read_file", vars_.temp / "x", vars_)) << "an operation without scopes";
}

// `window:default` brings in `is_visible` without naming it but not `destroy`. Listing
// `process:exit` alone opens nothing else of that plugin.
TEST(PermissionTest, GrantsAreExplicitOrThroughThePluginDefaultSet) {
  PermissionSet set;
  set.operations = {"window:default", "window:show", "process:exit"};
  struct Case {
    const char* plugin;
    const char* op;
    bool granted;
  };
  const Case cases[] = {
      {"window", "show", true},  {"window", "is_visible", true}, {"window", "destroy", false},
      {"process", "exit", true}, {"process", "restart", false},  {"fs", "read_file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + "|" + c.op);
    EXPECT_EQ(is_granted(set, c.plugin, c.op), c.granted);
  }
  EXPECT_EQ(not_allowed_text("process", "restart", "main"), "process.restart not allowed on window main");
}

// A single star does not cross a slash. A double star does, and it also matches the folder in
// front of it.
TEST(GlobTest, StarStaysWithinOneComponent) {
  EXPECT_TRUE(glob_matches("/a/*.png", "/a/b.png"));
  EXPECT_FALSE(glob_matches("/a/*.png", "/a/b.jpg"));
  EXPECT_FALSE(glob_matches("/a/*", "/a/b/c"));
  EXPECT_TRUE(glob_matches("/a/**", "/a"));
  EXPECT_TRUE(glob_matches("/a/**", "/a/b/c"));
}

}  // namespace
}  // namespace tavrix::shell
