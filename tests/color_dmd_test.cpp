/*
 * Tests the on-disk cache of Color DMD sets, from key validation through storing to lookup. A set
 * is stored by moving downloaded files into colordmd/<code>-<version> under the app's local
 * folder, and a lookup gives that folder back only when a complete set of the wanted format is
 * there. The fixture keeps cache and downloads in separate temporary folders, so each test can see
 * what was consumed, replaced or left alone. Many tests store an "old" set first, to prove that a
 * refused store leaves it as it was.
 */
#include "vpx/color_dmd.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/process.hpp"

namespace tavrix::color_dmd {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Files = std::vector<DownloadedColorFile>;

// An app handle that knows a single folder. Events are dropped with success, and constructing it
// with nullopt plays an app whose local folder can't be found.
class FolderApp final : public AppHandle {
 public:
  explicit FolderApp(std::optional<fs::path> local) : local_(std::move(local)) {}
  Status emit(std::string_view, const nlohmann::ordered_json&) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override { return {}; }
  Result<fs::path> folder(AppFolder which) const override {
    // Asking for any other folder fails as well, so a store that used the wrong one would show up
    // as an error.
    if (which != AppFolder::AppLocal || !local_) return fail("no app local folder");
    return *local_;
  }

 private:
  std::optional<fs::path> local_;
};

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes can be read
  // back right after.
  std::ofstream(path, std::ios::binary) << bytes;
}

class ColorDmdCache : public ::testing::Test {
 protected:
  // A download as the page leaves it: a file of its own somewhere outside the cache.
  DownloadedColorFile download(const std::string& name, std::string_view bytes = "set") {
    // The counter keeps paths apart when one name is downloaded twice, as the duplicate case does.
    // The name the store checks travels separately from this path.
    const fs::path path = downloads_.path() / ("dl-" + std::to_string(counter_++) + "-" + name);
    write(path, bytes);
    return {name, path.string()};
  }
  std::vector<DownloadedColorFile> vni_set(std::string_view tag = "v") {
    return {download("pin2dmd.vni", tag), download("pin2dmd.pal", tag)};
  }
  fs::path root() const { return local_.path() / "colordmd"; }

  TempDir local_;
  TempDir downloads_;
  // Declared after local_ because members are initialised in order and this one needs the folder's
  // path.
  FolderApp app_{local_.path()};
  int counter_ = 0;
};

TEST(ColorDmdKey, CleansTheGameCodeAndChecksTheVersionFirst) {
  struct Case {
    std::string code;
    std::string version;
    Result<std::string> expected;
  };
  // The longest version accepted; one letter more is refused.
  const std::string letters64(64, 'a');
  // With both parts bad, as in ".." and "1.0", the version is the one reported. Codes are trimmed
  // and versions are not: "  Abc Def " becomes Abc_Def, while " r2" is refused. The two bytes of é
  // give one underscore, so characters are replaced, not bytes. Errors quote the text as it was
  // given, spaces included.
  const std::vector<Case> cases = {
      {"abc", "1.0", fail("invalid Color DMD version 1.0")},
      {"abc", letters64, "abc-" + letters64},
      {"abc", letters64 + "a", fail("invalid Color DMD version " + letters64 + "a")},
      {"abc", "", fail("invalid Color DMD version ")},
      {"abc", " r2", fail("invalid Color DMD version  r2")},
      {"..", "1.0", fail("invalid Color DMD version 1.0")},
      {"  Abc Def ", "r2", "Abc_Def-r2"},
      {"..", "r2", fail("invalid game code ..")},
      {" . ", "r2", fail("invalid game code  . ")},
      {"   ", "r2", fail("invalid game code    ")},
      {"\xC3\xA9", "r2", "_-r2"},
      {"a/b\\c:d", "r_1", "a_b_c_d-r_1"},
      {"x-y.z_w", "V9", "x-y.z_w-V9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.version);
    EXPECT_EQ(validate_color_dmd_key(c.code, c.version), c.expected);
  }
}

TEST(ColorDmdSet, PacIsTestedFirstAndMissingFoldersHoldNone) {
  TempDir temp;
  EXPECT_EQ(color_dmd_set_complete(temp / "missing"), std::nullopt);
  write(temp / "pin2dmd.vni", "v");
  // Half a Vni set counts as none; the palette has to be there too.
  EXPECT_EQ(color_dmd_set_complete(temp.path()), std::nullopt);
  write(temp / "pin2dmd.pal", "p");
  EXPECT_EQ(color_dmd_set_complete(temp.path()), ColorDmdFormat::Vni);
  write(temp / "pin2dmd.pac", "c");
  EXPECT_EQ(color_dmd_set_complete(temp.path()), ColorDmdFormat::Pac);
  fs::remove(temp / "pin2dmd.pac");
  // A folder with the right name is not a set file, so the answer falls back to the Vni pair still
  // lying beside it.
  fs::create_directory(temp / "pin2dmd.pac");
  EXPECT_EQ(color_dmd_set_complete(temp.path()), ColorDmdFormat::Vni);
}

TEST_F(ColorDmdCache, LookupBeforeAnyStoreAnswersNullAndCreatesNothing) {
  // A miss is JSON null, not an error.
  EXPECT_EQ(cached_color_dmd(std::make_shared<FolderApp>(local_.path()), "abc", "r1", ColorDmdFormat::Pac),
            nlohmann::ordered_json(nullptr));
  EXPECT_FALSE(fs::exists(root()));
  // A malformed key is an error, unlike a well-formed key with nothing stored.
  EXPECT_EQ(find_cached_color_dmd(app_, "abc", "1.0", ColorDmdFormat::Pac).error(), "invalid Color DMD version 1.0");
  EXPECT_EQ(find_cached_color_dmd(FolderApp(std::nullopt), "abc", "r1", ColorDmdFormat::Pac).error(),
            "no app local folder");
}

TEST_F(ColorDmdCache, StoresAVniSetInEitherOrderAndFindsItAgain) {
  // The second round stores over the set left by the first, so replacing a set of the same format
  // is covered too.
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    auto files = vni_set();
    if (reversed) std::swap(files[0], files[1]);
    const auto folder = store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Vni, files);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, (root() / "abc-r1").string());
    for (const auto& file : files) EXPECT_FALSE(fs::exists(file.path)) << "a download is moved, not copied";
    EXPECT_EQ(testing::read_file(root() / "abc-r1" / "pin2dmd.vni"), "v");
    EXPECT_EQ(find_cached_color_dmd(app_, "abc", "r1", ColorDmdFormat::Vni).value(),
              std::optional<std::string>(*folder));
    // The lookup is bound to the format: asking for Pac succeeds with an empty optional although
    // the folder exists.
    EXPECT_EQ(find_cached_color_dmd(app_, "abc", "r1", ColorDmdFormat::Pac).value(), std::optional<std::string>());
  }
  // Only the key's folder stays: no staging leftovers.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"abc-r1"});
}

TEST_F(ColorDmdCache, RefusesWrongNamesBeforeTouchingTheCache) {
  ASSERT_TRUE(store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Vni, vni_set("old")));
  struct Case {
    std::string name;
    ColorDmdFormat format;
    std::vector<std::string> names;
    std::string expected;
  };
  // The message lists the names in byte order, not as passed: readme.txt comes first in the call
  // but last in the text, and "VNI" sorts before "pal" because capitals have lower codes.
  const std::vector<Case> cases = {
      {"letter case",
       ColorDmdFormat::Vni,
       {"pin2dmd.VNI", "pin2dmd.pal"},
       R"(unexpected Color DMD files ["pin2dmd.VNI", "pin2dmd.pal"] for Vni)"},
      {"empty list", ColorDmdFormat::Pac, {}, "unexpected Color DMD files [] for Pac"},
      {"missing palette",
       ColorDmdFormat::Vni,
       {"pin2dmd.vni"},
       R"(unexpected Color DMD files ["pin2dmd.vni"] for Vni)"},
      {"duplicate",
       ColorDmdFormat::Pac,
       {"pin2dmd.pac", "pin2dmd.pac"},
       R"(unexpected Color DMD files ["pin2dmd.pac", "pin2dmd.pac"] for Pac)"},
      {"extra file",
       ColorDmdFormat::Pac,
       {"readme.txt", "pin2dmd.pac"},
       R"(unexpected Color DMD files ["pin2dmd.pac", "readme.txt"] for Pac)"},
      {"control characters are escaped",
       ColorDmdFormat::Pac,
       {"pin2dmd\n.pac"},
       R"(unexpected Color DMD files ["pin2dmd\n.pac"] for Pac)"},
      {"other set",
       ColorDmdFormat::Pac,
       {"pin2dmd.vni", "pin2dmd.pal"},
       R"(unexpected Color DMD files ["pin2dmd.pal", "pin2dmd.vni"] for Pac)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DownloadedColorFile> files;
    for (const auto& name : c.names) files.push_back(download(name));
    EXPECT_EQ(store_color_dmd_files(app_, "abc", "r1", c.format, files).error(), c.expected);
    EXPECT_EQ(testing::read_file(root() / "abc-r1" / "pin2dmd.vni"), "old");
    // A refusal must leave the downloads in place as well as the cache.
    for (const auto& file : files) EXPECT_TRUE(fs::exists(file.path));
  }
}

TEST_F(ColorDmdCache, AMissingDownloadKeepsTheSetCachedBefore) {
  ASSERT_TRUE(store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Vni, vni_set("old")));
  auto files = vni_set("new");
  const std::string missing = (downloads_ / "gone.pal").string();
  // The second file is the missing one, so a store that moved files while still checking them
  // would already have consumed the first.
  files[1].path = missing;
  EXPECT_EQ(store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Vni, files).error(),
            "downloaded file not found: " + missing);
  EXPECT_TRUE(fs::exists(files[0].path)) << "nothing is consumed by a failed store";
  EXPECT_EQ(testing::read_file(root() / "abc-r1" / "pin2dmd.vni"), "old");
  EXPECT_TRUE(find_cached_color_dmd(app_, "abc", "r1", ColorDmdFormat::Vni).value());

  // Without an earlier set the key stays empty; a folder is no downloaded file either.
  auto first = vni_set();
  first[0].path = downloads_.path().string();
  EXPECT_EQ(store_color_dmd_files(app_, "new", "r1", ColorDmdFormat::Vni, first).error(),
            "downloaded file not found: " + downloads_.path().string());
  EXPECT_EQ(find_cached_color_dmd(app_, "new", "r1", ColorDmdFormat::Vni).value(), std::optional<std::string>());
  // A failed first store may not leave an empty folder under the key.
  EXPECT_FALSE(fs::exists(root() / "new-r1"));
}

TEST_F(ColorDmdCache, APacSetReplacesAVniSetOfTheSameKey) {
  ASSERT_TRUE(store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Vni, vni_set()));
  const auto folder =
      store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Pac, Files{download("pin2dmd.pac", "c")});
  ASSERT_TRUE(folder) << folder.error();
  // The new set takes over the whole folder, so files of the other format don't linger beside it.
  EXPECT_FALSE(fs::exists(root() / "abc-r1" / "pin2dmd.vni"));
  // The key's folder exists at this point, yet the Vni lookup must miss.
  EXPECT_EQ(cached_color_dmd(std::make_shared<FolderApp>(local_.path()), "abc", "r1", ColorDmdFormat::Vni),
            nlohmann::ordered_json(nullptr));
  EXPECT_EQ(cached_color_dmd(std::make_shared<FolderApp>(local_.path()), "abc", "r1", ColorDmdFormat::Pac),
            nlohmann::ordered_json(*folder));
}

TEST_F(ColorDmdCache, StoringAVersionRemovesOnlyTheGamesOtherVersionFolders) {
  // Just abc-r1 and abc-old_2 are other versions of game abc. abcd-r1 has another code, abc-x-r1
  // can be read as version r1 of a game abc-x, and 1.0 is not a valid version, so those folders
  // must survive.
  for (const auto* name : {"abc-r1", "abc-old_2", "abcd-r1", "abc-x-r1", "abc-1.0", "zzz-r1"}) {
    fs::create_directories(root() / name);
  }
  // It is named like an old version, but only folders are cleared.
  write(root() / "abc-r0", "a plain file stays");
  const auto folder = store_color_dmd_files(app_, "abc", "r2", ColorDmdFormat::Pac, Files{download("pin2dmd.pac")});
  ASSERT_TRUE(folder) << folder.error();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"abc-r2", "abcd-r1", "abc-x-r1", "abc-1.0", "zzz-r1", "abc-r0"}));
}

TEST_F(ColorDmdCache, CopiesADownloadFromAnotherFileSystem) {
  if (fs::status(fs::path("/dev/shm")).type() != fs::file_type::directory) GTEST_SKIP() << "no /dev/shm";
  // /dev/shm is normally a memory file system, and a rename can't cross from one file system to
  // another, so the store has to copy and then delete. The temporary folder's name goes into the
  // file name to keep simultaneous runs apart.
  const fs::path source =
      fs::path("/dev/shm") / ("tavrix-color-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                              "-" + local_.path().filename().string() + ".pac");
  write(source, "from shm");
  const auto folder =
      store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Pac, Files{{"pin2dmd.pac", source.string()}});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(testing::read_file(root() / "abc-r1" / "pin2dmd.pac"), "from shm");
  // The source must be gone after a copy too, just as after a move.
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(ColorDmdCache, ReportsACacheRootThatCannotBeCreated) {
  // A plain file occupies the cache root's name, so the folder can't be made.
  write(local_ / "colordmd", "a file where the folder belongs");
  const auto stored = store_color_dmd_files(app_, "abc", "r1", ColorDmdFormat::Pac, Files{download("pin2dmd.pac")});
  ASSERT_FALSE(stored);
  // Only the path in front and the closing bracket are fixed; the system's own wording between
  // them may vary.
  EXPECT_TRUE(stored.error().starts_with(root().string() + " : ")) << stored.error();
  EXPECT_TRUE(stored.error().ends_with(")")) << stored.error();
  // The empty list would be refused for Pac as well, so this answer shows that the local folder is
  // looked up before the names are checked.
  EXPECT_EQ(store_color_dmd_files(FolderApp(std::nullopt), "abc", "r1", ColorDmdFormat::Pac, {}).error(),
            "no app local folder");
}

}  // namespace
}  // namespace tavrix::color_dmd
