// The opener: which URLs and paths it hands on, and what the desktop's opener program receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_context.hpp"
#include "shell/opener_plugin.hpp"
#include "support/plugin_host.hpp"
#include "support/process.hpp"
#include "support/recording_app.hpp"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

const std::vector<std::string> kWebAndMail = {"mailto:*", "tel:*", "http://*", "https://*"};

TEST(CheckUrl, LetsOnlyTheAllowedSchemesThrough) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/", true},
      {"http://example.org/path?q=1#top", true},
      {"HTTPS://Example.org/", true},
      {"mailto:contact@example.org?subject=Hello%20there", true},
      {"tel:+33123456789", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https:example.org", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"tavrix://play/x", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"https://example.org/\nrm -rf /", false},
      {std::string("https://example.org/\0x", 21), false},
      {"-https://example.org/", false},
      {" https://example.org/", false},
      {"mailto", false},
      {"", false},
      {"https://" + std::string(shell::kMaxUrlLength, 'a'), false},
      {"https://example.org/a b", false},
      {"https://example.org/a\u00a0b", false},
      {"https://example.org/a\u0085b", false},
      {"https://example.org/a\u2028b", false},
      {"https://example.org/\u202egnp.exe", false},
      {"https://example.org/\u2066x\u2069", false},
      {"https://example.org/a\u200bb", false},
      {"https://example.org/\xff", false},
      {"https://user:password@example.org/", false},
      {"https://example.org@other.test/", false},
      {"https://example.org/?from=a@b.org", true},
      {"https://example.org/caf\u00e9", true},
      {"mailto:contact@example.org?subject=Hi%0D%0ABcc:x@evil.test", false},
      {"mailto:contact@example.org?body=a%0Ab", false},
      {"mailto:contact@example.org?subject=Hi%20there&body=a%2Cb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto checked = shell::check_url(c.url, kWebAndMail);
    EXPECT_EQ(checked.has_value(), c.allowed);
    if (!checked) {
      EXPECT_EQ(checked.error(), "not allowed to open the URL " + c.url);
    }
  }
  EXPECT_FALSE(shell::check_url("https://example.org/", {}));
}

// Opened only where every reader agrees on the host and sees every character: a browser reads
// "\\" as "/" and numbers in any form as an IPv4 address, RFC 3986 does neither.
TEST(CheckUrl, RefusesWhatABrowserAndRfc3986ReadApartOrWhatShowsAsNothing) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://\\user:pass@127.0.0.2:27614/x", false},
      {"http://\\127.0.0.1:47700@127.0.0.2:27614/x", false},
      {"https://example.com\\@evil.example/", false},
      {"https://example.org/a\\b", false},
      {"http://0x7f.1/", false},
      {"http://2130706433/", false},
      {"http://127.1/", false},
      {"http://0177.0.0.1/", false},
      {"http://1.2.3.4./", false},
      {"http://%65vil.example/", false},
      {"http://127.0.0.1:8080/x", true},
      {"http://[::1]:8080/x", true},
      {"https://v2.example.org/", true},
      {"https://example.org/x%2Fy", true},
      {"https://example.org/a\u3164b", false},
      {"https://example.org/a\u2800b", false},
      {"https://example.org/a\u034fb", false},
      {"https://example.org/a\u0600b", false},
      {"https://example.org/a\ufe0fb", false},
      {"https://example.org/a\U000e0041b", false},
      {"https://ex\u00adample.org/", false},
      {"mailto:contact@example.org?subject=a%C2%85b", false},
      {"mailto:contact@example.org?subject=a%E2%80%A8b", false},
      {"mailto:contact@example.org?subject=a%E3%85%A4b", false},
      {"mailto:contact@example.org?body=a%C2%A0b", false},
      {"mailto:contact@example.org?body=a%FFb", false},
      {"mailto:contact@example.org?subject=Caf%C3%A9%20ouvert", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::check_url(c.url, kWebAndMail).has_value(), c.allowed);
  }
}

TEST(MailUrl, KeepsOnlyTheAddressAndTheToCcBccSubjectAndBodyFields) {
  struct Case {
    std::string url;
    std::string kept;
  };
  const Case cases[] = {
      {"mailto:team@example.org", "mailto:team@example.org"},
      {"mailto:team@example.org?subject=Hi%20there&body=Line", "mailto:team@example.org?subject=Hi%20there&body=Line"},
      {"mailto:a@x.org?attach=/root/.ssh/id_rsa", "mailto:a@x.org"},
      {"mailto:a@x.org?subject=s&attach=/root/.ssh/id_rsa&body=b", "mailto:a@x.org?subject=s&body=b"},
      {"mailto:a@x.org?ATTACHMENT=/etc/shadow&CC=b@x.org", "mailto:a@x.org?CC=b@x.org"},
      {"mailto:a@x.org?%61ttach=/etc/shadow&to=c@x.org&bcc=d@x.org", "mailto:a@x.org?to=c@x.org&bcc=d@x.org"},
      {"mailto:?to=a@x.org&in-reply-to=x&body", "mailto:?to=a@x.org&body"},
      {"MAILTO:a@x.org?subject=x#frag", "mailto:a@x.org?subject=x"},
      {"mailto:a@x.org?", "mailto:a@x.org"},
      {"https://example.org/?attach=x", "https://example.org/?attach=x"},
      {"tel:+33123?attach=x", "tel:+33123?attach=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::without_unknown_mail_fields(c.url), c.kept);
  }
}

class OpenerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = testing::host_with_plugin(build_app_context(), dir_.path(), shell::make_opener_plugin());
    ASSERT_TRUE(host_);
    vars_ = host_->folders();
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    install_opener("exit 0");
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // A recording xdg-open, first in PATH; tail runs after it wrote its arguments.
  void install_opener(const std::string& tail) {
    const auto bin = dir_ / "bin";
    fs::create_directories(bin);
    // One write per line: openers run side by side and append to the same file.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nline=$(printf '%s|' \"$#\" \"$@\")\nprintf '%s\\n' \"$line\" >> '"
                                    << record().string() << "'\n"
                                    << tail << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }

  fs::path record() const { return dir_ / "opened.txt"; }
  std::string opened() const { return fs::exists(record()) ? testing::read_file(record()) : ""; }
  // The opener's lines once there are as many as expected, in any order: each call answers once
  // its opener started, so openers run side by side.
  void expect_opened(std::vector<std::string> expected) const {
    const auto lines = [&] {
      std::vector<std::string> out;
      std::istringstream text(opened());
      for (std::string line; std::getline(text, line);) out.push_back(line);
      std::sort(out.begin(), out.end());
      return out;
    };
    testing::wait_until([&] { return lines().size() >= expected.size(); }, std::chrono::seconds(10));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines(), expected);
  }

  testing::Answer call(const std::string& op, json args) { return host_->call("opener", op, std::move(args)); }

  TempDir dir_;
  shell::FolderVars vars_;
  std::string saved_path_;
  std::unique_ptr<testing::PluginHost> host_;
};

TEST_F(OpenerPluginTest, HandsAnAllowedUrlToTheDesktopOpenerAsOneArgument) {
  const std::string url = "https://example.org/a;b?c=$(touch${IFS}x)&d=`id`";
  const auto answer = call("open_url", {{"url", url}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  expect_opened({"1|" + url + "|"});
  ASSERT_TRUE(call("open_url", {{"url", "mailto:contact@tavrix.app?subject=Hi&attach=/root/.ssh/id_rsa"}}).ok);
  expect_opened({"1|" + url + "|", "1|mailto:contact@tavrix.app?subject=Hi|"});
}

// Addresses from outside (news, tables, messages) open only on the web; the one mail address
// the window may open is the maker's own contact.
TEST_F(OpenerPluginTest, OpensNoOutsideMailPhoneOrOtherSchemeAddress) {
  for (const std::string url : {"mailto:team@example.org", "MAILTO:team@example.org?subject=x", "tel:+33123456789",
                                "mailto:contact@tavrix.app.example.org", "mailto:contact@tavrix.app@example.org",
                                "sms:+33123456789", "ftp://example.org/", "data:text/html,x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call("open_url", {{"url", url}}).error(), "not allowed to open the URL " + url);
  }
  EXPECT_EQ(opened(), "");
}

// The contact link writes to the contact address only: its fields add no other recipient,
// however they are spelt; its subject and body stay.
TEST_F(OpenerPluginTest, TheContactAddressOpensAMessageToItAlone) {
  const std::string contact = "mailto:contact@tavrix.app";
  for (const std::string& url :
       {contact + "?to=evil@example.org", contact + "?subject=Hi&cc=evil@example.org",
        contact + "?bcc=evil@example.org&body=x", contact + "?TO=evil@example.org", contact + "?%62cc=evil@example.org",
        contact + "?to=contact@tavrix.app,evil@example.org", contact + "?to=contact@tavrix.app;evil@example.org",
        contact + "?to=contact@tavrix.app%2Cevil@example.org", contact + "?cc=evil%40example.org",
        contact + "?to=contact@tavrix.app%3Fcc=evil@example.org", contact + "?subject=x&&Cc=%20evil@example.org"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call("open_url", {{"url", url}}).error(), "not allowed to open the URL " + url);
  }
  EXPECT_EQ(opened(), "");
  for (const std::string& url :
       {contact + "?subject=Hello%20there&body=Line", contact + "?to=contact@tavrix.app", contact + "?cc=&subject=x"}) {
    SCOPED_TRACE(url);
    const auto answer = call("open_url", {{"url", url}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
  }
  expect_opened({"1|" + contact + "?subject=Hello%20there&body=Line|", "1|" + contact + "?to=contact@tavrix.app|",
                 "1|" + contact + "?cc=&subject=x|"});
}

TEST_F(OpenerPluginTest, RefusesOtherUrlsAndPathsOutsideTheLogFolderWithoutStartingAnything) {
  fs::create_directories(vars_.app_log);
  struct Case {
    std::string op;
    json args;
    std::string error;
  };
  const auto data = vars_.app_data.string();
  const auto escape = (vars_.app_log / ".." / "..").string();
  const Case cases[] = {
      {"open_url", {{"url", "file:///etc/passwd"}}, "not allowed to open the URL file:///etc/passwd"},
      {"open_url", {{"url", "javascript:alert(1)"}}, "not allowed to open the URL javascript:alert(1)"},
      {"open_url", {{"url", 5}}, "invalid args `url` for command `open_url`: expected a string"},
      {"open_url",
       {{"url", "https://example.org"}, {"with", "firefox"}},
       "invalid args `with` for command `open_url`: choosing the program is not supported"},
      {"open_path", {{"path", data}}, "forbidden path: " + data},
      {"open_path", {{"path", escape}}, "forbidden path: " + escape},
      {"open_path", {{"path", "logs"}}, "invalid args `path` for command `open_path`: expected an absolute path"},
      {"reveal_item_in_dir",
       {{"path", (vars_.app_log / "none").string()}},
       "cannot reveal " + (vars_.app_log / "none").string() + ": " +
           std::make_error_code(std::errc::no_such_file_or_directory).message()},
      // Outside the app's folders the answer is the same whether the item exists or not.
      {"reveal_item_in_dir", {{"path", (dir_ / "none").string()}}, "forbidden path: " + (dir_ / "none").string()},
      {"reveal_item_in_dir", {{"path", "/etc/passwd"}}, "forbidden path: /etc/passwd"},
      {"reveal_item_in_dir", {{"paths", {(vars_.app_log).string(), "/etc/passwd"}}}, "forbidden path: /etc/passwd"},
      {"reveal_item_in_dir",
       {{"path", (vars_.app_data / ".." / "x").string()}},
       "forbidden path: " + (vars_.app_data.parent_path() / "x").string()},
      {"reveal_item_in_dir",
       {{"path", (vars_.app_log / "a").string() + std::string(1, '\0')}},
       "Invalid argument (os error 22)"},
      {"open_path", {{"path", (vars_.app_log).string() + std::string(1, '\0')}}, "Invalid argument (os error 22)"},
      {"reveal_item_in_dir",
       {{"paths", json::array()}},
       "invalid args `paths` for command `reveal_item_in_dir`: expected a non-empty list of absolute paths"},
      {"open", {{"path", data}}, "opener.open not allowed on window main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args.dump());
    EXPECT_EQ(call(c.op, c.args).error(), c.error);
  }
  EXPECT_EQ(opened(), "");
}

TEST_F(OpenerPluginTest, OpensTheLogFolderAndRevealsAnItemThroughItsFolder) {
  fs::create_directories(vars_.app_log);
  std::ofstream(vars_.app_log / "tavrix.log") << "x";
  ASSERT_TRUE(call("open_path", {{"path", vars_.app_log.string()}}).ok);
  ASSERT_TRUE(call("open_path", {{"path", (vars_.app_log / "tavrix.log").string()}}).ok);
  // Without a session bus the item's folder is opened instead.
  ASSERT_TRUE(call("reveal_item_in_dir", {{"path", (vars_.app_log / ".." / "x" / ".." / "").string()}}).ok);
  ASSERT_TRUE(call("reveal_item_in_dir", {{"path", (vars_.app_data).string()}}).ok);
  expect_opened({"1|" + vars_.app_log.string() + "|", "1|" + (vars_.app_log / "tavrix.log").string() + "|",
                 "1|" + vars_.app_cache.parent_path().string() + "|",
                 "1|" + vars_.app_data.parent_path().string() + "|"});
  EXPECT_EQ(call("open_path", {{"path", (vars_.app_log / "none.log").string()}}).error(),
            "cannot open " + (vars_.app_log / "none.log").string() + ": " +
                std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(OpenerPluginTest, ReportsAMissingOpenerAsTheAnswer) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(call("open_url", {{"url", "https://example.org/"}}).error(),
            "cannot open https://example.org/: cannot start xdg-open: No such file or directory (os error 2)");
}

TEST_F(OpenerPluginTest, AnswersOnceTheOpenerStartedAndReportsItsLaterFailureToThePage) {
  auto events = std::make_shared<testing::RecordingApp>();
  host_->set_handle(events);
  fs::create_directories(vars_.app_log);
  // An opener that fails only once the page was answered: the answer must not wait for it.
  const fs::path gate = dir_ / "gate";
  install_opener("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\nexit 4");
  const std::string url = "mailto:contact@tavrix.app?subject=Hi&attach=/x";
  ASSERT_TRUE(call("open_url", {{"url", url}}).ok);
  ASSERT_TRUE(call("open_path", {{"path", vars_.app_log.string()}}).ok);
  EXPECT_TRUE(events->events().empty());
  std::ofstream(gate) << "";
  ASSERT_TRUE(events->wait_for_events(2, std::chrono::seconds(10)));
  auto seen = events->events();
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.payload < b.payload; });
  const auto payload = [](std::string kind, std::string target, std::string error) {
    return nlohmann::ordered_json{{"kind", kind}, {"target", target}, {"error", error}}.dump();
  };
  EXPECT_EQ(
      seen,
      (std::vector<testing::EmittedEvent>{
          {"*", "opener-failed",
           payload("address", url, "cannot open mailto:contact@tavrix.app?subject=Hi: xdg-open exited with code 4")},
          {"*", "opener-failed",
           payload("folder", vars_.app_log.string(),
                   "cannot open " + vars_.app_log.string() + ": xdg-open exited with code 4")},
      }));
}

TEST_F(OpenerPluginTest, AnOpenerThatSucceedsSendsNothing) {
  auto events = std::make_shared<testing::RecordingApp>();
  host_->set_handle(events);
  // Only the third fails: its event is the only one.
  install_opener("case \"$1\" in *third) exit 4;; esac\nexit 0");
  ASSERT_TRUE(call("open_url", {{"url", "https://example.org/first"}}).ok);
  ASSERT_TRUE(call("open_url", {{"url", "https://example.org/second"}}).ok);
  ASSERT_TRUE(call("open_url", {{"url", "https://example.org/third"}}).ok);
  ASSERT_TRUE(events->wait_for_events(1, std::chrono::seconds(10)));
  const auto seen = events->events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].payload.find("\"target\":\"https://example.org/third\""), std::string::npos) << seen[0].payload;
  expect_opened({"1|https://example.org/first|", "1|https://example.org/second|", "1|https://example.org/third|"});
}

}  // namespace
}  // namespace tavrix
