// OS information as the page reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app_context.hpp"
#include "platform/os_info.hpp"
#include "shell/os_plugin.hpp"
#include "support/plugin_host.hpp"
#include "support/process.hpp"

namespace tavrix {
namespace {

using nlohmann::json;

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(LocaleTag, TurnsPosixNamesIntoLanguageTags) {
  struct Case {
    std::string name;
    std::optional<std::string> tag;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "fr-FR"},  {"en_US", "en-US"},  {"de_DE@euro", "de-DE"},   {"fr", "fr"},
      {"pt_BR.utf8@x", "pt-BR"}, {"C", std::nullopt}, {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::locale_tag(c.name), c.tag);
  }
}

TEST(UserLocale, TakesTheFirstVariableThatIsSet) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
  ::setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(shell::user_locale(), "fr-CA");
  ::unsetenv("LC_MESSAGES");
  EXPECT_EQ(shell::user_locale(), "en-GB");
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(shell::user_locale(), std::nullopt);
}

TEST(OsPlugin, AnswersWhatTheMachineSays) {
  testing::TempDir dir;
  const auto host = testing::host_with_plugin(build_app_context(), dir.path(), shell::make_os_plugin());
  ASSERT_TRUE(host);
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);

  std::string version;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.starts_with("VERSION_ID=")) version = line.substr(11);
  }
  if (version.size() >= 2 && version.front() == '"') version = version.substr(1, version.size() - 2);
  ASSERT_FALSE(version.empty()) << "this test expects an /etc/os-release with VERSION_ID";

  struct Case {
    std::string op;
    json expected;
  };
  const Case cases[] = {
      {"hostname", first_line(testing::read_file("/proc/sys/kernel/hostname"))},
      {"platform", "linux"},
      {"family", "unix"},
      {"arch", platform::os_arch()},
      {"exe_extension", ""},
      {"version", version},
      {"locale", "fr-FR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    const auto answer = host->call("os", c.op, json::object());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(json::parse(answer.value.dump()), c.expected);
  }
  EXPECT_FALSE(platform::os_arch().empty());
  // The default set does not hold everything the plug-in could say.
  EXPECT_EQ(host->call("os", "eol", json::object()).error(), "os.eol not allowed on window main");
  EXPECT_EQ(host->call("os", "hostname", json::object(), "game-window").error(),
            "os.hostname not allowed on window game-window");
}

}  // namespace
}  // namespace tavrix
