/*
 * Checks that a builder made from the default hooks registers thirteen entries in one exact order,
 * and that dispatching a command name those hooks do not know reports it as unhandled.
 */
#include <gtest/gtest.h>

#include "lib.hpp"

namespace tavrix::lib {
namespace {

TEST(RunTest, RegistersThePlugInsInTheirOrder) {
  RunHooks hooks = default_hooks();
  const auto builder = make_builder(hooks);
  const std::vector<std::string> expected = {"single-instance", "deep-link", "log",           "setup", "fs",
                                             "upload",          "process",   "updater",       "os",    "store",
                                             "dialog",          "opener",    "invoke_handler"};
  EXPECT_EQ(builder.registration_order(), expected);
}

TEST(RunTest, DefaultCommandHandlerLeavesAnUnknownNameUnhandled) {
  RunHooks hooks = default_hooks();
  shell::CommandRequest request;
  request.name = "install_tables";
  EXPECT_FALSE(hooks.dispatch(request));
  // The name must survive the failed dispatch, so a caller can still report it.
  EXPECT_EQ(request.name, "install_tables");
}

}  // namespace
}  // namespace tavrix::lib
