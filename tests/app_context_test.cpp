/*
 * Checks the context that build_app_context assembles: window settings, application identity,
 * embedded front-end files and the permissions of each window label tested. Every test builds its
 * own context, so none depends on another's order or leftovers. The expected values are written
 * out literally, so a deliberate change of configuration has to be made here too.
 */
#include <gtest/gtest.h>

#include "app_context.hpp"
#include "shell/permissions.hpp"

namespace tavrix::shell {
namespace {

TEST(AppContextTest, HoldsTheMainWindowHiddenWithItsSizesAndTheScheme) {
  const AppContext context = build_app_context();
  // An assertion, because front() on an empty list is undefined.
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& window = context.config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Tavrix");
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(window.decorations);
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1366, 768));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(1180, 700));
  EXPECT_EQ(context.config.product_name, "Tavrix");
  EXPECT_EQ(context.config.version, "3.0.2");
  EXPECT_EQ(context.config.deep_link_schemes, std::vector<std::string>{"tavrix"});
  EXPECT_EQ(context.config.asset_scope, std::vector<std::string>{"$APPCACHE/media/**/*"});
  EXPECT_TRUE(context.config.updater_endpoint.ends_with("/setup/release.json"));
  ASSERT_TRUE(context.assets);
  EXPECT_TRUE(context.assets->find("index.html")) << "the front end is compiled in";
}

TEST(AppContextTest, EmbeddedFilesInflateToTheirSize) {
  const AppContext context = build_app_context();
  for (const auto& file : context.assets->files) {
    SCOPED_TRACE(std::string(file.path));
    const auto data = inflate_asset(file);
    ASSERT_TRUE(data) << data.error();
    // The recorded size has to equal the inflated length.
    EXPECT_EQ(data->size(), file.size);
  }
  // The third field is empty while the last says 10, and the answer must be an error, not an empty
  // success.
  EmbeddedAsset broken{"x", "text/plain", {}, 10};
  EXPECT_FALSE(inflate_asset(broken));
}

TEST(AppContextTest, GameWindowMayOnlyListenEmitToAndPosition) {
  const AppContext context = build_app_context();
  const auto& game = context.permissions.at("game-window");
  EXPECT_TRUE(is_granted(game, "event", "emit_to"));
  EXPECT_TRUE(is_granted(game, "positioner", "move_window"));
  // Being granted emit_to does not bring emit along: commands are granted one by one.
  EXPECT_FALSE(is_granted(game, "event", "emit"));
  const auto& main = context.permissions.at("main");
  EXPECT_TRUE(is_granted(main, "updater", "download_and_install"));
  EXPECT_TRUE(is_granted(main, "os", "hostname"));
  EXPECT_FALSE(is_granted(main, "fs", "read_dir"));
}

}  // namespace
}  // namespace tavrix::shell
