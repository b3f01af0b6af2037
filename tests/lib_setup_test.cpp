// The setup routine and the second-copy callback in real processes under X: a first copy of the
// test program, later copies started beside it, and what its page and the X server then see.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "build_settings.hpp"
#include "fakes/setup_app/program.hpp"
#include "platform/registry.hpp"
#include "shell/deep_link.hpp"
#include "shell/positioner_plugin.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Background;
using testing::TempDir;
using testing::wait_until;

// Generous: a busy machine can take many seconds to start a web view; a passing wait ends at once.
constexpr auto kBound = std::chrono::seconds(90);
// Matched as a substring, so whatever the log puts before the level tag does not matter. The rest
// must agree to the letter, or the watchdog test waits out kBound and fails.
const std::string kWarning = "[WARN][tavrix_desktop_lib] main window still hidden after 5 s, showing it";

// One running first copy in its own folders; later copies share them.
class FirstCopy {
 public:
  // The program is already running when the constructor returns, but its page may not be up, so a
  // test calls ready() before it relies on the page. prepare gets the root folder and runs before
  // the start, so the program finds the files it planted.
  explicit FirstCopy(std::vector<std::string> args = {}, std::map<std::string, std::string> extra = {},
                     const std::function<void(const fs::path& root)>& prepare = {}) {
    env_ = testing::isolated_env(dir_.path());
    env_["TAVRIX_TEST_DIR"] = test_dir().string();
    env_["GDK_BACKEND"] = "x11";
    // Applied after the defaults, so a test can replace one of them, for example set
    // XDG_RUNTIME_DIR to an empty string.
    for (auto& [name, value] : extra) env_[name] = value;
    fs::create_directories(test_dir());
    if (prepare) prepare(dir_.path());
    program_ = std::make_unique<Background>(testing::setup_test_app(), args, env_, dir_.path() / "first");
  }

  // Waits for the page to report that it started; false (with the program's output) otherwise.
  ::testing::AssertionResult ready() {
    // The wait also ends when the program dies, so a crash at start fails at once instead of after
    // 90 s. The second look at the file then tells the two endings apart.
    if (wait_until([&] { return fs::exists(test_dir() / "ready.json") || !program_->running(); }, kBound) &&
        fs::exists(test_dir() / "ready.json")) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the page never reported; output:\n" << program_->out() << program_->err();
  }

  // Call it after ready() has succeeded: the file exists once the page has reported, and parse
  // throws on text that is not JSON.
  json ready_report() const { return json::parse(testing::read_file(test_dir() / "ready.json")); }

  // Starts a later copy with these arguments, in this copy's folders unless told otherwise.
  testing::RunResult second(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    testing::RunOptions options;
    options.args = args;
    options.env = env_;
    // Laid over a copy of env_, so names that env lacks keep the first copy's values, and env_
    // itself stays as it was for the next call.
    for (auto& [name, value] : env) options.env[name] = value;
    options.timeout = std::chrono::seconds(90);
    return testing::run_program(testing::setup_test_app(), options);
  }

  // Reads the file anew on each call, which is what lets a polling loop see new lines. Tests note
  // size() before a step and use it as the index of the first record that the step caused.
  std::vector<json> records() const { return testing::read_json_lines(test_dir() / "events.jsonl"); }

  // Sends tavrix://test/<action...> through a later copy and returns the outcome the page recorded.
  json act(const std::string& action) {
    // Counted before the link is sent: the same action may have run earlier, and its old outcome
    // must not be taken for this one.
    const auto before = records().size();
    const auto run = second({"tavrix://test/" + action});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The page records the bare name, so the query is cut off: "move?to=3" gives "move". Without a
    // question mark find returns npos, and substr keeps the whole text.
    const auto name = action.substr(0, action.find('?'));
    json outcome;
    const bool seen = wait_until(
        [&] {
          const auto all = records();
          for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i].value("kind", "") == "action" && all[i].value("action", "") == name) {
              outcome = all[i]["result"];
              return true;
            }
          }
          return false;
        },
        kBound);
    // Not fatal: after a timeout outcome is still null and goes back to the caller, whose own
    // comparison then fails too. Actions that end or restart the program are therefore sent with
    // second(), which does not wait for an outcome.
    EXPECT_TRUE(seen) << "no outcome of " << action;
    return outcome;
  }

  std::string log() const { return testing::read_file(local_dir() / "logs" / "tavrix.log"); }
  fs::path app_data() const { return dir_.path() / "config" / std::string(build::kIdentifier); }
  fs::path local_dir() const { return dir_.path() / "data" / std::string(build::kIdentifier); }
  fs::path test_dir() const { return dir_.path() / "test"; }
  const fs::path& root() const { return dir_.path(); }
  const std::map<std::string, std::string>& env() const { return env_; }
  Background& program() { return *program_; }

 private:
  // Declared before program_ and so destroyed after it: the folder's object outlives the object of
  // the process that works inside the folder.
  TempDir dir_;
  std::map<std::string, std::string> env_;
  // A pointer, because the program may start only after the constructor's body has filled env_ and
  // run prepare.
  std::unique_ptr<Background> program_;
};

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The search moves on by the
// length of what, so what must not be empty.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
  return found;
}

// The default "" lets a record without a kind count as no deep link instead of throwing. The
// record must be a JSON object.
bool is_deep_link(const json& record) {
  return record.value("kind", "") == "deep-link";
}

// Whether the first copy's page got the deep link url within the bound.
bool page_gets_deep_link(const FirstCopy& first, const std::string& url) {
  // Searches from the first record on, so it suits a link this copy has not received before. The
  // payload is a list, and it must hold url and nothing else.
  return wait_until(
      [&] {
        for (const auto& record : first.records()) {
          if (is_deep_link(record) && record["payload"] == json::array({url})) return true;
        }
        return false;
      },
      kBound);
}

// Sends bytes to the Unix socket at path, ends the sending side and returns all it answered.
std::string exchange(const fs::path& path, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct is zeroed and one byte is held back, so the path stays null-terminated. On Linux
  // sun_path has 108 bytes, which leaves 107 for the path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // The text returned on failure equals none of the answers the tests expect, so a missing socket
  // shows up as a plain mismatch.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than offered, hence the loop over the remainder. MSG_NOSIGNAL
    // turns a connection closed early by the other side into an error return; without it SIGPIPE
    // would end the whole test process. An answer already sent can still be read after the break.
    const auto wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[256];
  // Ends when the other side closes (0) or on an error (-1), so the server has to close the
  // connection for this to return. Shutting down the sending side first is what shows the server
  // the end of a message that has no line end.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

// Each case starts from a hidden window, runs one later copy, and then checks two separate things:
// that the window came back, and which links the page received. A refused argument must still
// raise the window.
TEST(SecondCopyTest, PassesOnlyOneDeepLinkOfTheSchemeAndAlwaysRaisesTheWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // nullopt means that the page must receive no link from this case.
    std::optional<std::string> emitted;
  };
  const Case cases[] = {
      {"the single argument tavrix://open", {"tavrix://open"}, "tavrix://open"},
      {"a scheme in capitals, normalised", {"TAVRIX://open"}, "tavrix://open"},
      {"a table link with its query", {"tavrix://table/ABC?action=install"}, "tavrix://table/ABC?action=install"},
      {"no argument", {}, std::nullopt},
      {"two arguments", {"tavrix://open", "tavrix://advent"}, std::nullopt},
      {"a web address", {"https://example.com/"}, std::nullopt},
      {"a file path", {"/home/player/table.vpx"}, std::nullopt},
      {"a link whose host holds a blank", {"tavrix://op en"}, std::nullopt},
  };
  // The watchdog stays out: on a slow start it could show the window right after a case hid it.
  FirstCopy first({}, {{"TAVRIX_TEST_WATCHDOG_GATE", "1"}});
  ASSERT_TRUE(first.ready());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // act goes through a later copy too, and such a start raises the window by itself. The wait on
    // the next line makes sure that the hide has taken effect before the case begins.
    ASSERT_EQ(first.act("hide"), (json{{"ok", true}, {"value", nullptr}}));
    ASSERT_TRUE(wait_until([&] { return testing::visible_windows(first.program().pid()).empty(); }, kBound));
    // Taken after the hide has finished, so its link and outcome lie before this index.
    const auto before = first.records().size();

    const auto run = first.second(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Must come before the marker below: the marker is a later start as well and would raise the
    // window even if the case had not.
    EXPECT_TRUE(wait_until([&] { return testing::visible_windows(first.program().pid()).size() == 1; }, kBound))
        << "window main was not shown again";

    // A marker sent after the case: whatever the case emitted arrived before it.
    ASSERT_EQ(first.act("visible"), (json{{"ok", true}, {"value", true}}));
    std::vector<json> emitted;
    const auto all = first.records();
    for (std::size_t i = before; i < all.size(); ++i) {
      // The marker's own link is recorded like any other and has to be left out.
      if (is_deep_link(all[i]) && all[i]["payload"] != json::array({"tavrix://test/visible"}))
        emitted.push_back(all[i]["payload"]);
    }
    if (c.emitted) {
      // Compares the whole list, so a link delivered twice fails as well as a missing one.
      EXPECT_EQ(emitted, std::vector<json>{json::array({*c.emitted})});
      // The question travels as a link itself and is the latest one by the time the page answers,
      // so the current link is the question's and no longer the case's.
      EXPECT_EQ(first.act("current")["value"], json::array({"tavrix://test/current"}));
    } else {
      EXPECT_TRUE(emitted.empty()) << json(emitted).dump();
    }
  }
}

TEST(SecondCopyTest, EndsBeforeItLogsOrWritesAnything) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  // The second copy shares only the runtime folder: anything it wrote would land in its own folders.
  TempDir other;
  auto env = testing::isolated_env(other.path());
  // The runtime folder is where the later copy finds the first one. With a folder of its own it
  // would become a first copy and keep running.
  env["XDG_RUNTIME_DIR"] = first.env().at("XDG_RUNTIME_DIR");
  const auto run = first.second({"tavrix://open"}, env);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  const fs::path config = other.path() / "config";
  const fs::path data = other.path() / "data";
  // A first copy's start-up makes a log, a tmp folder and a mimeapps.list, as the SetupTest cases
  // show. Their absence here means that the later copy ended before those steps.
  EXPECT_FALSE(fs::exists(data / std::string(build::kIdentifier) / "logs"));
  EXPECT_FALSE(fs::exists(config / std::string(build::kIdentifier) / "tmp"));
  EXPECT_FALSE(fs::exists(config / "tavrix-winreg"));
  EXPECT_FALSE(fs::exists(config / "mimeapps.list"));
  EXPECT_FALSE(fs::exists(data / "applications"));
  // Rules out that the folders stayed empty merely because the copy did nothing: the link still
  // has to reach the first copy's page.
  EXPECT_TRUE(page_gets_deep_link(first, "tavrix://open"));
}

TEST(SecondCopyTest, WithoutARuntimeFolderAFolderPlantedInTheTemporaryFolderDoesNotTurnTheGuardOff) {
  // Made first by someone else, where the guard once fell back to.
  TempDir temp;
  // The name joins the identifier and the user's number: for user 1000 it ends in "-1000".
  const fs::path planted = temp.path() / (std::string(build::kIdentifier) + "-" + std::to_string(::getuid()));
  fs::create_directories(planted);
  fs::permissions(planted, fs::perms::all);
  // Only root can give a folder to another owner. In an ordinary run it stays the test user's own
  // and is merely open to everyone.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }
  // An empty XDG_RUNTIME_DIR stands for a session without a runtime folder, and TMPDIR makes the
  // planted folder's parent the temporary folder.
  FirstCopy first({}, {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path().string()}});
  ASSERT_TRUE(first.ready());
  const auto run = first.second({"tavrix://open"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(page_gets_deep_link(first, "tavrix://open"));
  // Shows where the socket goes instead, under the cache folder. Together with the empty planted
  // folder this proves that the guard works and does not use the temporary folder.
  EXPECT_TRUE(fs::exists(first.root() / "cache" / "tavrix-runtime" / (std::string(build::kIdentifier) + ".sock")));
  EXPECT_TRUE(fs::is_empty(planted));
}

// Writes raw bytes to the first copy's socket, past the program's own sending code, which would
// not produce such messages. One copy serves all the cases, so a message that upset it would also
// spoil the ones after it.
TEST(SecondCopyTest, AMalformedMessageIsRefusedAndChangesNothing) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  const fs::path socket_path = first.env().at("XDG_RUNTIME_DIR") + "/" + std::string(build::kIdentifier) + ".sock";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "two lines" begins with a complete message and is refused for what follows it. "too long" is
  // 70 * 1024 = 71680 blanks and a line end, 71681 bytes in all.
  const Case cases[] = {
      {"not JSON", "hello\n"},
      {"args not a list", R"({"args":"tavrix://open","cwd":"/"})"
                          "\n"},
      {"no line end", R"({"args":["x","tavrix://open"],"cwd":"/"})"},
      {"a number among the args", R"({"args":["x",7],"cwd":"/"})"
                                  "\n"},
      {"two lines", "{\"args\":[\"x\",\"tavrix://open\"],\"cwd\":\"/\"}\n{}\n"},
      {"too long", std::string(70 * 1024, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = first.records().size();
    EXPECT_EQ(exchange(socket_path, c.bytes), "refused\n");
    // act returns once the marker's outcome is recorded, so a link let through by the refused
    // message would already be in the list and raise the count above before + 2.
    ASSERT_EQ(first.act("visible")["ok"], true);
    const auto all = first.records();
    // Only the marker's own link and its outcome arrived.
    EXPECT_EQ(all.size(), before + 2);
  }
  EXPECT_TRUE(first.program().running());
}

// Covers the whole way round: gio reads the desktop entry, starts a new copy with the link, and
// that copy hands it to the running one.
TEST(SecondCopyTest, TheProgramsOwnHandlerOpensALinkInTheRunningCopy) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  // gio finds the handler through the desktop entry and mimeapps.list that start-up wrote.
  testing::RunOptions options;
  options.args = {"open", "tavrix://table/XYZ"};
  // The first copy's environment leads gio to that copy's folders and not to the real user's, and
  // the copy gio starts inherits it.
  options.env = first.env();
  options.timeout = std::chrono::seconds(90);
  const auto opened = testing::run_program("/usr/bin/gio", options);
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  // A failure prints the desktop entry, since a wrong Exec line there would keep the link from
  // arriving.
  EXPECT_TRUE(page_gets_deep_link(first, "tavrix://table/XYZ")) << testing::read_file(
      first.root() / "data/applications" / (std::string(build::kIdentifier) + "-url-handler.desktop"));
}

TEST(StartUrlTest, TheLinkThatStartedTheProgramIsTheCurrentOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    json current;
  };
  // nullptr becomes JSON null: the page is told that there is no current link. Arguments that are
  // not links of the scheme give the same answer as no argument.
  const Case cases[] = {
      {"started by a link", {"tavrix://table/ABC?action=install"}, json::array({"tavrix://table/ABC?action=install"})},
      {"started plainly", {}, nullptr},
      {"started with a web address", {"https://example.com/"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new first copy for each case, because the link has to be on the command line of the copy
    // that shows the page; one sent by second() would test the other path.
    FirstCopy first(c.args);
    ASSERT_TRUE(first.ready());
    EXPECT_EQ(first.ready_report()["current"], (json{{"ok", true}, {"value", c.current}}));
  }
}

TEST(SetupTest, RegistersTheSchemeWithTheExactRegistryValuesAndTheDesktop) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  // The registered values hold the path with links resolved, so the expected text is built from
  // the canonical path.
  const std::string exe = fs::canonical(testing::setup_test_app()).string();
  // The registry of that run: point this process at its folders.
  ::setenv("XDG_CONFIG_HOME", first.env().at("XDG_CONFIG_HOME").c_str(), 1);
  struct Case {
    std::string key;
    std::string name;
    std::string data;
  };
  const std::string id(build::kIdentifier);
  // An empty name means the key's default value. "URL Protocol" has empty data, but it has to
  // exist. For a program at /opt/t the command reads "/opt/t" "%1", with both parts in quotes so
  // that blanks do not split them.
  const Case cases[] = {
      {"Software\\Classes\\tavrix", "", "URL:" + id + " protocol"},
      {"Software\\Classes\\tavrix", "URL Protocol", ""},
      {"Software\\Classes\\tavrix\\DefaultIcon", "", exe + ",0"},
      {"Software\\Classes\\tavrix\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.name);
    const auto value = platform::registry::get_value(c.key, c.name);
    // Two layers: the outer result tells whether the read worked, the inner optional whether the
    // value exists. The comparison below therefore tells an empty value from a missing one.
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, std::optional<platform::registry::Value>(c.data));
  }
  ::unsetenv("XDG_CONFIG_HOME");

  const auto entry_name = id + "-url-handler.desktop";
  // Compared byte for byte. %u is the desktop entry's placeholder for one URL, as "%1" is in the
  // registry command.
  EXPECT_EQ(testing::read_file(first.root() / "data/applications" / entry_name),
            "[Desktop Entry]\nType=Application\nName=Tavrix\nExec=\"" + exe +
                "\" %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/tavrix;\n");
  testing::RunOptions options;
  options.args = {"mime", "x-scheme-handler/tavrix"};
  options.env = first.env();
  const auto query = testing::run_program("/usr/bin/gio", options);
  // Asks the desktop's own tool, so the entry must be found and in force, not just written. The
  // curly quotes belong to gio's output.
  EXPECT_NE(query.out.find("Default application for “x-scheme-handler/tavrix”: " + entry_name), std::string::npos)
      << query.out << query.err;
  EXPECT_EQ(first.log().find("deep link scheme registration failed"), std::string::npos) << first.log();
}

TEST(SetupTest, KeepsTheOtherDefaultApplicationsOfTheUser) {
  FirstCopy first({}, {}, [](const fs::path& root) {
    fs::create_directories(root / "config");
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // program starts.
    std::ofstream(root / "config/mimeapps.list")
        << "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
           "x-scheme-handler/tavrix=old.desktop;\ntext/html=browser.desktop;\n";
  });
  ASSERT_TRUE(first.ready());
  // Just the handler named for the scheme changes, in its old place; the other group, the blank
  // line and the order of the lines stay.
  EXPECT_EQ(testing::read_file(first.root() / "config/mimeapps.list"),
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/tavrix=" +
                std::string(build::kIdentifier) +
                "-url-handler.desktop;\n"
                "text/html=browser.desktop;\n");
}

TEST(SetupTest, TheDefaultApplicationsGoThroughTheUsersLinkAndKeepItsMode) {
  // A dotfiles folder holds the real list; config links to a link to it.
  FirstCopy first({}, {}, [](const fs::path& root) {
    fs::create_directories(root / "config");
    fs::create_directories(root / "dotfiles");
    testing::write_bytes(root / "dotfiles/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop;\n");
    fs::permissions(root / "dotfiles/mimeapps.list", fs::perms::owner_read | fs::perms::owner_write);
    // Relative links resolve from the folder that holds them: config/mimeapps.list leads to
    // dotfiles/current.list, and that to dotfiles/mimeapps.list.
    fs::create_symlink("mimeapps.list", root / "dotfiles/current.list");
    fs::create_symlink("../dotfiles/current.list", root / "config/mimeapps.list");
  });
  ASSERT_TRUE(first.ready());
  // Reads the links themselves. Writing a new file over config/mimeapps.list would have replaced
  // the user's link with a regular file.
  EXPECT_EQ(fs::read_symlink(first.root() / "config/mimeapps.list"), "../dotfiles/current.list");
  EXPECT_EQ(fs::read_symlink(first.root() / "dotfiles/current.list"), "mimeapps.list");
  // The list had no line for the scheme, so the new one goes directly under the group's heading,
  // before the existing entries.
  EXPECT_EQ(testing::read_file(first.root() / "dotfiles/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/tavrix=" + std::string(build::kIdentifier) +
                "-url-handler.desktop;\ntext/html=browser.desktop;\n");
  // The mode 0600 set above must survive; a replacement file made with default permissions could
  // open the list to other users.
  EXPECT_EQ(fs::status(first.root() / "dotfiles/mimeapps.list").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SetupTest, TheTmpFolderIsMadeAndAFileInItsPlaceOnlyWarns) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& app_data)> prepare;
    bool warns;
  };
  const Case cases[] = {
      {"no folder yet", [](const fs::path&) {}, false},
      {"the folder exists", [](const fs::path& app_data) { fs::create_directories(app_data / "tmp"); }, false},
      {"a file at its path",
       [](const fs::path& app_data) {
         fs::create_directories(app_data);
         std::ofstream(app_data / "tmp") << "not a folder";
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda builds the path from root because app_data() cannot be called yet: it runs while
    // first is still being constructed.
    FirstCopy first({}, {{"TAVRIX_TEST_SHOW", "1"}},
                    [&](const fs::path& root) { c.prepare(root / "config" / std::string(build::kIdentifier)); });
    ASSERT_TRUE(first.ready());
    // Ends at the colon, which leaves the system's reason for the failure open.
    const std::string warning =
        "[WARN][tavrix_desktop_lib] could not create " + (first.app_data() / "tmp").string() + ": ";
    if (c.warns) {
      EXPECT_EQ(count(first.log(), warning), 1u) << first.log();
      // The user's file is neither deleted nor replaced, and the program has become ready in spite
      // of it.
      EXPECT_TRUE(fs::is_regular_file(first.app_data() / "tmp"));
    } else {
      EXPECT_EQ(first.log().find("could not create"), std::string::npos) << first.log();
      EXPECT_TRUE(fs::is_directory(first.app_data() / "tmp"));
    }
  }
}

TEST(SetupTest, OnlyAnAutomationRunServesTheVirtualPads) {
  for (const bool automation : {false, true}) {
    SCOPED_TRACE(automation ? "with --automation" : "without it");
    FirstCopy first(automation ? std::vector<std::string>{"--automation"} : std::vector<std::string>{});
    ASSERT_TRUE(first.ready());
    const fs::path socket_path =
        fs::path(first.env().at("XDG_RUNTIME_DIR")) / (std::string(build::kIdentifier) + ".virtual-pads.sock");
    ASSERT_EQ(fs::exists(socket_path), automation);
    if (!automation) continue;
    // Mode 0600: only the owner may connect and drive the pads.
    EXPECT_EQ(fs::status(socket_path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The game-controller thread answers: it plays the socket's lines.
    const auto answer = exchange(socket_path, "{\"op\":\"detach\",\"id\":\"p1\"}\n");
    // No pad was attached, so detach has to fail. An error that names p1 shows that the line was
    // read and understood, which the mere existence of the socket file would not.
    EXPECT_EQ(answer, "{\"ok\":false,\"error\":\"no pad p1 is attached\"}\n");
  }
}

TEST(WatchdogTest, ShowsAHiddenWindowOnceWithOneWarning) {
  FirstCopy first({}, {{"TAVRIX_TEST_WATCHDOG_GATE", "1"}});
  ASSERT_TRUE(first.ready());
  EXPECT_TRUE(testing::visible_windows(first.program().pid()).empty());
  // With the gate variable set, the watchdog holds its check until this file appears. The test can
  // thus see the hidden window first, however slow the start was.
  std::ofstream(first.test_dir() / "watchdog.go") << "";
  ASSERT_TRUE(wait_until([&] { return first.log().find(kWarning) != std::string::npos; }, kBound)) << first.log();
  EXPECT_TRUE(wait_until([&] { return !testing::visible_windows(first.program().pid()).empty(); }, kBound));
  // Waiting for the thread to end makes the count below final: no second warning can follow. The
  // name has 15 characters, the longest that Linux allows for a thread.
  EXPECT_TRUE(wait_until([&] { return !testing::has_thread(first.program().pid(), "tavrix-watchdog"); }, kBound));
  EXPECT_EQ(count(first.log(), kWarning), 1u) << first.log();
}

TEST(WatchdogTest, StaysSilentWhenThePageShowsTheWindow) {
  FirstCopy first({}, {{"TAVRIX_TEST_SHOW", "1"}, {"TAVRIX_TEST_WATCHDOG_GATE", "1"}});
  ASSERT_TRUE(first.ready());
  // The window has to be visible before the gate opens, or the check might still find it hidden
  // and warn.
  EXPECT_TRUE(wait_until([&] { return !testing::visible_windows(first.program().pid()).empty(); }, kBound));
  std::ofstream(first.test_dir() / "watchdog.go") << "";
  // The watchdog thread ends right after its one check.
  ASSERT_TRUE(wait_until([&] { return !testing::has_thread(first.program().pid(), "tavrix-watchdog"); }, kBound));
  EXPECT_TRUE(first.program().running());
  EXPECT_EQ(first.log().find("still hidden"), std::string::npos) << first.log();
}

TEST(ProcessPluginTest, ExitEndsWithTheCodeAndFreesTheGuard) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  // %22 is an encoded quote, so the code arrives as the JSON string "seven" and not as a number.
  // The call is refused and the program keeps running, which the next step needs.
  EXPECT_EQ(first.act("exit?code=%22seven%22"),
            (json{{"ok", false}, {"error", "invalid args `code` for command `exit`: expected a 32-bit integer"}}));
  const auto run = first.second({"tavrix://test/exit?code=7"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(first.program().wait_exit(kBound), std::optional<int>(7));

  // Nothing holds the guard now: the next copy is a first copy.
  fs::remove(first.test_dir() / "ready.json");
  // Uses the same environment and so the same runtime folder. If the guard were still held, this
  // copy would pass on its start and end without writing a report.
  Background next(testing::setup_test_app(), {}, first.env(), first.root() / "next");
  ASSERT_TRUE(wait_until([&] { return fs::exists(first.test_dir() / "ready.json"); }, kBound)) << next.err();
  EXPECT_EQ(first.second({"tavrix://test/exit?code=3"}).exit_code, 0);
  EXPECT_EQ(next.wait_exit(kBound), std::optional<int>(3));
}

TEST(ProcessPluginTest, RestartStartsANewCopyThatTakesTheGuard) {
  FirstCopy first;
  ASSERT_TRUE(first.ready());
  // Removed before the restart, so that the second ready() can succeed only through the new page's
  // report.
  fs::remove(first.test_dir() / "ready.json");
  const auto run = first.second({"tavrix://test/restart"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The program replaced itself: same process, a fresh page.
  ASSERT_TRUE(first.ready());
  EXPECT_TRUE(first.program().running());

  // The records from before the restart stay in the same file, so the search begins after them.
  const auto before = first.records().size();
  const auto again = first.second({"tavrix://open"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(wait_until(
      [&] {
        const auto all = first.records();
        for (std::size_t i = before; i < all.size(); ++i) {
          if (is_deep_link(all[i]) && all[i]["payload"] == json::array({"tavrix://open"})) return true;
        }
        return false;
      },
      kBound))
      << "the restarted copy did not receive the later start";
}

TEST(PositionerTest, MovesTheWindowToScreenAndTrayPositions) {
  FirstCopy first({}, {{"TAVRIX_TEST_SHOW", "1"}});
  ASSERT_TRUE(first.ready());
  std::string window;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto found = testing::visible_windows(first.program().pid());
        if (!found.empty()) window = found.front();
        return !found.empty();
      },
      kBound));
  const auto screen = testing::display_size();
  ASSERT_TRUE(screen);
  const auto [sw, sh] = *screen;
  // The size the window is expected to have. Each geometry below includes it, so a move that also
  // resized the window would fail.
  const int w = 1366;
  const int h = 768;
  struct Case {
    std::string action;
    json outcome;
    std::optional<testing::Geometry> at;
  };
  const json ok = {{"ok", true}, {"value", nullptr}};
  // The order matters: TrayCenter fails until tray_event has told the tray's place, and tray_state
  // then replaces that place. Centre: 1000 + 24 / 2 = 1012, less half of 1366, gives x = 329.
  // TrayRight: 100 + 24 - 1366 = -1242, which constrained=1 brings back to 0. "3" is BottomRight
  // by number.
  const Case cases[] = {
      {"move?to=TopLeft", ok, testing::Geometry{0, 0, w, h}},
      {"move?to=3", ok, testing::Geometry{sw - w, sh - h, w, h}},
      {"move?to=Center", ok, testing::Geometry{(sw - w) / 2, (sh - h) / 2, w, h}},
      {"move?to=TrayCenter", {{"ok", false}, {"error", "the tray icon's place is not known yet"}}, std::nullopt},
      {"move?to=Nowhere",
       {{"ok", false},
        {"error", "invalid args `position` for command `move_window`: expected a position (0 to 14 or its name)"}},
       std::nullopt},
      {"tray_event?x=1000&y=0&w=24&h=24", ok, std::nullopt},
      {"move?to=TrayCenter", ok, testing::Geometry{1012 - w / 2, 0, w, h}},
      {"tray_state?x=100&y=0&w=24&h=24", ok, std::nullopt},
      {"move?to=TrayBottomLeft", ok, testing::Geometry{100, sh - h, w, h}},
      {"move?to=TrayRight&constrained=1", ok, testing::Geometry{0, 0, w, h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(first.act(c.action), c.outcome);
    if (c.at) {
      std::optional<testing::Geometry> seen;
      // The window moves some time after the page has its outcome, so the geometry is polled. seen
      // keeps the last reading for the failure message.
      EXPECT_TRUE(wait_until([&] { return (seen = testing::window_geometry(window)) == c.at; }, kBound))
          << (seen ? std::to_string(seen->x) + "," + std::to_string(seen->y) : "no geometry");
    }
  }
}

TEST(DeepLinkParseTest, NormalisesUrlsOfTheSchemeAndRefusesTheRest) {
  struct Case {
    const char* text;
    // The normalised link, or nullopt where the text must be refused.
    std::optional<std::string> url;
  };
  // The scheme is put in lower case but the host is not. In x/../y/./z the ".." removes x and the
  // "." drops out, which leaves y/z; %2e counts as a dot there. Port 0080 becomes 80, an empty
  // port disappears, and 99999 is refused as above 65535. A blank is encoded in path, query and
  // fragment but refused in the host.
  const Case cases[] = {
      {"tavrix://open", "tavrix://open"},
      {"TAVRIX://open", "tavrix://open"},
      {"TaVrIx://Open", "tavrix://Open"},
      {"  tavrix://open \n", "tavrix://open"},
      {"tavrix://table/ABC?action=install", "tavrix://table/ABC?action=install"},
      {"tavrix://device/registered?token=a b", "tavrix://device/registered?token=a%20b"},
      {"tavrix://table/a b", "tavrix://table/a%20b"},
      {"tavrix://table/x/../y/./z", "tavrix://table/y/z"},
      {"tavrix://table/%2e%2E/y", "tavrix://table/y"},
      {"tavrix://table/a/%2e%2E/b/.", "tavrix://table/b/"},
      {"tavrix://season/é", "tavrix://season/%C3%A9"},
      {"tavrix://a%2Fb", "tavrix://a%2Fb"},
      {"tavrix://open#frag ment", "tavrix://open#frag%20ment"},
      {"tavrix://open:", "tavrix://open"},
      {"tavrix://open:0080/x", "tavrix://open:80/x"},
      {"tavrix://", "tavrix://"},
      {"tavrix:open", "tavrix:open"},
      {"tavrix://op en", std::nullopt},
      {"tavrix://open:99999", std::nullopt},
      {"tavrix://open:x", std::nullopt},
      {"tavrix://:80", std::nullopt},
      {"tavrix://[::1]/", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"tavrixx://open", std::nullopt},
      {"/home/player/table.vpx", std::nullopt},
      {"C:\\Tables\\x.vpx", std::nullopt},
      {"", std::nullopt},
      {"1tavrix://open", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shell::parse_deep_link(c.text, {"tavrix"}), c.url);
  }
  // The accepted schemes come from the list alone: with an empty one even a well-formed link is
  // refused.
  EXPECT_EQ(shell::parse_deep_link("tavrix://open", {}), std::nullopt);
}

TEST(PositionerPlaceTest, PlacesWithinTheWorkAreaAndBesideTheTray) {
  using shell::positioner::Point;
  using shell::positioner::Position;
  // Starts away from 0,0, so that a calculation that forgets the area's origin gives a wrong
  // answer. The right edge is at 1100 and the bottom edge at 820.
  const shell::ScreenRect area{100, 20, 1000, 800};
  const shell::ScreenRect tray{900, 0, 20, 20};
  struct Case {
    Position position;
    Point expected;
  };
  // For a 200 by 200 window, Center is 100 + (1000 - 200) / 2 = 500 and 20 + (800 - 200) / 2 =
  // 320. The tray gives just the x: TrayLeft takes its left edge 900, TrayRight 900 + 20 - 200 =
  // 720, TrayCenter 900 + 10 - 100 = 810. The y is the area's top, or 620 for the bottom ones.
  const Case cases[] = {
      {Position::TopLeft, {100, 20}},           {Position::TopRight, {900, 20}},
      {Position::BottomLeft, {100, 620}},       {Position::BottomRight, {900, 620}},
      {Position::TopCenter, {500, 20}},         {Position::BottomCenter, {500, 620}},
      {Position::LeftCenter, {100, 320}},       {Position::RightCenter, {900, 320}},
      {Position::Center, {500, 320}},           {Position::TrayLeft, {900, 20}},
      {Position::TrayBottomLeft, {900, 620}},   {Position::TrayRight, {720, 20}},
      {Position::TrayBottomRight, {720, 620}},  {Position::TrayCenter, {810, 20}},
      {Position::TrayBottomCenter, {810, 620}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    const auto placed = shell::positioner::place_window(c.position, area, 200, 200, tray);
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(*placed, c.expected);
    // The page may send a position as a number, so each enumerator's value has to lead back to
    // itself.
    EXPECT_EQ(shell::positioner::parse_position(static_cast<int>(c.position)), c.position);
  }
  // 1000 + 200 would pass the right edge at 1100, so x falls to 900, and y rises from -5 to the
  // top edge 20.
  EXPECT_EQ(shell::positioner::constrain({1000, -5}, area, 200, 200), (Point{900, 20}));
  // A window wider than the area cannot fit. It keeps to the left edge at 100 instead of going to
  // 1100 - 2000 = -900.
  EXPECT_EQ(shell::positioner::constrain({0, 0}, area, 2000, 200), (Point{100, 20}));
  // 15 and -1 lie just outside the valid numbers 0 to 14.
  EXPECT_FALSE(shell::positioner::parse_position(15).has_value());
  EXPECT_FALSE(shell::positioner::parse_position(-1).has_value());
  EXPECT_EQ(shell::positioner::parse_position("TrayBottomCenter"), Position::TrayBottomCenter);
}

}  // namespace
}  // namespace tavrix
