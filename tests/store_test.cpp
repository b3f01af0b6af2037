// The key-value store: its file format, whole-file saves, and the page operations on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app_context.hpp"
#include "shell/store_plugin.hpp"
#include "support/plugin_host.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::Answer;
using testing::TempDir;

// Makes missing parent folders first, so a test can seed a file anywhere. Binary mode keeps the
// bytes exactly as given, and the unnamed stream closes at the end of the statement, so the text
// is written out before the function returns.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Directory iteration has no fixed order, so the names are sorted to make the result comparable
// with a literal list. It doesn't descend: a subfolder counts as one name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the file holds JSON for which check is true, within bound.
bool file_becomes(const fs::path& path, const std::function<bool(const json&)>& check,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  // The steady clock is used so that a change to the system time can neither cut the wait short
  // nor stretch it.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    // With exceptions off, text that isn't valid JSON gives a discarded value instead of a throw,
    // so a file that isn't ready yet just means another round.
    const json value = json::parse(testing::read_file(path), nullptr, false);
    if (!value.is_discarded() && check(value)) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(StoreFilePath, TakesOnlyRelativeNamesInsideTheAppDataFolder) {
  struct Case {
    std::string name;
    std::string expected;  // the path under /data, or the error text
  };
  // Names are resolved before they are judged: "./a.json" loses its dot, while
  // "sub/../../app.json" goes into sub, back to /data and then above it, so it is refused. "." and
  // "sub/" stay inside but leave no file name.
  const Case cases[] = {
      {"app.json", "/data/app.json"},
      {"sub/prefs.json", "/data/sub/prefs.json"},
      {"./a.json", "/data/a.json"},
      {"", "store path must be relative to the app data folder: "},
      {"/etc/app.json", "store path must be relative to the app data folder: /etc/app.json"},
      {"../app.json", "store path must stay inside the app data folder: ../app.json"},
      {"sub/../../app.json", "store path must stay inside the app data folder: sub/../../app.json"},
      {".", "store path must name a file: ."},
      {"sub/", "store path must name a file: sub/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = shell::store_file_path("/data", c.name);
    // One column serves both outcomes: a path that comes back where an error is expected fails the
    // comparison too, and so does the reverse.
    EXPECT_EQ(path ? path->string() : path.error(), c.expected);
  }
}

TEST(StoreFile, OverlaysTheFileOnTheDefaults) {
  TempDir dir;
  const auto path = dir / "app.json";
  // The ordered type keeps insertion order, which the dump comparison further down depends on.
  const ordered_json defaults = {{"locale", "fr"}, {"isFirstRun", true}, {"apiKey", nullptr}};

  // A file that isn't there is the normal first start, not a problem: the entries are the defaults
  // and no message is set.
  const auto missing = shell::read_store_file(path, defaults);
  EXPECT_EQ(missing.entries, defaults);
  EXPECT_FALSE(missing.problem);

  write_text(path, R"({"isFirstRun": false, "extra": [1, 2]})");
  const auto loaded = shell::read_store_file(path, defaults);
  EXPECT_FALSE(loaded.problem);
  // Compared as text to pin the order: default keys keep their places, isFirstRun changes value
  // where it stands, and the file's own key goes last. A null default stays as an entry rather
  // than being dropped.
  EXPECT_EQ(loaded.entries.dump(), R"({"locale":"fr","isFirstRun":false,"apiKey":null,"extra":[1,2]})");
}

TEST(StoreFile, StartsCleanFromACorruptOrHalfWrittenFileAndKeepsItAside) {
  const std::string whole = R"({"locale": "en", "apiKey": "k"})";
  struct Case {
    std::string what;
    std::string text;
  };
  // The texts fail in different ways. Half of the 31-character document is 15 characters, ending
  // right after "en" with no closing brace; the list, the text and null are valid JSON but not
  // objects. The garbage string is given its length so that its trailing zero bytes are kept, and
  // the long run of brackets would exhaust the stack of a parser that recursed without a limit.
  const Case cases[] = {
      {"empty", ""},
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"missing the last brace", whole.substr(0, whole.size() - 1)},
      {"a list", "[1, 2]"},
      {"a text", "\"app\""},
      {"null", "null"},
      {"garbage bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
      {"two documents", whole + whole},
      {"deeper than the parser may go", std::string(100000, '[')},
  };
  const ordered_json defaults = {{"locale", "fr"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so a .corrupt file left by one case can't satisfy the checks
    // of the next.
    TempDir dir;
    const auto path = dir / "app.json";
    write_text(path, c.text);
    const auto loaded = shell::read_store_file(path, defaults);
    EXPECT_EQ(loaded.entries, defaults);
    // Must hold before the message is dereferenced on the next line, hence the assert.
    ASSERT_TRUE(loaded.problem);
    EXPECT_EQ(*loaded.problem, path.string() +
                                   " is not a JSON object; starting from the defaults (the old file is kept as "
                                   "app.json.corrupt)");
    // The bad file is moved, not copied: its old name is free for the next save, and the bytes
    // under the new name are unchanged for someone who wants to rescue them.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(testing::read_file(dir / "app.json.corrupt"), c.text);
  }
}

TEST(StoreFile, IsWrittenWholeAndPrivate) {
  TempDir dir;
  const auto path = dir / "config" / "app.json";
  const ordered_json entries = {{"b", 1}, {"a", {{"x", nullptr}}}};
  ASSERT_TRUE(shell::write_store_file(path, entries));
  // Pins the exact layout: two-space indent, a final newline, and b before a because the entries
  // keep their insertion order.
  EXPECT_EQ(testing::read_file(path), "{\n  \"b\": 1,\n  \"a\": {\n    \"x\": null\n  }\n}\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folder it made too.
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second save replaces the content instead of merging into it: b and a are gone, and only c is
  // left.
  ASSERT_TRUE(shell::write_store_file(path, ordered_json{{"c", true}}));
  EXPECT_EQ(json::parse(testing::read_file(path)), json({{"c", true}}));
  // The listing also shows that no temporary file stays behind after successful saves.
  EXPECT_EQ(names_in(dir / "config"), std::vector<std::string>{"app.json"});
}

TEST(StoreFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const auto path = dir / "app.json";
  write_text(path, R"({"kept": true})");
  // A folder where the file should go cannot be replaced by a rename.
  const auto blocked = dir / "blocked.json";
  // The inner folder makes the target a non-empty directory, so the save fails at its final step,
  // when a temporary file could already exist.
  fs::create_directories(blocked / "inside");
  const auto failed = shell::write_store_file(blocked, ordered_json{{"a", 1}});
  ASSERT_FALSE(failed);
  // Only the start of the message is compared; the reason after the colon is left open.
  EXPECT_TRUE(failed.error().starts_with("cannot write " + blocked.string() + ": ")) << failed.error();
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.json", "blocked.json"}));
  EXPECT_EQ(testing::read_file(path), R"({"kept": true})");
}

TEST(StoreFile, AReaderNeverSeesAHalfWrittenFile) {
  TempDir dir;
  const auto path = dir / "app.json";
  // Big enough that a plain rewrite would be seen half done.
  auto version = [](int n) {
    // The version number tells saves apart, and the blob is 256 KiB of a single letter that
    // changes with n: 0 gives 'a', 27 gives 'b'.
    ordered_json entries = {{"version", n}};
    entries["blob"] = std::string(256 * 1024, static_cast<char>('a' + n % 26));
    return entries;
  };
  // Written before the reader starts, so that the reader has a complete file from its first pass
  // on.
  ASSERT_TRUE(shell::write_store_file(path, version(0)));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  // The reader only counts what it sees; the expectations are checked on the main thread once it
  // has been joined.
  std::atomic<int> broken{0};
  std::thread reader([&] {
    while (!done.load()) {
      const json value = json::parse(testing::read_file(path), nullptr, false);
      // The discarded check comes first, so the blob is looked up only in a document that parsed.
      // The size check also catches a document with a shortened blob.
      if (value.is_discarded() || value["blob"].get<std::string>().size() != 256 * 1024) ++broken;
      ++reads;
    }
  });
  for (int n = 1; n <= 60; ++n) ASSERT_TRUE(shell::write_store_file(path, version(n)));
  // Has to be set before the join, since the reader loops until it sees the flag.
  done = true;
  reader.join();
  // Without this the test would pass even if the reader had never run.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(json::parse(testing::read_file(path))["version"], 60);
}

// Runs the store plugin in a host over a temporary folder and calls it the way a window would, by
// operation name, JSON arguments and window label. SetUp starts a host with the default context; a
// test that needs other permissions calls start again with its own.
class StorePluginTest : public ::testing::Test {
 protected:
  void SetUp() override { start(build_app_context()); }

  void start(shell::AppContext context) {
    // The old host is destroyed before the new one is built, so two hosts never work on the same
    // folder at once. Assigning alone would build the new one first.
    host_.reset();
    host_ = testing::host_with_plugin(std::move(context), dir_.path(), shell::make_store_plugin());
    ASSERT_TRUE(host_);
  }

  // The label names the calling window. Permissions and resource ids both depend on it, so tests
  // pass another label to act as a different window.
  Answer call(const std::string& op, json args, const std::string& label = "main") {
    return host_->call("store", op, std::move(args), label);
  }

  // Returns the resource id that later calls pass as rid. A failed load is recorded as a test
  // failure and gives 0; a fatal assert can't be used here because the function returns a value.
  std::uint64_t load(const std::string& name, json options, const std::string& label = "main") {
    const auto answer = call("load", {{"path", name}, {"options", std::move(options)}}, label);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    return answer.ok ? answer.value.get<std::uint64_t>() : 0;
  }

  fs::path app_data() const { return host_->folders().app_data; }

  // Declared before the host so that it is destroyed after it: the folder must still exist while
  // the host shuts down.
  TempDir dir_;
  std::unique_ptr<testing::PluginHost> host_;
};

// The null apiKey is deliberate data: it lets tests tell a key that is present with a null value
// from one that is absent.
const json kDefaults = {
    {"isFirstRun", true}, {"locale", "fr"}, {"apiKey", nullptr}, {"cabinet_layout", {{"hud", {{"x", 1}, {"y", 0}}}}}};

// The steps run in order against one store, so each expected answer depends on the changes made by
// the steps before it. Inserting or moving a step can alter the answers that follow.
TEST_F(StorePluginTest, AnswersEveryOperationOverTheDefaultsAndTheChanges) {
  const auto rid = load("app.json", {{"defaults", kDefaults}, {"autoSave", false}});
  struct Step {
    std::string op;
    json args;
    // A braced list of pairs that each start with a string becomes a JSON object, so the answers
    // to entries are spelled with json::array to stay lists of pairs.
    json expected;
  };
  // get answers a pair of value and presence, so apiKey gives null with true and an unknown key
  // null with false. Setting locale replaces a default while favoriteTables adds a key, which
  // makes the length 4 + 1 = 5. A second delete of the same key answers false. clear empties the
  // store, defaults included, and reset brings back the defaults alone, without favoriteTables.
  const Step steps[] = {
      {"get", {{"key", "locale"}}, {"fr", true}},
      {"get", {{"key", "apiKey"}}, {nullptr, true}},
      {"get", {{"key", "never"}}, {nullptr, false}},
      {"has", {{"key", "isFirstRun"}}, true},
      {"has", {{"key", "never"}}, false},
      {"set", {{"key", "locale"}, {"value", "en"}}, nullptr},
      {"set", {{"key", "favoriteTables"}, {"value", {"a", "b"}}}, nullptr},
      {"get", {{"key", "locale"}}, {"en", true}},
      {"get", {{"key", "favoriteTables"}}, {{"a", "b"}, true}},
      {"length", json::object(), 5},
      // The page's defaults arrive as a JSON object, whose keys come in name order.
      {"keys", json::object(), {"apiKey", "cabinet_layout", "isFirstRun", "locale", "favoriteTables"}},
      {"delete", {{"key", "apiKey"}}, true},
      {"delete", {{"key", "apiKey"}}, false},
      {"values", json::object(), {{{"hud", {{"x", 1}, {"y", 0}}}}, true, "en", {"a", "b"}}},
      {"entries", json::object(),
       json::array({json::array({"cabinet_layout", {{"hud", {{"x", 1}, {"y", 0}}}}}), json::array({"isFirstRun", true}),
                    json::array({"locale", "en"}), json::array({"favoriteTables", {"a", "b"}})})},
      {"clear", json::object(), nullptr},
      {"length", json::object(), 0},
      {"reset", json::object(), nullptr},
      {"entries", json::object(),
       json::array({json::array({"apiKey", nullptr}), json::array({"cabinet_layout", {{"hud", {{"x", 1}, {"y", 0}}}}}),
                    json::array({"isFirstRun", true}), json::array({"locale", "fr"})})},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.op + " " + step.args.dump());
    json args = step.args;
    // The id is known only at run time, so it is added to a copy of the step's arguments.
    args["rid"] = rid;
    const auto answer = call(step.op, args);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    // Dumping and parsing again gives plain json, the type of the expected value, so key order
    // inside objects plays no part in the comparison.
    EXPECT_EQ(json::parse(answer.value.dump()), step.expected);
  }
  // With saving off nothing reached the disk.
  EXPECT_FALSE(fs::exists(app_data() / "app.json"));
}

TEST_F(StorePluginTest, SaveWritesTheFileAndReloadReadsItBack) {
  const auto rid = load("app.json", {{"defaults", kDefaults}, {"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "isFirstRun"}, {"value", false}}).ok);
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok);
  const json file = json::parse(testing::read_file(app_data() / "app.json"));
  EXPECT_EQ(file["isFirstRun"], false);
  // A save writes the defaults as well as the changed key, so the file holds the full set of
  // entries.
  EXPECT_EQ(file["locale"], "fr");

  // Someone else changes the file; reload sees it over the defaults.
  write_text(app_data() / "app.json", R"({"locale": "en"})");
  ASSERT_TRUE(call("reload", {{"rid", rid}}).ok);
  EXPECT_EQ(json::parse(call("get", {{"rid", rid}, {"key", "locale"}}).value.dump()), json({"en", true}));
  // The earlier false is gone: the new file doesn't mention isFirstRun, so reload falls back to
  // the default true instead of keeping the value in memory.
  EXPECT_EQ(json::parse(call("get", {{"rid", rid}, {"key", "isFirstRun"}}).value.dump()), json({true, true}));
}

TEST_F(StorePluginTest, AutoSaveWritesShortlyAfterAChange) {
  const auto rid = load("app.json", {{"defaults", kDefaults}, {"autoSave", true}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "consoleMode"}, {"value", true}}).ok);
  // A file without the key reads as false here, so polling goes on until the saved change shows
  // up.
  EXPECT_TRUE(file_becomes(app_data() / "app.json", [](const json& v) { return v.value("consoleMode", false); }));
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "consoleMode"}, {"value", false}}).ok);
  ASSERT_TRUE(call("delete", {{"rid", rid}, {"key", "apiKey"}}).ok);
  // Both changes must show up in the same file. The presence of consoleMode is checked before it
  // is read, because indexing a const object with a missing key isn't allowed.
  EXPECT_TRUE(file_becomes(app_data() / "app.json", [](const json& v) {
    return v.contains("consoleMode") && !v["consoleMode"].get<bool>() && !v.contains("apiKey");
  }));
}

TEST_F(StorePluginTest, TheExitStepWritesUnsavedChangesWhateverAutoSaveSays) {
  const auto off = load("off.json", {{"autoSave", false}});
  // 600000 milliseconds is ten minutes, so the timed save can't happen during the test and only
  // the exit step can write this file.
  const auto slow = load("slow.json", {{"autoSave", 600000}});
  const auto untouched = load("untouched.json", {{"defaults", kDefaults}});
  ASSERT_TRUE(call("set", {{"rid", off}, {"key", "a"}, {"value", 1}}).ok);
  ASSERT_TRUE(call("set", {{"rid", slow}, {"key", "b"}, {"value", 2}}).ok);
  (void)untouched;
  host_->run_exit_steps();
  // These stores were loaded without defaults, so each file holds exactly the one key that was
  // set.
  EXPECT_EQ(json::parse(testing::read_file(app_data() / "off.json")), json({{"a", 1}}));
  EXPECT_EQ(json::parse(testing::read_file(app_data() / "slow.json")), json({{"b", 2}}));
  // Nothing changed there, so nothing was written.
  EXPECT_FALSE(fs::exists(app_data() / "untouched.json"));
}

TEST_F(StorePluginTest, ACorruptFileGivesTheDefaultsAndIsReplacedByACleanOne) {
  // The text stops inside the apiKey string, like a write that was cut off.
  write_text(app_data() / "app.json", R"({"locale": "en", "apiKey": "ab)");
  const auto rid = load("app.json", {{"defaults", kDefaults}, {"autoSave", 10}});
  // Nothing is salvaged from the broken text: its readable "en" is ignored and the default "fr" is
  // answered.
  EXPECT_EQ(json::parse(call("get", {{"rid", rid}, {"key", "locale"}}).value.dump()), json({"fr", true}));
  EXPECT_EQ(testing::read_file(app_data() / "app.json.corrupt"), R"({"locale": "en", "apiKey": "ab)");
  // The clean store is written without waiting for a change.
  EXPECT_TRUE(file_becomes(app_data() / "app.json", [](const json& v) { return v == kDefaults; }));
}

// What a page finds at document start: the file until the store is loaded, then the store.
TEST_F(StorePluginTest, CurrentEntriesAreTheFilesUntilLoadedThenTheStoresWithItsChanges) {
  auto* stores = shell::find_store_plugin(*host_);
  ASSERT_NE(stores, nullptr);
  // With neither a file nor a loaded store the answer is an empty object, not an error.
  EXPECT_EQ(stores->current_entries(*host_, "app.json"), ordered_json::object());
  write_text(app_data() / "app.json", R"({"locale": "en", "consoleMode": true})");
  // Converting to plain json leaves key order out of the comparison.
  EXPECT_EQ(json(*stores->current_entries(*host_, "app.json")), (json{{"locale", "en"}, {"consoleMode", true}}));

  const auto rid = load("app.json", {{"defaults", kDefaults}, {"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "locale"}, {"value", "fr"}}).ok);
  const auto loaded = stores->current_entries(*host_, "app.json");
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)["locale"], "fr");
  EXPECT_EQ((*loaded)["consoleMode"], true);
  // This key is in neither the file nor the change, so it can only come from the defaults given to
  // the load: the answer now comes from the store.
  EXPECT_EQ((*loaded)["isFirstRun"], true);
  // Unsaved: the file still holds what it held.
  EXPECT_EQ(json::parse(testing::read_file(app_data() / "app.json"))["locale"], "en");
}

TEST_F(StorePluginTest, CurrentEntriesLeaveACorruptFileToTheLoadAndRefuseOtherFolders) {
  auto* stores = shell::find_store_plugin(*host_);
  ASSERT_NE(stores, nullptr);
  write_text(app_data() / "app.json", R"({"locale": "en", "apiKey": "ab)");
  EXPECT_FALSE(stores->current_entries(*host_, "app.json"));
  write_text(app_data() / "list.json", R"(["not", "an", "object"])");
  // Valid JSON that isn't an object is refused in the same way as text that doesn't parse.
  EXPECT_FALSE(stores->current_entries(*host_, "list.json"));
  // Nothing was moved aside: that is the load's to do.
  EXPECT_FALSE(fs::exists(app_data() / "app.json.corrupt"));
  EXPECT_FALSE(fs::exists(app_data() / "list.json.corrupt"));
  // The path rules of a load hold here too, for climbing out of the folder and for absolute paths.
  EXPECT_FALSE(stores->current_entries(*host_, "../app.json"));
  EXPECT_FALSE(stores->current_entries(*host_, "/etc/passwd"));
}

TEST_F(StorePluginTest, LoadingAPathTwiceSharesOneStore) {
  const auto first = load("app.json", {{"defaults", kDefaults}, {"autoSave", false}});
  // "./app.json" and "app.json" resolve to the same file, and the same window gets the same id
  // back, even though this load passes different defaults.
  const auto second = load("./app.json", {{"defaults", {{"locale", "en"}}}, {"autoSave", false}});
  EXPECT_EQ(first, second);
  ASSERT_TRUE(call("set", {{"rid", first}, {"key", "k"}, {"value", "v"}}).ok);
  EXPECT_EQ(json::parse(call("get", {{"rid", second}, {"key", "k"}}).value.dump()), json({"v", true}));
  // get_store looks up a store that is already loaded and answers with its id. For a path that
  // isn't loaded it answers null rather than loading it.
  EXPECT_EQ(json::parse(call("get_store", {{"path", "app.json"}}).value.dump()), json(first));
  EXPECT_TRUE(call("get_store", {{"path", "other.json"}}).value.is_null());
  // Closing ends the id, not the store: a later load still sees the change.
  ASSERT_TRUE(call("close", {{"rid", first}}).ok);
  EXPECT_EQ(call("get", {{"rid", first}, {"key", "k"}}).error(), "unknown store resource id " + std::to_string(first));
  const auto again = load("app.json", {{"autoSave", false}});
  EXPECT_EQ(json::parse(call("get", {{"rid", again}, {"key", "k"}}).value.dump()), json({"v", true}));
}

TEST_F(StorePluginTest, AWindowHoldsABoundedNumberOfStoresAndUnheldOnesAreWrittenAndLetGo) {
  // Loaded first and therefore the oldest, so these two are the first to lose their ids when the
  // window reaches its limit.
  const auto app = load("app.json", {{"defaults", kDefaults}, {"autoSave", false}});
  const auto dirty = load("dirty.json", {{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", dirty}, {"key", "k"}, {"value", "kept"}}).ok);
  constexpr int kLoads = 20000;
  for (int i = 0; i < kLoads; ++i) {
    const auto answer = call("load", {{"path", "s" + std::to_string(i) + ".json"}, {"options", {{"autoSave", false}}}});
    ASSERT_TRUE(answer.ok) << i << " " << answer.value.dump();
  }
  // The oldest ids went as new ones came, and the stores behind them were let go.
  EXPECT_EQ(call("get", {{"rid", app}, {"key", "locale"}}).error(), "unknown store resource id " + std::to_string(app));
  // Covers the first stores, the start of the loop and a point near its end. s19000 can only be
  // gone while the limit is below 1000, so a limit of 1000 or more would need another name here.
  for (const auto* name : {"app.json", "dirty.json", "s0.json", "s19000.json"}) {
    EXPECT_TRUE(call("get_store", {{"path", name}}).value.is_null()) << name;
  }
  // The newest kMaxStoresPerWindow stores must all still be held. With a limit of 4, for example,
  // i would run from 19996 to 19999.
  for (int i = kLoads - static_cast<int>(shell::kMaxStoresPerWindow); i < kLoads; ++i) {
    EXPECT_FALSE(call("get_store", {{"path", "s" + std::to_string(i) + ".json"}}).value.is_null()) << i;
  }
  // An unsaved change was written before its store went, and a new load reads it back.
  EXPECT_EQ(json::parse(testing::read_file(app_data() / "dirty.json")), json({{"k", "kept"}}));
  const auto again = load("dirty.json", {{"autoSave", false}});
  EXPECT_EQ(json::parse(call("get", {{"rid", again}, {"key", "k"}}).value.dump()), json({"kept", true}));
  // Stores that were only read leave no file behind.
  EXPECT_FALSE(fs::exists(app_data() / "s0.json"));
}

TEST_F(StorePluginTest, ResourceIdsBelongToTheWindowThatLoaded) {
  auto context = build_app_context();
  // The permission has to be in the context before the host starts, so the fixture's first host is
  // replaced by one built from this context.
  context.permissions["other"].operations = {"store:default"};
  start(std::move(context));
  const auto mine = load("app.json", {{"autoSave", false}});
  const auto theirs = load("app.json", {{"autoSave", false}}, "other");
  // Both windows load the same file, yet each gets an id of its own.
  EXPECT_NE(mine, theirs);
  // An id held by another window gets the same answer as one that doesn't exist, so the error
  // doesn't reveal that it is in use elsewhere.
  EXPECT_EQ(call("get", {{"rid", mine}, {"key", "a"}}, "other").error(),
            "unknown store resource id " + std::to_string(mine));
  EXPECT_EQ(call("set", {{"rid", theirs}, {"key", "a"}, {"value", 1}}).error(),
            "unknown store resource id " + std::to_string(theirs));
  // Ids are not handed out in sequence.
  EXPECT_EQ(call("get", {{"rid", mine + 1}, {"key", "a"}}).error(),
            "unknown store resource id " + std::to_string(mine + 1));
  EXPECT_EQ(call("load", {{"path", "app.json"}}, "game-window").error(),
            "store.load not allowed on window game-window");
}

TEST_F(StorePluginTest, RefusesBadArgumentsAndPathsLeavingTheAppDataFolder) {
  const auto outside = dir_ / "outside";
  fs::create_directories(outside);
  // The link sits in the app data folder but leads to a folder beside it, giving a path that looks
  // inside by name alone.
  fs::create_symlink(outside, app_data() / "link");
  const auto rid = load("app.json", {{"autoSave", false}});
  struct Case {
    std::string op;
    json args;
    std::string error;
  };
  // "link/escape.json" has no ".." in it, so refusing it takes a check that follows the link. The
  // argument cases name the exact key at fault: a missing value is an error of its own, and a rid
  // given as the text "1" isn't converted to a number.
  const Case cases[] = {
      {"load", {{"path", "../escape.json"}}, "store path must stay inside the app data folder: ../escape.json"},
      {"load", {{"path", "link/escape.json"}}, "store path must stay inside the app data folder: link/escape.json"},
      {"load", {{"path", "/tmp/escape.json"}}, "store path must be relative to the app data folder: /tmp/escape.json"},
      {"load", json::object(), "invalid args `path` for command `load`: missing required key"},
      {"load",
       {{"path", "a.json"}, {"options", {{"autoSave", "yes"}}}},
       "invalid args `autoSave` for command `load`: expected a boolean or a number of milliseconds"},
      {"load",
       {{"path", "a.json"}, {"options", {{"defaults", {1, 2}}}}},
       "invalid args `defaults` for command `load`: expected an object"},
      {"set", {{"rid", rid}, {"key", "a"}}, "invalid args `value` for command `set`: missing required key"},
      {"get", {{"rid", rid}, {"key", 5}}, "invalid args `key` for command `get`: expected a string"},
      {"get", {{"key", "a"}}, "invalid args `rid` for command `get`: expected a resource id"},
      {"get", {{"rid", "1"}, {"key", "a"}}, "invalid args `rid` for command `get`: expected a resource id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args.dump());
    const auto answer = call(c.op, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error(), c.error);
  }
  // Refusing isn't enough if a file was made on the way, so the link's target must still be empty.
  EXPECT_TRUE(fs::is_empty(outside));
  // An operation that doesn't exist is reported as not allowed, with the same wording as a missing
  // permission.
  EXPECT_EQ(call("no_such_op", {{"rid", rid}}).error(), "store.no_such_op not allowed on window main");
}

}  // namespace
}  // namespace tavrix
