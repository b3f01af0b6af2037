// The file-backed HKEY_CURRENT_USER on a real file in a temporary config folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/registry.hpp"
#include "support/process.hpp"

namespace tavrix::platform::registry {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME into a folder owned by the fixture, so each test starts without a store
// and leaves the user's own one alone. The variable belongs to the whole process, and forked
// children inherit it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  fs::path file() const { return dir_.path() / "config" / "tavrix-winreg" / "HKCU.json"; }

  // Built before SetUp() runs, which already needs its path.
  testing::TempDir dir_;
};

TEST_F(RegistryTest, StoresTheFileUnderTheConfigFolder) {
  EXPECT_EQ(store_location(), file());
  ASSERT_TRUE(set_string("Software\\Classes\\tavrix", "", "URL:x protocol"));
  EXPECT_TRUE(fs::is_regular_file(file()));
  // Mode 0600: other users of the machine can neither read nor change the store.
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const auto doc = nlohmann::json::parse(testing::read_file(file()));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["hive"], "HKEY_CURRENT_USER");
  // Nothing but the store and its lock stays in the folder (no temporary file).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file().parent_path())) names.push_back(entry.path().filename());
  // directory_iterator gives the names in no fixed order.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"HKCU.json", "HKCU.json.lock"}));
}

TEST_F(RegistryTest, ReadsBackWhatItWroteWhateverTheCaseOfTheNames) {
  ASSERT_TRUE(set_string("Software\\Classes\\tavrix", "", "URL:app protocol"));
  ASSERT_TRUE(set_string("Software\\Classes\\tavrix", "URL Protocol", ""));
  // The largest 32-bit value, which would come back as -1 if it passed through a signed int on the
  // way.
  ASSERT_TRUE(set_dword("Software\\Freeware\\Visual PinMame\\ROM", "dmd_pos_x", 0xFFFFFFFFu));
  struct Case {
    const char* key;
    const char* name;
    // Empty means absent, whether the value or the whole key is missing. Both are successful
    // reads, and both differ from a value that holds an empty string, such as URL Protocol.
    std::optional<Value> expected;
  };
  const Case cases[] = {
      {"Software\\Classes\\tavrix", "", Value(std::string("URL:app protocol"))},
      {"SOFTWARE\\classes\\TAVRIX", "", Value(std::string("URL:app protocol"))},
      {"Software\\Classes\\tavrix", "url protocol", Value(std::string(""))},
      {"software\\freeware\\visual pinmame\\rom", "DMD_POS_X", Value(0xFFFFFFFFu)},
      {"Software\\Classes\\tavrix", "missing", std::nullopt},
      {"Software\\Classes\\other", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    const auto value = get_value(c.key, c.name);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, c.expected);
  }
  // Missing parents exist now, as on Windows.
  EXPECT_EQ(key_exists("Software\\Freeware"), true);
  EXPECT_EQ(key_exists("Software\\Nothing"), false);
  // The empty path stands for the root of the hive.
  EXPECT_EQ(key_exists(""), true);
}

TEST_F(RegistryTest, OverwritesKeepingTheFirstSpellingAndChecksTypes) {
  ASSERT_TRUE(set_string("Software\\Tavrix", "Mode", "a"));
  // The other letter case must find the entry made above, and the new type replaces the old one
  // along with the data.
  ASSERT_TRUE(set_dword("software\\TAVRIX", "MODE", 7));
  EXPECT_EQ(get_dword("Software\\Tavrix", "mode"), Result<std::optional<std::uint32_t>>(7));
  // Asking for the wrong type is an error, while a missing value is only an empty answer.
  const auto as_text = get_string("Software\\Tavrix", "Mode");
  ASSERT_FALSE(as_text.has_value());
  EXPECT_EQ(as_text.error(), "registry value Mode of Software\\Tavrix is not a REG_SZ");
  const auto doc = nlohmann::json::parse(testing::read_file(file()));
  // Index 0 is enough on both levels because this test creates a single path: Software under the
  // root, then Tavrix.
  const auto& key = doc["root"]["subkeys"][0]["subkeys"][0];
  EXPECT_EQ(key["name"], "Tavrix");
  // Comparing the whole array also shows that no second entry named MODE was added.
  EXPECT_EQ(key["values"], nlohmann::json::parse(R"([{"name":"Mode","type":"REG_DWORD","data":7}])"));
}

TEST_F(RegistryTest, DeletesAWholeTreeOnly) {
  const Write writes[] = {
      {"Software\\Classes\\tavrix", "", std::string("x")},
      {"Software\\Classes\\tavrix\\shell\\open\\command", "", std::string("y")},
      {"Software\\Classes\\keep", "", std::string("z")},
  };
  ASSERT_TRUE(set_values(writes));
  EXPECT_EQ(delete_tree("software\\classes\\TAVRIX"), true);
  EXPECT_EQ(key_exists("Software\\Classes\\tavrix\\shell"), false);
  EXPECT_EQ(key_exists("Software\\Classes\\tavrix"), false);
  EXPECT_EQ(get_string("Software\\Classes\\keep", ""), Result<std::optional<std::string>>("z"));
  // Deleting an absent key is a normal false. The root, named by the empty path, is refused with
  // an error.
  EXPECT_EQ(delete_tree("Software\\Classes\\tavrix"), false);
  EXPECT_FALSE(delete_tree("").has_value());
}

// A changed store is written as a new file that takes the old one's place, so a new inode number
// reveals a rewrite and an equal one shows that the file was left alone.
TEST_F(RegistryTest, RewritesTheFileOnlyWhenSomethingChanged) {
  const auto inode = [&] {
    struct stat info {};
    ::stat(file().c_str(), &info);
    return info.st_ino;
  };
  ASSERT_TRUE(set_string("Software\\Classes\\tavrix", "", "a"));
  const auto first = inode();
  // Only the spelling of the key differs. That does not count as a change, so the first spelling
  // stays in the file.
  ASSERT_TRUE(set_string("SOFTWARE\\Classes\\tavrix", "", "a"));
  EXPECT_EQ(inode(), first);
  ASSERT_TRUE(set_string("Software\\Classes\\tavrix", "", "b"));
  EXPECT_NE(inode(), first);
}

TEST_F(RegistryTest, RefusesMalformedKeyPaths) {
  // A leading, trailing or doubled backslash each leaves an empty name between separators.
  for (const char* key : {"\\Software", "Software\\", "Software\\\\Classes"}) {
    SCOPED_TRACE(key);
    const auto written = set_string(key, "", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::string("invalid registry key name: ") + key);
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RegistryTest, StartsCleanOnAnUnreadableStore) {
  // In turn: cut-off JSON, an unknown version, a store without a hive and with an unsupported
  // type, and an empty file. Each must read as an empty store and be replaced by the next write.
  const char* cases[] = {
      "{ half a file",
      R"({"version": 99, "hive": "HKEY_CURRENT_USER", "root": {"values": [], "subkeys": []}})",
      R"({"version": 1, "root": {"values": [{"name": "x", "type": "REG_BINARY", "data": 1}], "subkeys": []}})",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    fs::create_directories(file().parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // store is read.
    std::ofstream(file()) << text;
    EXPECT_EQ(get_value("Software", "x"), Result<std::optional<Value>>());
    ASSERT_TRUE(set_dword("Software", "x", 1));
    EXPECT_EQ(get_dword("Software", "x"), Result<std::optional<std::uint32_t>>(1));
    EXPECT_EQ(nlohmann::json::parse(testing::read_file(file()))["version"], 1);
  }
}

// Bad contents are replaced, but a folder under the store's name is not: both reading and writing
// fail, and what is inside survives.
TEST_F(RegistryTest, AFolderInPlaceOfTheStoreIsAnErrorAndStaysAsItIs) {
  fs::create_directories(file() / "inside");
  const std::string expected = "cannot read the registry store " + file().string() + ": Is a directory (os error 21)";
  EXPECT_EQ(get_dword("Software", "x"), Result<std::optional<std::uint32_t>>(fail(expected)));
  EXPECT_EQ(set_dword("Software", "x", 1), Status(fail(expected)));
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

TEST_F(RegistryTest, WritersInThreadsAndProcessesLoseNothing) {
  constexpr int kEach = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      // gtest failures in a child do not reach the parent, so the result travels in the exit code.
      // The child leaves through _exit, which skips the fixture's destructor and with it the
      // removal of the shared folder.
      bool ok = true;
      for (int i = 0; i < kEach; ++i)
        ok = ok && set_dword("Software\\Processes", "p" + std::to_string(p) + "_" + std::to_string(i), 1).has_value();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  // Threads only after the forks: a child must not inherit a lock held by a thread.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Takes t by value, because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(set_dword("Software\\Threads", "t" + std::to_string(t) + "_" + std::to_string(i),
                              static_cast<std::uint32_t>(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Reads back 4 x 20 thread values and then 3 x 20 process values. If two writers loaded the same
  // store and both saved it, the later save would drop the other's value and one of these reads
  // would come back empty.
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(get_dword("Software\\Threads", "t" + std::to_string(t) + "_" + std::to_string(i)),
                Result<std::optional<std::uint32_t>>(i));
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_EQ(get_dword("Software\\Processes", "p" + std::to_string(p) + "_" + std::to_string(i)),
                Result<std::optional<std::uint32_t>>(1));
    }
  }
}

}  // namespace
}  // namespace tavrix::platform::registry
