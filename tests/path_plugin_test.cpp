// The program's folders and path joins as the page asks for them.
#include <gtest/gtest.h>

#include "app_context.hpp"
#include "shell/path_plugin.hpp"
#include "support/plugin_host.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

using nlohmann::json;

// Runs the plugin inside a host built on a temporary folder, so calls take the same form as the
// page's: plugin name, operation name and JSON arguments.
class PathPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = testing::host_with_plugin(build_app_context(), dir_.path(), shell::make_path_plugin());
    // A fatal failure here makes GoogleTest skip the test body, so the tests may use `host_`
    // without a check.
    ASSERT_TRUE(host_);
    folders_ = host_->folders();
  }

  testing::Answer call(const std::string& op, json args) { return host_->call("path", op, std::move(args)); }

  // Declared first and so destroyed last: the folder outlives the host that works in it.
  testing::TempDir dir_;
  shell::FolderVars folders_;
  std::unique_ptr<testing::PluginHost> host_;
};

TEST_F(PathPluginTest, ResolvesTheFoldersThePageNames) {
  struct Case {
    // Held as JSON so that a case can pass text where a number is expected.
    json directory;
    json answer;  // the path, or the error text
    bool ok;
  };
  // The expected paths come from the host's own folders, not from literals, since the temporary
  // folder differs per run. Numbers 15 and 16 both lead to the cache folder. An unknown but valid
  // number and a value that is no directory number give different errors.
  const Case cases[] = {
      {12, folders_.temp.string(), true},
      {14, folders_.app_data.string(), true},
      {15, folders_.app_cache.string(), true},
      {16, folders_.app_cache.string(), true},
      {17, folders_.app_log.string(), true},
      {13, "unknown directory: 13", false},
      {-1, "invalid args `directory` for command `resolve_directory`: expected a directory number", false},
      {"14", "invalid args `directory` for command `resolve_directory`: expected a directory number", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory.dump());
    const auto answer = call("resolve_directory", {{"directory", c.directory}});
    EXPECT_EQ(answer.ok, c.ok);
    // Going through text turns the answer into a plain `json` value, the type of the expected one.
    EXPECT_EQ(json::parse(answer.value.dump()), c.answer);
  }
}

TEST_F(PathPluginTest, JoinsAndTakesParents) {
  struct Case {
    std::string op;
    json args;
    json answer;
    bool ok;
  };
  // An absolute part replaces what stands before it, so "/data" and "/etc" give "/etc", and a
  // trailing slash is not doubled. An empty list joins to an empty text, but a missing list or a
  // single element that is not a string fails the call. A bare file name has no parent, which is
  // an error and not an empty path.
  const Case cases[] = {
      {"join", {{"paths", {"/data", "media", "a.png"}}}, "/data/media/a.png", true},
      {"join", {{"paths", {"/data/", "media"}}}, "/data/media", true},
      {"join", {{"paths", {"/data", "/etc"}}}, "/etc", true},
      {"join", {{"paths", json::array()}}, "", true},
      {"join", {{"paths", {"/data", 3}}}, "invalid args `paths` for command `join`: expected a list of strings", false},
      {"join", json::object(), "invalid args `paths` for command `join`: expected a list of strings", false},
      {"dirname", {{"path", "/data/media/a.png"}}, "/data/media", true},
      {"dirname", {{"path", "a.png"}}, "path has no parent: a.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args.dump());
    const auto answer = call(c.op, c.args);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(json::parse(answer.value.dump()), c.answer);
  }
}

}  // namespace
}  // namespace tavrix
