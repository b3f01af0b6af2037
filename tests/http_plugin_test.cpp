// HTTP download and upload for the page, against real loopback servers and real files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_context.hpp"
#include "fakes/loopback_http/plugin_host.hpp"
#include "fakes/loopback_http/server.hpp"
#include "fakes/loopback_http/socks_proxy.hpp"
#include "shell/curl_library.hpp"
#include "shell/http_client.hpp"
#include "shell/http_plugin.hpp"
#include "support/private_network.hpp"
#include "support/process.hpp"

// POSIX leaves it to the program to declare environ. TlsServer passes it to posix_spawnp so that
// openssl runs with this process's environment.
extern char** environ;

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ojson = nlohmann::ordered_json;
using testing::HttpConnection;
using testing::HttpRequestSeen;
using testing::LoopbackHttpServer;
using testing::TempDir;

// Gives size lowercase letters that depend on their position: index 0 is 'a', index 1 is 'h',
// index 251 is 'q'. The step of 7 alone would repeat every 26 bytes; i / 251 shifts the sequence
// after each 251 bytes, so a block that is lost, doubled or moved is likely to show up when bodies
// are compared.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

TEST(HttpLibrary, AMissingLibcurlIsAnErrorAndThePresentOneResolves) {
  // A library that cannot be opened has to come back as an error naming the file, not as a crash
  // or an exception, so the caller can tell the user what is absent.
  const auto missing = shell::curl::open_library("libcurl-not-installed.so.4");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("libcurl-not-installed.so.4"), std::string::npos) << missing.error();

  const auto present = shell::curl::open_library(std::string(shell::curl::kCurlLibrary));
  ASSERT_TRUE(present) << present.error();
  const auto loaded = shell::curl::library();
  ASSERT_TRUE(loaded) << loaded.error();
  // Equal function addresses show that the shared instance and the one opened here by name resolve
  // to the same loaded libcurl.
  EXPECT_EQ((*loaded)->curl_easy_strerror, present->curl_easy_strerror);
}

class HttpPluginTest : public ::testing::Test {
 protected:
  // Gives the app four folders under the test's own temporary directory, in the order temporary,
  // data, local and logs. The folders created here are the ones transfers may use;
  // TransfersStayInsideTheFoldersThePageDownloadsInto writes one file into each.
  HttpPluginTest() : app_(context(), shell::FolderVars{dir_ / "tmp", dir_ / "data", dir_ / "local", dir_ / "logs"}) {
    for (const auto* folder : {"tmp", "data/tmp", "local/media", "local/nvram", "local/colordmd"}) {
      fs::create_directories(dir_ / folder);
    }
  }

  // Window main's grants and scopes, with the user agent's name and version fixed.
  static shell::AppContext context() {
    // Starts from the real context, so the permissions under test are those the program builds for
    // itself; only the product name and version are overwritten.
    shell::AppContext context = build_app_context();
    context.config.product_name = "Tavrix";
    context.config.version = "3.0.2";
    return context;
  }

  fs::path temp() const { return dir_ / "tmp"; }

  // Begins a plugin call and returns its record at once, so a test can look at progress messages
  // while the transfer still runs. Use call where only the final answer matters.
  std::shared_ptr<testing::PluginCallRecord> start(const std::string& op, json args) {
    return testing::start_plugin_call(app_, *plugin_, op, std::move(args));
  }
  // Runs start and blocks until the answer arrives or the record's wait gives up. A timeout is
  // reported as a test failure and turned into an answer that is not ok, so callers can read ok
  // and value without checking an optional.
  testing::PluginCallRecord::Answer call(const std::string& op, json args) {
    auto record = start(op, std::move(args));
    auto answer = record->wait();
    EXPECT_TRUE(answer.has_value()) << op << " gave no answer in time";
    return answer.value_or(testing::PluginCallRecord::Answer{false, "no answer"});
  }

  // Must stay declared before app_: members are initialised in declaration order, and the
  // constructor builds app_'s folders from dir_. Destruction runs the other way, so the folder
  // outlives both the plugin and the app.
  TempDir dir_;
  testing::FakeShellApp app_;
  std::unique_ptr<shell::Plugin> plugin_ = shell::make_http_plugin();
};

TEST_F(HttpPluginTest, DownloadReportsProgressWhileItRunsThenRenamesThePartFile) {
  const std::string body = pattern(300000);
  std::shared_ptr<testing::PluginCallRecord> record;
  // Both flags are written in the server's handler and read by the test body, hence atomic. They
  // are recorded there and checked later, once the answer has arrived.
  std::atomic<bool> saw_progress_mid_transfer{false};
  std::atomic<bool> part_existed_mid_transfer{false};
  const fs::path target = temp() / "package.tvpak";
  LoopbackHttpServer server([&](const HttpRequestSeen&, HttpConnection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n");
    // Sends 100000 of the 300000 announced bytes and then holds the rest back, so the transfer is
    // certainly unfinished when the two flags are taken.
    connection.send(std::string_view(body).substr(0, 100000));
    // The rest waits until the page has heard of the first part.
    saw_progress_mid_transfer = record->wait_messages(1);
    // Until the last byte is in, the data may exist only under the .part name. A target visible at
    // this point would let a reader pick up a truncated package.
    part_existed_mid_transfer = fs::exists(fs::path(target.string() + ".part")) && !fs::exists(target);
    connection.send(std::string_view(body).substr(100000));
  });
  record = start("download", {{"url", server.url("/files/package.tvpak")},
                              {"path", target.string()},
                              {"headers", nullptr},
                              {"onProgress", "__CHANNEL__:7"}});
  const auto answer = record->wait();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value.dump();
  EXPECT_EQ(answer->value, nullptr);
  EXPECT_TRUE(saw_progress_mid_transfer);
  EXPECT_TRUE(part_existed_mid_transfer);
  EXPECT_EQ(testing::read_file(target), body);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));

  const auto messages = record->messages();
  // One message must have come while the handler was holding back the rest, and another must
  // report the full size, so fewer than two means that one of them was lost.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_GE(messages.front()["progress"].get<std::uint64_t>(), 1u);
  EXPECT_LT(messages.front()["progress"].get<std::uint64_t>(), body.size());
  std::uint64_t previous = 0;
  for (const auto& message : messages) {
    EXPECT_EQ(message["progressTotal"], body.size()) << message.dump();
    // Because previous starts at 0 and the comparison is strict, this rules out a message of zero
    // bytes as well as repeated or falling counts.
    EXPECT_GT(message["progress"].get<std::uint64_t>(), previous) << message.dump();
    previous = message["progress"].get<std::uint64_t>();
  }
  EXPECT_EQ(messages.back(), (ojson{{"progress", body.size()}, {"progressTotal", body.size()}}));
  EXPECT_FALSE(record->message_after_answer());
  EXPECT_FALSE(record->out_of_order());
}

TEST_F(HttpPluginTest, DownloadWithoutALengthEndsWithTheFinalCountAsTotal) {
  const std::string body = pattern(5000);
  LoopbackHttpServer server([&](const HttpRequestSeen&, HttpConnection& connection) {
    // No Content-Length: the body ends when the connection closes.
    connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
  });
  const fs::path target = temp() / "media.png";
  auto record =
      start("download", {{"url", server.url("/m")}, {"path", target.string()}, {"onProgress", "__CHANNEL__:1"}});
  const auto answer = record->wait();
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value.dump() : "no answer");
  EXPECT_EQ(testing::read_file(target), body);
  const auto messages = record->messages();
  ASSERT_FALSE(messages.empty());
  // While the length is unknown the total is reported as 0. Only the last message fills it in with
  // the bytes received, here 5000 of 5000, so the page can still show a finished transfer.
  EXPECT_EQ(messages.front()["progressTotal"], 0);
  EXPECT_EQ(messages.back(), (ojson{{"progress", body.size()}, {"progressTotal", body.size()}}));
}

TEST_F(HttpPluginTest, FailedDownloadLeavesNoPartFileAndKeepsTheOldFile) {
  struct Case {
    const char* name;
    std::function<void(HttpConnection&)> answer;
    std::string expected_prefix;
  };
  // The cases fail at different stages: the first two on the status, the third after a good status
  // because 40000 of 100000 promised bytes arrive, the last because the reply is not HTTP at all.
  // For the last two only the prefix is fixed, since the rest of the text is not pinned here.
  const Case cases[] = {
      {"not found", [](HttpConnection& c) { c.send(testing::http_answer(404, "missing")); },
       "download failed: the server answered with HTTP status 404"},
      {"server error after a body", [](HttpConnection& c) { c.send(testing::http_answer(500, pattern(70000))); },
       "download failed: the server answered with HTTP status 500"},
      {"connection lost half-way",
       [](HttpConnection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(40000)); },
       "download failed: "},
      {"garbage instead of HTTP", [](HttpConnection& c) { c.send("SSH-2.0-OpenSSH_9.2\r\n"); }, "download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const HttpRequestSeen&, HttpConnection& connection) { c.answer(connection); });
    const fs::path target = temp() / "framework.tvpak";
    // Each case starts with a finished file from an earlier install. A failed download must leave
    // these bytes alone, which is why the new data may not be written to the target directly.
    testing::write_bytes(target, "the installed version");
    // A part file left by an interrupted earlier run goes too.
    testing::write_bytes(target.string() + ".part", "stale");
    auto record =
        start("download", {{"url", server.url("/f")}, {"path", target.string()}, {"onProgress", "__CHANNEL__:3"}});
    const auto answer = record->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->value.get<std::string>().starts_with(c.expected_prefix)) << answer->value.dump();
    // A prefix match alone would also accept a message that gives no reason; being longer than the
    // prefix means that some explanation follows it.
    EXPECT_GT(answer->value.get<std::string>().size(), std::string_view("download failed: ").size());
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_EQ(testing::read_file(target), "the installed version");
  }
}

TEST_F(HttpPluginTest, ADownloadStopsAtItsBoundWhateverTheServerSends) {
  // 1 << 20 is 1048576, the number the error text must quote, while the server offers 64 times as
  // much. The wide gap leaves room for bytes that sit in socket buffers when the client stops.
  constexpr std::size_t kBound = 1 << 20;
  constexpr std::size_t kOffered = 64u << 20;
  struct Case {
    const char* name;
    std::string head;
  };
  const Case cases[] = {
      {"a close-delimited answer that keeps sending", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"an answer announcing more than the bound",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kOffered) + "\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = temp() / "table.vpxpack";
    // Declared outside the inner block because the handler adds to it by reference and it is read
    // after the server has been destroyed.
    std::atomic<std::size_t> sent{0};
    {
      LoopbackHttpServer server([&](const HttpRequestSeen&, HttpConnection& connection) {
        if (!connection.send(c.head)) return;
        // Sent over and over until the client hangs up or the whole offer is out. 1024 of these 64
        // KiB blocks make up kOffered, and sent grows only after a send that succeeded.
        const std::string block = pattern(64 * 1024);
        while (sent < kOffered && connection.send(block)) sent += block.size();
      });
      const auto answer =
          call("download", {{"url", server.url("/t")}, {"path", target.string()}, {"maxBytes", kBound}});
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, "download failed: the answer is larger than 1048576 bytes");
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    // The count may well exceed kBound, since a send succeeds as soon as the system has buffered
    // the data. What matters is that the client hung up before the server could push out
    // everything.
    EXPECT_LT(sent.load(), kOffered) << "the transfer went on past its bound";
  }
}

TEST_F(HttpPluginTest, ADownloadsBoundMustBeAPositiveWholeNumber) {
  LoopbackHttpServer server([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "x")); });
  const fs::path target = temp() / "a.nv";
  // Covers zero, a negative number, a fraction and a number written as text. All four must give
  // the same error, and none may be treated as if no bound had been given.
  for (const json& bound : {json(0), json(-5), json(1.5), json("10")}) {
    SCOPED_TRACE(bound.dump());
    const auto answer = call("download", {{"url", server.url("/")}, {"path", target.string()}, {"maxBytes", bound}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value,
              "invalid args `maxBytes` for command `download`: expected a positive whole number of bytes");
  }
  EXPECT_TRUE(server.requests().empty());
  // The limit is inclusive: a body of one byte passes with maxBytes 1. This also shows that the
  // refusals above came from the bound and not from the address or path.
  const auto exact = call("download", {{"url", server.url("/")}, {"path", target.string()}, {"maxBytes", 1}});
  EXPECT_TRUE(exact.ok) << exact.value.dump();
  EXPECT_EQ(testing::read_file(target), "x");
}

TEST_F(HttpPluginTest, DownloadToAMissingFolderOrUnreachableServerFailsCleanly) {
  int closed_port = 0;
  {
    // Created only to learn a port number. The server is destroyed at the end of the block, so the
    // later connection finds nobody listening on that port.
    LoopbackHttpServer gone([](const HttpRequestSeen&, HttpConnection&) {});
    closed_port = gone.port();
  }
  LoopbackHttpServer server([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "x")); });
  struct Case {
    const char* name;
    std::string url;
    fs::path path;
    std::string expected_start;
  };
  // In the first case the error names the .part file, because that is the file the download opens
  // first. The text after the last colon is left unchecked in both cases.
  const Case cases[] = {
      {"missing folder", server.url("/x"), dir_ / "local" / "colordmd" / "no" / "such" / "file.bin",
       "download failed: cannot create " + (dir_ / "local" / "colordmd" / "no" / "such" / "file.bin.part").string() +
           ": "},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(closed_port) + "/x", temp() / "file.bin",
       "download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call("download", {{"url", c.url}, {"path", c.path.string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.expected_start)) << answer.value.dump();
    EXPECT_FALSE(fs::exists(c.path));
    EXPECT_FALSE(fs::exists(c.path.string() + ".part"));
  }
}

// A test build takes plain http from this machine only; a release build takes https from
// public addresses only, whatever a name resolves to.
TEST_F(HttpPluginTest, DownloadsComeOnlyFromAllowedAddresses) {
  LoopbackHttpServer server(
      [](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "picture")); });
  const auto port = std::to_string(server.port());
  struct Case {
    const char* name;
    bool release;
    std::string url;
    std::string error;  // empty: downloaded
  };
  const Case cases[] = {
      {"test build, this machine", false, server.url("/x"), ""},
      {"test build, plain http elsewhere", false, "http://192.0.2.1/x.png",
       "download failed: plain http is allowed only on this machine, not for 192.0.2.1: use https"},
      {"release, plain http to this machine", true, server.url("/x"),
       "download failed: plain http is not allowed for 127.0.0.1: use https"},
      {"release, https to this machine", true, "https://127.0.0.1:" + port + "/x.png",
       "download failed: 127.0.0.1 is on this machine or a private network; downloads come from public addresses only"},
      {"release, https to a name of this machine", true, "https://localhost:" + port + "/x.png", "download failed: "},
      {"release, https to a private network", true, "https://[::ffff:10.0.0.1]:" + port + "/x.png",
       "download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same app serves every case, so the mode has to be set again on each round; otherwise a
    // test-build case would inherit the release rule from the case before it.
    app_.mutable_context().config.public_downloads_only = c.release;
    const auto target = dir_ / "local" / "media" / "art.png";
    // The first case leaves a downloaded file behind. Without this removal the check that a
    // refused download wrote nothing would fail on that leftover.
    fs::remove(target);
    const auto answer = call("download", {{"url", c.url}, {"path", target.string()}});
    EXPECT_EQ(answer.ok, c.error.empty()) << answer.value.dump();
    if (c.error.empty()) {
      EXPECT_EQ(testing::read_file(target), "picture");
    } else {
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error)) << answer.value.dump();
      // This extra check is chosen by the word "https" in the case name, so renaming a case can
      // switch it on or off. It matters most for the cases that pin only the "download failed: "
      // prefix, where it proves that the address rule caused the refusal.
      if (c.release && std::string_view(c.name).find("https") != std::string_view::npos) {
        EXPECT_NE(answer.value.get<std::string>().find("private network"), std::string::npos) << answer.value.dump();
      }
      EXPECT_FALSE(fs::exists(target));
    }
  }
  // Only the first case may reach the server. The refused cases that use the same port must not
  // show up as requests.
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(HttpPluginTest, CredentialsStayWithTheFirstOriginAcrossRedirects) {
  // Has to be declared before api, whose handler reads its port and address by reference; it is
  // then also destroyed after api.
  LoopbackHttpServer other([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "cdn")); });
  LoopbackHttpServer api([&](const HttpRequestSeen& request, HttpConnection& c) {
    if (request.target == "/same") {
      c.send(testing::http_answer(302, "", {{"Location", "/final"}}));
    } else if (request.target == "/away") {
      c.send(testing::http_answer(307, "", {{"Location", other.url("/blob")}}));
    } else if (request.target == "/away-and-back") {
      c.send(testing::http_answer(301, "", {{"Location", "http://localhost:" + std::to_string(other.port()) + "/x"}}));
    } else {
      c.send(testing::http_answer(200, "api"));
    }
  });
  // Three headers that carry credentials and one that does not. Accept is the control: it has to
  // survive every redirect, so a client that simply dropped all headers would fail too.
  const json headers = {{"Authorization", "Bearer secret"},
                        {"Cookie", "session=1"},
                        {"X-Api-Key", "k"},
                        {"Accept", "application/octet-stream"}};
  struct Case {
    const char* name;
    std::string path;
    const LoopbackHttpServer* final_server;
    std::string body;
    bool credentials_on_final;
    // Counts the requests the final server sees for this case alone. For "/same" that is 2,
    // because api answers both the redirect and "/final"; in the other cases the final server sees
    // just the last hop.
    std::size_t requests_on_final;
  };
  const Case cases[] = {
      {"same origin keeps every header", "/same", &api, "api", true, 2},
      {"another port drops credentials", "/away", &other, "cdn", false, 1},
      {"another host name drops credentials", "/away-and-back", &other, "cdn", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The servers are shared by the cases, so the count is compared with what was there before.
    // The third case starts with one request already recorded on other and must end with two.
    const std::size_t seen_before = c.final_server->requests().size();
    const fs::path target = temp() / "out.bin";
    const auto answer = call("download", {{"url", api.url(c.path)}, {"path", target.string()}, {"headers", headers}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(testing::read_file(target), c.body);
    const auto seen = c.final_server->requests();
    ASSERT_EQ(seen.size(), seen_before + c.requests_on_final);
    // The last request is the one made after the redirect, so it shows which headers were carried
    // over to the final origin.
    const auto& last = seen.back();
    EXPECT_EQ(last.has("authorization"), c.credentials_on_final);
    EXPECT_EQ(last.has("cookie"), c.credentials_on_final);
    EXPECT_EQ(last.has("x-api-key"), c.credentials_on_final);
    EXPECT_EQ(last.headers.at("accept"), "application/octet-stream");
  }
  // The first hop always gets them.
  EXPECT_EQ(api.requests().front().headers.at("authorization"), "Bearer secret");
}

TEST_F(HttpPluginTest, EndlessRedirectsAreCutOff) {
  LoopbackHttpServer server([](const HttpRequestSeen& request, HttpConnection& c) {
    // Each answer points to a new address, "/l", "/lx", "/lxx" and so on, so remembering the
    // visited addresses would not end the chain; only a count of the redirects can.
    c.send(testing::http_answer(302, "", {{"Location", request.target + "x"}}));
  });
  const fs::path target = temp() / "loop.bin";
  const auto answer = call("download", {{"url", server.url("/l")}, {"path", target.string()}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "download failed: more than 10 redirects");
  // The first request plus ten followed redirects make eleven. The eleventh redirect answer is the
  // one that is refused, without another request.
  EXPECT_EQ(server.requests().size(), 11u);
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(HttpPluginTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  LoopbackHttpServer server([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "x")); });
  const std::string target = (temp() / "a.bin").string();
  struct Case {
    const char* name;
    std::string op;
    json args;
    std::string expected;
  };
  // Two kinds of refusal appear here. Arguments of the wrong shape give "invalid args" with the
  // name of the argument, while a well-formed call whose header, scheme or address is unacceptable
  // gives "download failed:". The header case matters because a line break in a value could
  // otherwise add a header of its own to the request.
  const Case cases[] = {
      {"no url", "download", {{"path", target}}, "invalid args `url` for command `download`: expected a string"},
      {"relative path",
       "download",
       {{"url", server.url("/")}, {"path", "a.bin"}},
       "invalid args `path` for command `download`: expected an absolute path"},
      {"no path",
       "upload",
       {{"url", server.url("/")}},
       "invalid args `path` for command `upload`: expected an absolute path"},
      {"not a channel",
       "download",
       {{"url", server.url("/")}, {"path", target}, {"onProgress", 5}},
       "invalid args `onProgress` for command `download`: expected a channel"},
      {"header values must be texts",
       "download",
       {{"url", server.url("/")}, {"path", target}, {"headers", {{"A", 1}}}},
       "invalid args `headers` for command `download`: expected an object of strings or a list of [name, value] "
       "strings"},
      {"header injection",
       "download",
       {{"url", server.url("/")}, {"path", target}, {"headers", {{"X-A", "1\r\nAuthorization: x"}}}},
       "download failed: invalid value for header \"X-A\""},
      {"file scheme",
       "download",
       {{"url", "file:///etc/passwd"}, {"path", target}},
       "download failed: only http and https addresses are supported, not \"file\""},
      {"not an address",
       "download",
       {{"url", "::"}, {"path", target}},
       "download failed: \"::\" is not a valid address"},
      {"unknown method",
       "upload",
       {{"url", server.url("/")}, {"path", target}, {"method", "DELETE"}},
       "invalid args `method` for command `upload`: expected \"POST\" or \"PUT\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call(c.op, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.expected);
  }
  // Checked once after all cases: whichever argument was wrong, no request was sent, and neither
  // the target nor its .part file was created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(HttpPluginTest, TransfersStayInsideTheFoldersThePageDownloadsInto) {
  LoopbackHttpServer server(
      [](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "new")); });
  const fs::path home = dir_ / "home";
  testing::write_bytes(home / ".bashrc", "old");
  testing::write_bytes(dir_ / "data" / "update.staged", "old");
  // The two links sit inside allowed folders but lead out of them, one through a directory and one
  // through the file itself. A check that only compares the beginning of the path would let both
  // through.
  fs::create_directory_symlink(home, temp() / "homelink");
  fs::create_symlink(home / ".bashrc", dir_ / "local" / "media" / "rc.png");
  // The NUL is added as a string of length one because a plain literal would end at it. Code that
  // hands this path to a C function would see only ".../media/a.png", an allowed name, so the test
  // later checks that no such file appeared.
  const std::string with_nul = (dir_ / "local" / "media" / "a.png").string() + std::string(1, '\0') + ".txt";
  struct Case {
    const char* name;
    std::string op;
    std::string path;
    std::string expected;
  };
  // The error repeats the path just as the caller gave it, with ".." and link names unresolved, so
  // the expected text is built from the same unresolved path.
  auto forbidden = [](const fs::path& path) { return "forbidden path: " + path.string(); };
  const Case cases[] = {
      {"a file of the user", "download", (home / ".bashrc").string(), forbidden(home / ".bashrc")},
      {"the app data folder itself", "download", (dir_ / "data" / "update.staged").string(),
       forbidden(dir_ / "data" / "update.staged")},
      {"dot-dot out of the temporary folder", "download", (temp() / ".." / "home" / ".bashrc").string(),
       forbidden(temp() / ".." / "home" / ".bashrc")},
      {"a folder link out of the temporary folder", "download", (temp() / "homelink" / ".bashrc").string(),
       forbidden(temp() / "homelink" / ".bashrc")},
      {"a file link out of media", "download", (dir_ / "local" / "media" / "rc.png").string(),
       forbidden(dir_ / "local" / "media" / "rc.png")},
      {"a NUL in the path", "download", with_nul, "Invalid argument (os error 22)"},
      {"upload of a file of the user", "upload", (home / ".bashrc").string(), forbidden(home / ".bashrc")},
      {"upload through a link", "upload", (dir_ / "local" / "media" / "rc.png").string(),
       forbidden(dir_ / "local" / "media" / "rc.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call(c.op, {{"url", server.url("/x")}, {"path", c.path}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.expected);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(testing::read_file(home / ".bashrc"), "old");
  EXPECT_EQ(testing::read_file(dir_ / "data" / "update.staged"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "local" / "media" / "a.png"));

  // One file in each permitted folder. These calls show that the refusals above are due to the
  // location and not to the server or the arguments.
  const std::pair<const char*, fs::path> allowed[] = {
      {"the temporary folder", temp() / "pkg.vpxpack"},          {"the app's tmp", dir_ / "data" / "tmp" / "rom.nv"},
      {"media", dir_ / "local" / "media" / "cover.png"},         {"nvram", dir_ / "local" / "nvram" / "rom.nv"},
      {"colordmd", dir_ / "local" / "colordmd" / "pin2dmd.pac"},
  };
  for (const auto& [name, path] : allowed) {
    SCOPED_TRACE(name);
    const auto answer = call("download", {{"url", server.url("/x")}, {"path", path.string()}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(testing::read_file(path), "new");
  }
}

TEST_F(HttpPluginTest, UploadSendsTheFileWithProgressAndAnswersTheServersText) {
  const std::string content = pattern(200000);
  const fs::path source = temp() / "score.bin";
  testing::write_bytes(source, content);
  LoopbackHttpServer server([](const HttpRequestSeen& request, HttpConnection& c) {
    // The cast discards send's result and makes this a void return, which lets the lambda leave
    // early without changing its return type.
    if (request.target == "/broken") return (void)c.send(testing::http_answer(500, "no"));
    // Reports the number of bytes received and ends with a byte that is not valid UTF-8, so one
    // answer shows both that the whole body arrived and that the text is repaired before it goes
    // into JSON.
    c.send(testing::http_answer(201, "stored " + std::to_string(request.body.size()) + " bytes \xff"));
  });
  struct Case {
    const char* name;
    json method;
    std::string expected_method;
  };
  // A null method stands for one that was not given and has to mean POST; the plugin may not
  // reject it as a wrong type.
  const Case cases[] = {{"POST by default", nullptr, "POST"}, {"PUT when asked", "PUT", "PUT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is named by filePath here and by path in the "/broken" call further down, so upload
    // has to accept both keys. The headers are given as a list of pairs, the other form allowed
    // besides an object.
    auto record = start("upload", {{"url", server.url("/upload")},
                                   {"filePath", source.string()},
                                   {"method", c.method},
                                   {"headers", json::array({json::array({"X-Token", "t"})})},
                                   {"onProgress", "__CHANNEL__:4"}});
    const auto answer = record->wait();
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value.dump() : "no answer");
    // Bytes that are not UTF-8 reach the page as U+FFFD.
    EXPECT_EQ(answer->value, "stored 200000 bytes \xEF\xBF\xBD");
    // The server is shared by both rounds, so the newest request is the one that belongs to this
    // case.
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.expected_method);
    EXPECT_EQ(seen.body, content);
    EXPECT_EQ(seen.headers.at("x-token"), "t");
    const auto messages = record->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), (ojson{{"progress", content.size()}, {"progressTotal", content.size()}}));
  }
  const auto broken = call("upload", {{"url", server.url("/broken")}, {"path", source.string()}});
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.value, "upload failed: the server answered with HTTP status 500");
}

// Uploads go where downloads may: in a release build public https only, in a test build https
// or plain http to this machine; nothing is sent anywhere else.
TEST_F(HttpPluginTest, UploadsFollowTheSameAddressRuleAsDownloads) {
  const fs::path source = temp() / "clip.mp4";
  testing::write_bytes(source, "media");
  LoopbackHttpServer server([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "ok")); });
  const auto port = std::to_string(server.port());
  // Uploads share this sentence with downloads, so the text speaks of downloads even after the
  // "upload failed: " prefix.
  const std::string not_public = " is on this machine or a private network; downloads come from public addresses only";
  struct Case {
    const char* name;
    bool release;
    std::string url;
    std::string error;
  };
  // Every case here must be refused. The mapped address shows that an IPv4 address wrapped in IPv6
  // notation is judged by the private address inside it, and that the error names it without the
  // brackets of the URL.
  const Case cases[] = {
      {"release, plain http to this machine", true, server.url("/up"),
       "upload failed: plain http is not allowed for 127.0.0.1: use https"},
      {"release, plain http to a private network", true, "http://10.9.9.9/up",
       "upload failed: plain http is not allowed for 10.9.9.9: use https"},
      {"release, https to this machine", true, "https://127.0.0.1:" + port + "/up",
       "upload failed: 127.0.0.1" + not_public},
      {"release, https to a private network", true, "https://10.9.9.9/up", "upload failed: 10.9.9.9" + not_public},
      {"release, https to a mapped private address", true, "https://[::ffff:192.168.1.2]/up",
       "upload failed: ::ffff:192.168.1.2" + not_public},
      {"test build, plain http elsewhere", false, "http://192.0.2.1/up",
       "upload failed: plain http is allowed only on this machine, not for 192.0.2.1: use https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mutable_context().config.public_downloads_only = c.release;
    const auto answer = call("upload", {{"url", c.url}, {"path", source.string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  EXPECT_TRUE(server.requests().empty());
  // With the release rule off, the same address that the first case refused is accepted. That ties
  // the refusal to the mode and shows that the server was reachable all along.
  app_.mutable_context().config.public_downloads_only = false;
  const auto local = call("upload", {{"url", server.url("/up")}, {"path", source.string()}});
  EXPECT_TRUE(local.ok) << local.value.dump();
  EXPECT_EQ(server.requests().size(), 1U);
}

// A proxy from the environment is the user's own and may sit on this machine; through it, the
// host asked for is what must be public, and the tunnel is asked for the very address checked.
TEST(HttpClientTest, ThroughAProxyTheHostAskedForIsCheckedAndPinned) {
  // Refuses every tunnel with 403, so no traffic goes beyond this machine, while the proxy still
  // records what it was asked for.
  LoopbackHttpServer proxy(
      [](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(403, "not today")); });
  const testing::EnvVar https_proxy("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  // libcurl also looks at these other variables. A value set on the machine running the test could
  // choose another proxy or exempt a host from the proxy, so they must not take part.
  const testing::EnvVar upper("HTTPS_PROXY", std::nullopt);
  const testing::EnvVar all("all_proxy", std::nullopt);
  const testing::EnvVar all_upper("ALL_PROXY", std::nullopt);
  const testing::EnvVar no_proxy("no_proxy", std::nullopt);
  const testing::EnvVar no_proxy_upper("NO_PROXY", std::nullopt);
  const auto perform = [](const std::string& url) {
    shell::http::Request request;
    request.url = url;
    request.plain_http = shell::http::PlainHttp::Never;
    request.public_addresses_only = true;
    request.connect_timeout = std::chrono::seconds(10);
    return shell::http::perform(
        request, [](std::string_view) -> Status { return {}; }, nullptr);
  };

  const auto tunnelled = perform("https://93.184.215.14/file.zip");
  ASSERT_FALSE(tunnelled.has_value());
  // The request fails because the proxy says 403. The address rule must not be the reason,
  // although the proxy itself is on this machine: it is the host asked for that has to be public.
  EXPECT_EQ(tunnelled.error().find("private network"), std::string::npos) << tunnelled.error();
  ASSERT_EQ(proxy.requests().size(), 1U);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "93.184.215.14:443");

  struct Case {
    std::string url;
    std::vector<std::string> refused;  // any of these addresses
  };
  // In the first case the address asked for is the proxy's own. It is fine as a proxy from the
  // environment, yet refused as a destination.
  const Case cases[] = {
      {"https://127.0.0.1:" + std::to_string(proxy.port()) + "/", {"127.0.0.1"}},
      {"https://localhost/", {"127.0.0.1", "::1"}},
      {"https://10.9.9.9/", {"10.9.9.9"}},
      {"https://[fd00::1]/", {"fd00::1"}},
      {"https://169.254.169.254/latest/meta-data/", {"169.254.169.254"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto refused = perform(c.url);
    ASSERT_FALSE(refused.has_value());
    bool named = false;
    for (const auto& address : c.refused) {
      named = named || refused.error() == address +
                                              " is on this machine or a private network; downloads come from "
                                              "public addresses only";
    }
    EXPECT_TRUE(named) << refused.error();
  }
  // Still only the tunnel from the first request: the refused hosts were turned down before the
  // proxy heard of them.
  EXPECT_EQ(proxy.requests().size(), 1U);
}

// In a network of its own whose hosts file gives an international name's two forms two
// addresses: the written form a public one, the ASCII form libcurl uses this machine's. Each
// proxy the environment may name is tried; what reached the proxies comes back as JSON.
json proxied_international_names() {
  // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
  // and the "c" of "cher" is one.
  const std::string hosts =
      "93.184.215.14 b\xC3\xBC"
      "cher.test\n"
      "127.0.0.1 xn--bcher-kva.test\n"
      "93.184.215.14 plain.test\n";
  json seen;
  // Runs before any server starts, so that the listeners and the requests all live in the new
  // network. A reason for not getting there is returned under "skipped", which the parent turns
  // into a skipped test.
  if (auto entered = testing::enter_private_network(hosts); !entered.empty()) return json{{"skipped", entered}};
  // libcurl reads an international name in the locale's encoding, UTF-8 as the program runs.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return json{{"skipped", "no UTF-8 locale"}};
  LoopbackHttpServer http_proxy(
      [](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(403, "not today")); });
  testing::SocksRecorder socks;
  // https_proxy is not in this list because the loop below overwrites it for each proxy. Changing
  // the environment and the locale is harmless to other tests, since the caller runs this function
  // in a forked child.
  for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
  const std::vector<std::pair<std::string, std::string>> proxies = {
      {"http", "http://127.0.0.1:" + std::to_string(http_proxy.port())},
      {"socks5", "socks5://127.0.0.1:" + std::to_string(socks.port())},
      {"socks5h", "socks5h://127.0.0.1:" + std::to_string(socks.port())},
  };
  for (const auto& [kind, proxy] : proxies) {
    ::setenv("https_proxy", proxy.c_str(), 1);
    for (const std::string host : {"b\xC3\xBC"
                                   "cher.test",
                                   "plain.test"}) {
      shell::http::Request request;
      request.url = "https://" + host + "/file.zip";
      request.plain_http = shell::http::PlainHttp::Never;
      request.public_addresses_only = true;
      request.connect_timeout = std::chrono::seconds(10);
      const auto answer = shell::http::perform(
          request, [](std::string_view) -> Status { return {}; }, nullptr);
      // Keeps the error text for each pair of proxy and host, so that the parent can tell a
      // refusal by the address rule from a failure at the proxy.
      seen[kind][host] = answer ? "answered" : answer.error();
    }
  }
  json targets = json::array();
  for (const auto& request : http_proxy.requests()) targets.push_back(request.target);
  seen["http targets"] = targets;
  seen["socks targets"] = socks.handed();
  return seen;
}

TEST(HttpClientTest, AnInternationalNameIsCheckedAndPinnedAsLibcurlWritesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network and hosts file need root";
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  // The private network, the locale and the environment changes belong to a whole process, so they
  // are made in a child and vanish with it. The pipe is the only way its findings come back.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The child reports through the JSON text and its exit code and makes no gtest assertions. It
    // leaves with _exit, so it neither returns into the test runner nor runs the parent's exit
    // handlers a second time.
    const std::string text = proxied_international_names().dump();
    const bool written = ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // Reads until end of file, which comes only because the parent closed its own copy of the write
  // end first. Reading has to come before waitpid: a child blocked on a full pipe would never
  // exit.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const json seen = json::parse(text);
  // An environment that forbids private networks makes this a skip; a child that crashed or could
  // not write its result has already failed the check above.
  if (seen.contains("skipped")) GTEST_SKIP() << "no private network here: " << seen["skipped"].get<std::string>();

  const std::string not_public =
      "127.0.0.1 is on this machine or a private network; downloads come from public addresses only";
  for (const char* kind : {"http", "socks5", "socks5h"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(seen[kind]["b\xC3\xBC"
                         "cher.test"],
              not_public);
    EXPECT_NE(seen[kind]["plain.test"], not_public);
  }
  // Only the checked address of the plain name reached a proxy, each time as an address.
  EXPECT_EQ(seen["http targets"], json::array({"93.184.215.14:443"}));
  // One entry comes from socks5 and one from socks5h. The latter normally leaves the name for the
  // proxy to resolve, so finding an address here shows that the checked address was pinned.
  EXPECT_EQ(seen["socks targets"], json::array({"93.184.215.14:443", "93.184.215.14:443"}));
}

TEST(HttpClientTest, LoopbackHostsAreRecognised) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true},  {"127.8.9.10", true},      {"localhost", true},    {"LocalHost", true},    {"[::1]", true},
      {"128.0.0.1", false}, {"127.0.0.1.evil", false}, {"127.0.0.256", false}, {"example.com", false}, {"[::2]", false},
      {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(shell::http::is_loopback_host(c.host), c.loopback);
  }
}

TEST(HttpClientTest, PublicAddressesAreToldFromThisMachineAndPrivateNetworks) {
  struct Case {
    const char* address;
    bool public_address;
  };
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"172.32.0.1", true},
      {"100.128.0.1", true},
      {"2606:4700::1111", true},
      {"::ffff:93.184.216.34", true},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"0.0.0.0", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"198.18.0.1", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"64:ff9b::7f00:1", false},
      {"localhost", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(shell::http::is_public_address(c.address), c.public_address);
  }
}

TEST(HttpClientTest, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Valid sequences pass unchanged. A cut-off sequence such as \xc3 gives one replacement
  // character; an encoded surrogate (\xed\xa0\x80) gives three and an overlong form (\xc0\xaf)
  // two, one for each byte. The "a\xff" literal is split because "b" would be read as part of the
  // escape.
  const Case cases[] = {{"plain", "plain"},
                        {"caf\xc3\xa9", "caf\xc3\xa9"},
                        {"a\xff"
                         "b",
                         "a\xEF\xBF\xBD"
                         "b"},
                        {"\xc3", "\xEF\xBF\xBD"},
                        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                        {"\xf0\x9f\x8e\xb1", "\xf0\x9f\x8e\xb1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shell::http::to_valid_utf8(c.in), c.out);
  }
}

// openssl s_server on a free loopback port, ended with the test.
class TlsServer {
 public:
  // Starts openssl and reads its output until it announces the port. It throws if the pipe or the
  // process cannot be made, but if no port is announced in time it returns normally with port()
  // still 0, so callers must check that.
  TlsServer(const fs::path& cert, const fs::path& key) {
    int out[2];
    // Close-on-exec keeps the original descriptors out of openssl. The copies that dup2 puts on 1
    // and 2 do not carry the flag, so its output and errors both arrive in this pipe.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Puts openssl in a process group of its own, numbered by its pid, so the destructor can kill
    // the whole group without touching the test.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Port 0 lets the system choose a free port, so servers running side by side cannot collide.
    // With -www openssl answers requests with a status page, which gives the successful case a
    // body.
    std::vector<std::string> args = {"openssl",    "s_server", "-cert",       cert.string(), "-key",
                                     key.string(), "-accept",  "127.0.0.1:0", "-www"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not be changed or destroyed before the
    // spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // posix_spawnp returns an error number directly. The destructor does not run for an object
    // whose constructor throws, so the read end has to be closed here.
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start openssl");
    }
    out_ = out[0];
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd poll_fd{out_, POLLIN, 0};
      // Waits at most 200 ms at a time, so a silent openssl cannot keep the loop from noticing the
      // deadline.
      if (::poll(&poll_fd, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      // The parent has closed its write end, so end of file means that openssl has exited and no
      // port will come.
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      if (const auto at = text.find("ACCEPT 127.0.0.1:");
          at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port_ = std::stoi(text.substr(at + 17));
      }
    }
  }
  // Kills the process group and then waits for the child, so no zombie is left. The read end is
  // closed last, since openssl could otherwise write into a pipe without a reader.
  ~TlsServer() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

TEST(HttpClientTest, TlsPeersAndHostNamesAreAlwaysVerified) {
  TempDir dir;
  // Makes a self-signed certificate, so the same .pem file serves as the server's certificate and
  // as the authority to trust. A failed assertion in here leaves only the lambda; the port checks
  // below stop the test if a server could not start without its files.
  auto make_cert = [&](const std::string& name, const std::string& san) {
    testing::RunOptions options;
    options.args = {"req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    (dir / (name + ".key")).string(),
                    "-out",
                    (dir / (name + ".pem")).string(),
                    "-days",
                    "2",
                    "-subj",
                    "/CN=" + name,
                    "-addext",
                    "subjectAltName=" + san};
    const auto run = testing::run_program("/usr/bin/openssl", options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
  };
  make_cert("right", "IP:127.0.0.1");
  make_cert("wrong", "DNS:elsewhere.example");
  TlsServer right(dir / "right.pem", dir / "right.key");
  TlsServer wrong(dir / "wrong.pem", dir / "wrong.key");
  ASSERT_NE(right.port(), 0);
  ASSERT_NE(wrong.port(), 0);

  struct Case {
    const char* name;
    int port;
    fs::path ca_file;
    bool ok;
    std::string error_part;
  };
  // The first case succeeds, and each of the others breaks one condition: the second names no
  // authority, the third trusts the certificate but reaches it under an address that it does not
  // list. The two checks are separate, so passing one may not excuse the other.
  const Case cases[] = {
      {"trusted certificate for this address", right.port(), dir / "right.pem", true, ""},
      {"certificate nobody vouches for", right.port(), "", false, "certificate"},
      {"trusted certificate for another name", wrong.port(), dir / "wrong.pem", false, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::http::Request request;
    request.url = "https://127.0.0.1:" + std::to_string(c.port) + "/";
    request.ca_file = c.ca_file;
    std::string body;
    const auto response = shell::http::perform(
        request,
        [&](std::string_view chunk) -> Status {
          body.append(chunk);
          return {};
        },
        nullptr);
    ASSERT_EQ(response.has_value(), c.ok) << (response ? std::to_string(response->status) : response.error());
    if (c.ok) {
      EXPECT_EQ(response->status, 200);
      EXPECT_FALSE(body.empty());
    } else {
      EXPECT_NE(response.error().find(c.error_part), std::string::npos) << response.error();
      // Verification must finish before any content is handed on, so a refused peer may not
      // deliver even a part of a body.
      EXPECT_TRUE(body.empty());
    }
  }
}

TEST(HttpClientTest, PublicOnlyRequestsNeverConnectToThisMachine) {
  LoopbackHttpServer server([](const HttpRequestSeen&, HttpConnection& c) { c.send(testing::http_answer(200, "x")); });
  // An address and a name that resolves to it: the rule has to look at where a connection would
  // go, not only at the text of the URL.
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    shell::http::Request request;
    request.url = "http://" + host + ":" + std::to_string(server.port()) + "/";
    request.public_addresses_only = true;
    std::string body;
    const auto refused = shell::http::perform(
        request,
        [&](std::string_view chunk) -> Status {
          body.append(chunk);
          return {};
        },
        nullptr);
    ASSERT_FALSE(refused.has_value());
    // Checks for the address rule's own words, because a refusal for using plain http would also
    // fail the request and would hide a missing address check.
    EXPECT_NE(refused.error().find("is on this machine or a private network"), std::string::npos) << refused.error();
    EXPECT_TRUE(body.empty());
  }
  EXPECT_EQ(server.requests().size(), 0U);
}

TEST(HttpClientTest, EveryHopPassesTheSchemeRules) {
  using shell::http::Origin;
  using shell::http::PlainHttp;
  const Origin secure{"https", "cdn.example", 443};
  const Origin plain_remote{"http", "cdn.example", 80};
  const Origin plain_local{"http", "127.0.0.1", 8080};
  struct Case {
    const char* name;
    // Empty for the first request of a transfer; otherwise the origin that sent the redirect.
    std::optional<Origin> previous;
    Origin next;
    PlainHttp policy;
    std::string error;  // empty: allowed
  };
  // Stepping down from https is refused even where plain http is allowed, and even towards this
  // machine, where plain http alone would be fine. Stepping up from http to https is accepted.
  const Case cases[] = {
      {"https anywhere", std::nullopt, secure, PlainHttp::LoopbackOnly, ""},
      {"plain http when allowed", std::nullopt, plain_remote, PlainHttp::Allowed, ""},
      {"plain http to this machine", std::nullopt, plain_local, PlainHttp::LoopbackOnly, ""},
      {"plain http elsewhere", std::nullopt, plain_remote, PlainHttp::LoopbackOnly,
       "plain http is allowed only on this machine, not for cdn.example: use https"},
      {"http up to https", plain_remote, secure, PlainHttp::Allowed, ""},
      {"https down to http", secure, plain_remote, PlainHttp::Allowed,
       "https may not lead to plain http (cdn.example)"},
      {"https down to local http", secure, plain_local, PlainHttp::LoopbackOnly,
       "https may not lead to plain http (127.0.0.1)"},
      {"https when plain http is never allowed", std::nullopt, secure, PlainHttp::Never, ""},
      {"plain http to this machine when never allowed", std::nullopt, plain_local, PlainHttp::Never,
       "plain http is not allowed for 127.0.0.1: use https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto allowed = shell::http::check_hop(c.previous, c.next, c.policy);
    EXPECT_EQ(allowed.has_value(), c.error.empty());
    if (!allowed) {
      EXPECT_EQ(allowed.error(), c.error);
    }
  }
  // Refused before any connection is tried.
  shell::http::Request request;
  request.url = "http://192.0.2.1/update.bin";
  request.plain_http = PlainHttp::LoopbackOnly;
  const auto refused = shell::http::perform(request, nullptr, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "plain http is allowed only on this machine, not for 192.0.2.1: use https");
}

}  // namespace
}  // namespace tavrix
