// The real bridge: a page in a real webview under X calls test commands and reports what it saw.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RunOptions;
using testing::TempDir;

// A 1x1 picture.
void write_png(const fs::path& path) {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

const json kStoredPreferences = {
    {"locale", "en"}, {"note", "</script>\u2028 __TAVRIX_RENDERING__ \u00e9"}, {"__proto__", {{"polluted", true}}}};

fs::path test_app() {
  return testing::binary_dir() / "tests/fakes/shell_app/tavrix_shell_test_app";
}

// What one run of the test page left: the process's end, the page's report and the log.
struct PageRun {
  testing::RunResult run;
  json report;
  std::string log;
};

// Runs the test page in a fresh home; where the web process extension cannot be written (a
// file stands where its folder goes), events take the text road instead.
PageRun run_test_page(const fs::path& home, bool extension_blocked) {
  RunOptions options;
  options.env = testing::isolated_env(home);
  const fs::path local = home / "data" / std::string(build::kIdentifier);
  fs::create_directories(local / "media");
  // The same picture inside and outside the media folder: only the scope tells them apart.
  write_png(local / "media" / "pic.png");
  write_png(home / "outside.png");
  options.env["TAVRIX_TEST_MEDIA_INSIDE"] = (local / "media" / "pic.png").string();
  options.env["TAVRIX_TEST_MEDIA_OUTSIDE"] = (home / "outside.png").string();
  // A link inside media to a folder outside, then "..": lexically media/out.png, on disk not.
  fs::create_directories(home / "elsewhere" / "dir");
  write_png(home / "elsewhere" / "out.png");
  fs::create_directory_symlink(home / "elsewhere" / "dir", local / "media" / "lnk");
  options.env["TAVRIX_TEST_MEDIA_ESCAPE"] = (local / "media" / "lnk").string() + "/../out.png";
  options.env["TAVRIX_TEST_REPORT"] = (home / "report.json").string();
  // The stored preferences the page finds at document start, with text no script may break on.
  const fs::path config = home / "config" / std::string(build::kIdentifier);
  fs::create_directories(config);
  std::ofstream(config / "app.json") << kStoredPreferences.dump(2);
  // A web view folder an earlier run left open to others.
  fs::create_directories(local / "webview");
  fs::permissions(local / "webview", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                         fs::perms::group_exec | fs::perms::others_exec);
  if (extension_blocked) std::ofstream(local / "web-extension") << "not a folder";
  options.timeout = std::chrono::seconds(240);
  PageRun out{testing::run_program(test_app(), options), json::object(), ""};
  const std::string text = testing::read_file(home / "report.json");
  out.report = json::parse(text.empty() ? "{}" : text);
  out.log = testing::read_file(local / "logs" / "tavrix.log");
  return out;
}

// Each step of the page ends on its own; none waited out the page's bound. The program's
// output says what its native side did meanwhile.
void expect_every_step_finished(const json& report, const std::string& err) {
  EXPECT_EQ(report.value("unfinished", json()), json::array()) << err;
}

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    PageRun page = run_test_page(dir_->path(), false);
    run_ = new testing::RunResult(std::move(page.run));
    report_ = new json(std::move(page.report));
    log_ = new std::string(std::move(page.log));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete run_;
    delete log_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_FALSE(run_->timed_out) << run_->err;
    ASSERT_EQ(run_->exit_code, 0) << "signal " << run_->signal << "\n" << run_->err;
    ASSERT_FALSE(report_->empty()) << run_->err;
    expect_every_step_finished(*report_, run_->err);
  }
  const json& report() const { return *report_; }

  static TempDir* dir_;
  static testing::RunResult* run_;
  static json* report_;
  static std::string* log_;
};

TempDir* BridgeTest::dir_ = nullptr;
testing::RunResult* BridgeTest::run_ = nullptr;
json* BridgeTest::report_ = nullptr;
std::string* BridgeTest::log_ = nullptr;

json rejected(const std::string& text) {
  return json{{"ok", false}, {"error", text}};
}

TEST_F(BridgeTest, PageLoadsFromTheEmbeddedFilesWithTheShim) {
  EXPECT_EQ(report()["location"], "tavrix-app://localhost/index.html");
  EXPECT_TRUE(report()["shimPresent"].get<bool>());
}

TEST_F(BridgeTest, PageFindsTheStoredPreferencesAtDocumentStart) {
  // Every stored key is an entry of its own, "__proto__" too, and the entries a plain object.
  EXPECT_EQ(report()["startStore"], (json{{"path", "app.json"}, {"entries", kStoredPreferences}}));
  EXPECT_EQ(report()["startEntriesArePlain"], true);
  // The user's text fills no placeholder of the shim.
  EXPECT_TRUE(report()["rendering"] == "gpu" || report()["rendering"] == "software") << report()["rendering"];
}

TEST_F(BridgeTest, TheWebViewsFoldersAreTheUsersOnly) {
  const fs::path local = dir_->path() / "data" / std::string(build::kIdentifier);
  for (const char* name : {"webview", "webview-cache"}) {
    SCOPED_TRACE(name);
    std::error_code error;
    const auto status = fs::status(local / name, error);
    ASSERT_TRUE(fs::is_directory(status));
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST_F(BridgeTest, OnlyTheTopFrameWithThisLoadsTokenIsHeard) {
  EXPECT_FALSE(report()["frameHasShim"].get<bool>());
  EXPECT_FALSE(report().contains("forged"));
  EXPECT_NE(log_->find("[bridge] dropped a call with a wrong token"), std::string::npos) << *log_;
  EXPECT_EQ(report()["afterReload"], (json{{"ok", true}, {"value", {{"again", true}}}}));
}

TEST_F(BridgeTest, NoFrameLoadsAnythingOrGetsTheShim) {
  for (const auto* name : {"srcdoc", "sandboxed", "sameOrigin", "data"}) {
    SCOPED_TRACE(name);
    const auto& frame = report()["frames"][name];
    EXPECT_FALSE(frame["shim"].get<bool>());
    // Empty, or out of the page's reach; never the frame's own content.
    if (frame["text"].is_string()) {
      EXPECT_EQ(frame["text"], "") << frame.dump();
    }
  }
  EXPECT_NE(log_->find("[bridge] blocked navigation to about:srcdoc"), std::string::npos) << *log_;
}

TEST_F(BridgeTest, CallsDeeperThanTheReaderOrLargerThanTheCapAreAnswered) {
  EXPECT_EQ(report()["deep"], rejected("message nested too deeply"));
  EXPECT_EQ(report()["large"], rejected("message too large: more than the 33554432 bytes a call may take"));
}

TEST_F(BridgeTest, PageCannotLeaveTheAppOrigin) {
  EXPECT_TRUE(report()["navigationBlocked"].get<bool>());
  EXPECT_TRUE(report()["popupBlocked"].get<bool>());
  EXPECT_NE(log_->find("[bridge] blocked navigation to https://example.invalid/"), std::string::npos) << *log_;
}

TEST_F(BridgeTest, ContentSecurityPolicyBlocksInlineScripts) {
  EXPECT_FALSE(report()["inlineScriptRan"].get<bool>());
}

TEST_F(BridgeTest, ResultsArriveAsDataNeverAsScript) {
  EXPECT_TRUE(report()["echo"]["ok"].get<bool>());
  EXPECT_TRUE(report()["echoMatches"].get<bool>()) << report()["echo"].dump();
}

TEST_F(BridgeTest, EveryCallIsAnsweredOnceWithItsText) {
  struct Case {
    const char* key;
    json expected;
  };
  const Case cases[] = {
      {"unknown", rejected("Command no_such_command not found")},
      {"lightThrow", rejected("command light_throw failed: light boom")},
      {"taskThrow", rejected("command task_throw ended without an answer")},
      {"blockingThrow", rejected("test task interrupted: job panicked: blocking boom")},
      {"notGranted", rejected("process.kill not allowed on window main")},
      {"grantedWithoutPlugin", rejected("Command plugin:menu|new not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(report()[c.key], c.expected);
  }
}

TEST_F(BridgeTest, ProgressArrivesInOrderBeforeTheAnswer) {
  const auto& progress = report()["progress"];
  EXPECT_EQ(progress["answer"], (json{{"ok", true}, {"value", "done"}}));
  EXPECT_EQ(progress["seenBeforeAnswer"], json::parse("[0,10,20,30,40,50,60,70,80,90,100]"));
}

// The written payload large enough for a shared block, with no Base64 member, arrived whole.
void expect_large_written_event(const json& large) {
  EXPECT_EQ(large, (json{{"keys", {"n", "text"}}, {"length", (2 << 20) + 1}, {"holds", true}}));
}

TEST_F(BridgeTest, EventsReachThePageFromNativeAndFromThePage) {
  const auto& events = report()["events"];
  EXPECT_TRUE(events["pageEmit"]["ok"].get<bool>());
  const json expected = json::parse(R"([
    {"event": "test-event", "payload": {"n": 1, "text": "é</script>\u2028"}},
    {"event": "test-event-main", "payload": {"n": 2}},
    {"event": "test-event", "payload": {"from": "page"}}
  ])");
  EXPECT_EQ(events["received"], expected);
  EXPECT_EQ(events["written"],
            json::parse(R"([{"event": "test-event-written", "payload": {"n": 3, "text": "é</script>\u2028"}}])"));
  expect_large_written_event(events["large"]);
  EXPECT_EQ(report()["emit"]["value"], true);
}

// The snapshots the test page saw: each the value the bridge writes and the Base64 a plain
// encoder in the page gives, up to the cap.
void expect_snapshots_as_sent(const json& snapshots) {
  // Every Base64 ending below and above the size from which a payload takes a shared block, two
  // smaller than the one before them (their bytes go into the memory that one left, in the shell
  // and in the page), the last at the cap; none of the copies sent to a label without a window
  // arrives.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<std::size_t> sizes = {
      0, 1, 2, 3, 4, 57, 256, kMiB - 64, kMiB, kMiB + 1, kMiB + 2, 3 * kMiB + 1, 2 * kMiB + 1, 2 * kMiB, 33554432};
  EXPECT_EQ(snapshots["sent"], (json{{"ok", true}, {"value", sizes.size()}}));
  ASSERT_EQ(snapshots["cases"].size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const auto& seen = snapshots["cases"][i];
    const bool signed_case = i % 2 == 1;
    EXPECT_EQ(seen["bytes"], sizes[i]);
    EXPECT_EQ(seen["byteValues"], std::min<std::size_t>(sizes[i], 256));
    EXPECT_TRUE(seen["patternHolds"].get<bool>());
    EXPECT_TRUE(seen["sameAsReference"].get<bool>());
    EXPECT_TRUE(seen["sameAsValue"].get<bool>());
    EXPECT_EQ(seen["keys"], signed_case ? json::parse(R"(["dump","seq","epoch","signature"])")
                                        : json::parse(R"(["dump","seq","epoch"])"));
    EXPECT_EQ(seen["signatureKeys"], signed_case ? json::parse(R"(["kid","ms","mac"])") : json(nullptr));
  }
}

TEST_F(BridgeTest, SnapshotsWrittenByTheirWriterArriveAsTheValueTheBridgeWrites) {
  expect_snapshots_as_sent(report()["snapshots"]);
  // The large ones went through the extension, none as text.
  EXPECT_EQ(log_->find("[bridge] the web process extension did not take an event"), std::string::npos) << *log_;
}

TEST_F(BridgeTest, MediaSchemeServesOnlyTheMediaFolder) {
  EXPECT_EQ(report()["media"]["inside"], "loaded");
  EXPECT_EQ(report()["media"]["outside"], "refused");
  EXPECT_EQ(report()["media"]["escape"], "refused");
}

TEST_F(BridgeTest, FileInputOpensOurChooserWordedAndFilteredAsTheInputAsks) {
  const json& seen = report()["fileChooser"]["chooser"];
  ASSERT_EQ(seen["ok"], true) << seen.dump();
  const json& chooser = seen["value"];
  ASSERT_EQ(chooser["found"], true) << chooser.dump();
  EXPECT_EQ(chooser["title"], "Choisir une image pour votre avatar");
  EXPECT_EQ(chooser["filter"], "Images (JPG, PNG, WebP)");
  // The accept list's extensions in any letter case; its MIME type is left to the page.
  EXPECT_EQ(chooser["takes"], (json{"photo.png", "SCAN.JPG", "a.jpeg"}));
  EXPECT_EQ(chooser["multiple"], false);
  // The page's words are shown as they are, underscores included.
  EXPECT_EQ(chooser["accept"], "Ouvrir__vite");
  EXPECT_EQ(chooser["cancel"], "Annuler");
  // The file chosen there reaches the page's input.
  EXPECT_EQ(report()["fileChooser"]["picked"], (json{"outside.png"}));
}

TEST_F(BridgeTest, PageLogLinesGoThroughTheLoggerAtInfo) {
  EXPECT_NE(log_->find("[INFO][webview] page info line\n"), std::string::npos) << *log_;
  EXPECT_EQ(log_->find("page debug line"), std::string::npos);
  EXPECT_NE(run_->out.find("[INFO][webview] page info line\n"), std::string::npos);
}

TEST_F(BridgeTest, WindowBecomesVisibleWhenThePageShowsIt) {
  EXPECT_EQ(report()["showWindow"]["ok"], true);
  EXPECT_EQ(report()["visible"], (json{{"ok", true}, {"value", true}}));
}

// The web view frees its script context on its own once the page has been quiet for a while;
// the engine's clean-up then runs in our process beside our code, built with the same options.
TEST(BridgeWithoutExtensionTest, WrittenPayloadsArriveWholeAsTextWhereTheExtensionCannotBeWritten) {
  TempDir dir;
  const PageRun page = run_test_page(dir.path(), true);
  ASSERT_FALSE(page.run.timed_out) << page.run.err;
  ASSERT_EQ(page.run.exit_code, 0) << "signal " << page.run.signal << "\n" << page.run.err;
  ASSERT_FALSE(page.report.empty()) << page.run.err;
  expect_every_step_finished(page.report, page.run.err);
  EXPECT_NE(page.log.find("[bridge] cannot install the web process extension: "), std::string::npos) << page.log;
  EXPECT_NE(page.log.find("[bridge] the web process extension did not take an event; sending it as text"),
            std::string::npos)
      << page.log;
  expect_snapshots_as_sent(page.report["snapshots"]);
  EXPECT_EQ(page.report["events"]["written"],
            json::parse(R"([{"event": "test-event-written", "payload": {"n": 3, "text": "é</script>\u2028"}}])"));
  expect_large_written_event(page.report["events"]["large"]);
}

TEST(ScriptEngineTest, FreesAContextOfItsOwnInOurProcess) {
  auto* context = jsc_context_new();
  auto* value = jsc_context_evaluate(context, "[1, 2, 3].map((n) => n * 2).join()", -1);
  auto* text = jsc_value_to_string(value);
  EXPECT_STREQ(text, "2,4,6");
  g_free(text);
  g_object_unref(value);
  g_object_unref(context);
}

TEST(StartupTest, FailuresEndTheProcessWithCode101) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool data_home_is_a_file;
    std::string stderr_start;
    std::string stderr_end;
  };
  const Case cases[] = {
      {"context builder panics",
       {"--panic-context"},
       false,
       "thread 'tavrix-context' panicked: no context",
       "`Context` panicked during creation\n"},
      {"setup routine fails", {"--fail-setup"}, false, "error while running ", "the tray icon cannot be built\n"},
      {"log folder cannot be created", {}, true, "error while running ", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunOptions options;
    options.args = c.args;
    options.env = testing::isolated_env(dir.path());
    if (c.data_home_is_a_file) std::ofstream(dir / "data") << "not a folder";
    const auto result = testing::run_program(test_app(), options);
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_TRUE(result.err.starts_with(c.stderr_start)) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.stderr_end)) << result.err;
    if (c.args == std::vector<std::string>{"--panic-context"}) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

}  // namespace
}  // namespace tavrix
