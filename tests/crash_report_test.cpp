/*
 * Follows a crash report from DSN parsing through capture to delivery or safe keeping on disk. A
 * Client takes breadcrumbs and panics, and flush waits for its work, after which a test reads the
 * envelope back from an in-memory transport, the outbox folder or a file written by a separate
 * sink program, and splits it with parse_envelope. Child runs helper programs on pipes with
 * deadlines, and Sink builds on it to act as the receiving server. The fixture gives each test its
 * own temporary folder and keeps proxy settings out of the way. The helper programs have to be
 * built before the tests run.
 */
#include "shell/crash_report.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to posix_spawn lets children inherit
// the environment, including the proxy settings made in SetUp.
extern char** environ;

namespace tavrix::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const std::string kKey = "0123456789abcdef0123456789abcdef";
const fs::path kFakes = fs::path(TAVRIX_BINARY_DIR) / "tests" / "fakes" / "crash_sink";

// A file that cannot be opened gives an empty text, not an error; callers notice it when the
// envelope fails to parse.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder that does not exist counts as empty, so "nothing kept" holds whether or not an outbox
// was ever created. The result is sorted because directory iteration has no fixed order.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// An envelope is three lines: header, item header, event. The raw event text is kept beside the
// parsed form because the item header states its length in bytes, which parsing and dumping again
// might change.
struct Envelope {
  json header;
  json item;
  json event;
  std::string event_text;
};

Envelope parse_envelope(const std::string& bytes) {
  Envelope envelope;
  // For "H\nI\nE\n" first is 1 and second is 3, so the header is "H", the item is the one
  // character from position 2, and the event text is "E\n" before its line break is removed.
  std::size_t first = bytes.find('\n');
  std::size_t second = bytes.find('\n', first + 1);
  EXPECT_NE(second, std::string::npos);
  envelope.header = json::parse(bytes.substr(0, first));
  envelope.item = json::parse(bytes.substr(first + 1, second - first - 1));
  envelope.event_text = bytes.substr(second + 1);
  EXPECT_TRUE(envelope.event_text.ends_with("\n"));
  // The final line break ends the line and is not counted in the item's length, so it must go
  // before the size is compared.
  if (envelope.event_text.ends_with("\n")) envelope.event_text.pop_back();
  envelope.event = json::parse(envelope.event_text);
  return envelope;
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to choose a free one;
  // getsockname then tells which. As the socket is closed without ever listening, a connection to
  // that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A child process with its standard streams on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child, which sees only the copies made by dup2,
    // since those lose the flag. Otherwise the child would hold the write end of its own standard
    // input and never see it end. On failure pid_ stays -1, so started() is false.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    // posix_spawn wants non-const pointers but does not write to the strings. They point into
    // argv, which outlives the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be the path of the program. It returns an
    // error number and not -1, hence the check against 0.
    int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends have just been closed here. If this process still held the write end of
    // out, reading from it would never reach the end, and wait_exit would always run into its
    // deadline.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (spawned != 0) pid_ = -1;
  }

  // The object owns descriptors and a process id; a copy would close and kill them a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ~Child() {
    if (stdin_ >= 0) ::close(stdin_);
    // Once the child has been reaped, its id may belong to another process, so the kill is allowed
    // only while no status is stored. The wait that follows keeps a killed child from staying
    // behind as a zombie.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
    if (stderr_ >= 0) ::close(stderr_);
  }

  bool started() const { return pid_ > 0; }

  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The next line of standard output, or nothing at the deadline or end of output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so a child that dribbles out partial lines cannot stretch the
    // wait.
    auto deadline = Clock::now() + timeout;
    for (;;) {
      // The buffer is searched before any reading, because one read can bring several lines. With
      // "a\nb" buffered, "a" is returned and "b" stays until the rest of its line arrives.
      std::size_t end = out_.find('\n');
      if (end != std::string::npos) {
        std::string line = out_.substr(0, end);
        out_.erase(0, end + 1);
        return line;
      }
      if (stdout_ < 0) return std::nullopt;
      if (!pump({stdout_}, deadline)) return std::nullopt;
    }
  }

  // Reads both outputs to their end, then reaps the child; nothing if it outlives the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Both pipes are drained together: a child that fills one nobody reads would block in its
    // write and never exit.
    while (stdout_ >= 0 || stderr_ >= 0) {
      std::vector<int> open;
      if (stdout_ >= 0) open.push_back(stdout_);
      if (stderr_ >= 0) open.push_back(stderr_);
      if (!pump(open, deadline)) return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    // Storing the status tells the destructor that there is nothing left to kill or reap.
    status_ = status;
    // A death by signal is mapped as shells do it, so SIGKILL (9) gives 137 and cannot be confused
    // with a normal exit code such as 101.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& err_text() const { return err_; }

 private:
  // Waits for output on the given pipes and reads it; false at the deadline.
  bool pump(const std::vector<int>& fds, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left));
    // Zero means the time ran out. An interrupted poll returns true instead, so the caller loops
    // and tries again with the same deadline.
    if (ready <= 0) return ready < 0 && errno == EINTR;
    for (const pollfd& entry : polled) {
      // Any event counts, not just POLLIN: when the writer closes its end, poll may report only a
      // hang-up, and the read below must still run to find the end of output.
      if (entry.revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(entry.fd, buffer, sizeof buffer);
      std::string& text = entry.fd == stdout_ ? out_ : err_;
      // A read of 0 or an error closes the pipe and sets its member to -1, which is what ends the
      // loops in read_line and wait_exit.
      if (got > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(entry.fd);
        (entry.fd == stdout_ ? stdout_ : stderr_) = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

struct TlsFiles {
  fs::path cert;
  fs::path key;
};

// A self-signed certificate for 127.0.0.1 that also serves as its own CA.
TlsFiles make_certificate(const fs::path& folder) {
  TlsFiles files{folder / "sink-cert.pem", folder / "sink-key.pem"};
  // The certificate names the address as a subjectAltName, since that is where clients look when
  // they verify an IP address. The key has no passphrase, so the sink can load it unattended.
  Child openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", files.key.string(), "-out", files.cert.string(), "-days", "2", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  EXPECT_TRUE(openssl.started());
  EXPECT_EQ(openssl.wait_exit(30s), 0) << openssl.err_text();
  return files;
}

// The sink program: one JSON line per request on its standard output.
class Sink {
 public:
  explicit Sink(const fs::path& folder, std::optional<TlsFiles> tls = std::nullopt)
      : folder_(folder), child_(arguments(folder, tls)) {
    // The folder already exists at this point. The child starts in the initialiser list, before
    // this body runs, so arguments() has to create it first.
    fs::create_directories(folder);
    // The first output line announces the port the sink listens on. If none comes within 10 s,
    // port_ stays 0, which the tests check before they go on.
    std::optional<std::string> line = child_.read_line(10s);
    if (line) port_ = json::parse(*line).value("listening", 0);
  }

  int port() const { return port_; }

  std::optional<json> next(std::chrono::milliseconds timeout = 10s) {
    std::optional<std::string> line = child_.read_line(timeout);
    if (!line) return std::nullopt;
    return json::parse(*line);
  }

  // Ends the sink and returns the lines it still wrote: every request it served is reported by then.
  std::vector<json> finish() {
    // The end of its standard input is the sink's signal to stop. Its remaining lines are
    // collected until the output ends, and a non-zero exit fails the test.
    child_.close_stdin();
    std::vector<json> rest;
    while (std::optional<json> line = next()) rest.push_back(*line);
    EXPECT_EQ(child_.wait_exit(10s), 0);
    return rest;
  }

 private:
  static std::vector<std::string> arguments(const fs::path& folder, const std::optional<TlsFiles>& tls) {
    fs::create_directories(folder);
    std::vector<std::string> argv = {(kFakes / "tavrix_crash_sink").string(), "--dir", folder.string()};
    if (tls) {
      argv.insert(argv.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
    }
    return argv;
  }

  fs::path folder_;
  Child child_;
  int port_ = 0;
};

std::string dsn_for(std::string_view scheme, int port) {
  return std::string(scheme) + "://" + kKey + "@127.0.0.1:" + std::to_string(port) + "/4";
}

// Keeps every envelope it is given.
class RecordingTransport final : public Transport {
 public:
  // The client takes ownership of the transport, so what the test wants to see lives in a separate
  // object that both sides hold. The mutex covers a send that runs while the test reads.
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> envelopes;
  };
  explicit RecordingTransport(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Status send(std::string_view envelope) override {
    std::lock_guard lock(shared_->mutex);
    shared_->envelopes.emplace_back(envelope);
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// Hangs in send until released or 10 s passed, and ignores cancel.
class HangingTransport final : public Transport {
 public:
  // Two flags for a two-way handshake: entered tells the test that send is running, released tells
  // send to return. Shared ownership keeps the gate alive for a send that is still waiting when
  // the client is gone.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  explicit HangingTransport(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  Status send(std::string_view) override {
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    gate_->changed.wait_for(lock, 10s, [&] { return gate_->released; });
    return fail("hung");
  }

 private:
  std::shared_ptr<Gate> gate_;
};

class CrashReportTest : public testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables of the surrounding session could divert the requests meant for the local
    // sink. Helper processes inherit the cleaned environment too.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    ::setenv("no_proxy", "*", 1);
    std::random_device device;
    // The random number keeps test runs that overlap from sharing a folder.
    folder_ = fs::temp_directory_path() / ("tavrix-crash-test-" + std::to_string(device()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  Options options_for(std::string dsn, const fs::path& outbox = {}) {
    Options options;
    options.dsn = std::move(dsn);
    options.outbox = outbox;
    return options;
  }

  fs::path folder_;
};

TEST(CrashDsn, ParsesGoodDsnsAndRejectsOthersWithAClearText) {
  struct Case {
    std::string text;
    std::string scheme, host;
    int port;
    std::string project, url, error;  // error empty: accepted
  };
  // Builds a refusal row: the expected message quotes the DSN exactly as given, followed by the
  // reason.
  auto bad = [](const std::string& text, const std::string& why) {
    return Case{text, "", "", 0, "", "", "invalid crash report DSN \"" + text + "\": " + why};
  };
  // The port is left out of the URL only when it is the scheme's default: https with 443 drops it,
  // https with 80 keeps it. An IPv6 host keeps its brackets. Scheme and key must be lower case, a
  // second part after the key is refused, and the project id must be a single run of digits. Ports
  // 0 and 65536 mark both ends of the allowed range.
  const std::vector<Case> cases = {
      {"https://" + kKey + "@o1.ingest.example.com/4", "https", "o1.ingest.example.com", 443, "4",
       "https://o1.ingest.example.com/api/4/envelope/", ""},
      {"http://" + kKey + "@127.0.0.1:9000/17", "http", "127.0.0.1", 9000, "17",
       "http://127.0.0.1:9000/api/17/envelope/", ""},
      {"https://" + kKey + "@example.com:443/4", "https", "example.com", 443, "4",
       "https://example.com/api/4/envelope/", ""},
      {"https://" + kKey + "@example.com:80/4", "https", "example.com", 80, "4",
       "https://example.com:80/api/4/envelope/", ""},
      {"http://" + kKey + "@[::1]:8080/4", "http", "[::1]", 8080, "4", "http://[::1]:8080/api/4/envelope/", ""},
      bad("https://0123456789abcdef0123456789abcde@example.com/4", "the public key must be 32 lower-case hex digits"),
      bad("https://0123456789ABCDEF0123456789abcdef@example.com/4", "the public key must be 32 lower-case hex digits"),
      bad("https://" + kKey + ":secret@example.com/4", "the public key must be 32 lower-case hex digits"),
      bad("https://example.com/4", "the public key is missing"),
      bad("https://" + kKey + "@example.com", "the project id is missing"),
      bad("https://" + kKey + "@example.com/", "the project id is missing"),
      bad("https://" + kKey + "@example.com/abc", "the project id must be digits"),
      bad("https://" + kKey + "@example.com/4?x=1", "the project id must be digits"),
      bad("https://" + kKey + "@example.com/sentry/4", "the project id must be digits"),
      bad("not a url at all", "not a URL"),
      bad("", "not a URL"),
      bad("ftp://" + kKey + "@example.com/4", "the scheme must be https or http"),
      bad("HTTPS://" + kKey + "@example.com/4", "the scheme must be https or http"),
      bad("https://" + kKey + "@/4", "the host is missing"),
      bad("https://" + kKey + "@:443/4", "the host is missing"),
      bad("https://" + kKey + "@exa mple.com/4", "the host is not valid"),
      bad("https://" + kKey + "@example.com:0/4", "the port must be a number from 1 to 65535"),
      bad("https://" + kKey + "@example.com:65536/4", "the port must be a number from 1 to 65535"),
      bad("https://" + kKey + "@example.com:http/4", "the port must be a number from 1 to 65535"),
      bad("https://" + kKey + "@example.com:/4", "the port must be a number from 1 to 65535"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Dsn> dsn = parse_dsn(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(dsn.has_value());
      EXPECT_EQ(dsn.error(), c.error);
      continue;
    }
    ASSERT_TRUE(dsn.has_value()) << dsn.error();
    EXPECT_EQ(dsn->scheme, c.scheme);
    EXPECT_EQ(dsn->public_key, kKey);
    EXPECT_EQ(dsn->host, c.host);
    EXPECT_EQ(dsn->port, c.port);
    EXPECT_EQ(dsn->project_id, c.project);
    EXPECT_EQ(dsn->envelope_url(), c.url);
    EXPECT_EQ(dsn->auth_header(),
              "Sentry sentry_version=7, sentry_key=" + kKey + ", sentry_client=tavrix-native/3.0.0");
  }
}

TEST_F(CrashReportTest, StartRefusesBadSettings) {
  struct Case {
    std::string name;
    Options options;
    std::string error;
  };
  Options insecure = options_for(dsn_for("https", 443));
  insecure.accept_invalid_certs = true;
  Options bad_rate = options_for(dsn_for("https", 443));
  bad_rate.sample_rate = 1.5;
  // "nokey" is called malformed and not missing, because there is text before the @. The other two
  // options have valid DSNs, so it is the changed setting alone that start refuses.
  const std::vector<Case> cases = {
      {"bad DSN", options_for("https://nokey@example.com/4"),
       "invalid crash report DSN \"https://nokey@example.com/4\": the public key must be 32 lower-case hex digits"},
      {"unverified certificates", insecure,
       "crash reports always verify certificates; accept_invalid_certs must stay false"},
      {"sample rate", bad_rate, "crash report sample rate 1.5 is not between 0 and 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Client::start(c.options);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), c.error);
  }
}

TEST_F(CrashReportTest, EnvelopeCarriesTheFatalPanicAndTheLatestBreadcrumbs) {
  struct Case {
    std::size_t max_breadcrumbs;
    int added;
  };
  // The cases cover more breadcrumbs than the limit, fewer, a small limit, and a limit of 0, where
  // the list is still present but empty.
  const std::vector<Case> cases = {{100, 105}, {100, 40}, {3, 5}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_breadcrumbs << " kept of " << c.added);
    auto shared = std::make_shared<RecordingTransport::Shared>();
    Options options = options_for(dsn_for("https", 8443));
    options.max_breadcrumbs = c.max_breadcrumbs;
    // The given transport takes the place of the network, so nothing has to listen on port 8443.
    auto client = Client::start(options, std::make_unique<RecordingTransport>(shared));
    ASSERT_TRUE(client.has_value()) << client.error();
    for (int i = 0; i < c.added; ++i) (*client)->add_breadcrumb("ui", "crumb " + std::to_string(i));
    // The last byte, 0xff, is not valid UTF-8. The event must carry U+FFFD in its place, since
    // JSON text has to be valid.
    std::string id = (*client)->capture_panic("tavrix-worker", "index out of range: 7 \xff");
    ASSERT_TRUE((*client)->flush(5s));

    std::lock_guard lock(shared->mutex);
    ASSERT_EQ(shared->envelopes.size(), 1u);
    Envelope envelope = parse_envelope(shared->envelopes[0]);
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

    // The id is a version 4 UUID without dashes: 12 digits, a fixed 4, 3 digits, one of 8, 9, a or
    // b, and 15 more, 32 in all.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << id;
    EXPECT_EQ(envelope.header["event_id"], id);
    EXPECT_EQ(envelope.header["dsn"], options.dsn);
    EXPECT_TRUE(std::regex_match(envelope.header["sent_at"].get<std::string>(), rfc3339));
    EXPECT_EQ(envelope.item, json({{"type", "event"}, {"length", envelope.event_text.size()}}));

    const json& event = envelope.event;
    EXPECT_EQ(event["event_id"], id);
    EXPECT_TRUE(std::regex_match(event["timestamp"].get<std::string>(), rfc3339));
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "3.0.0");
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["exception"]["values"], json::parse(R"([{"type":"panic","value":"index out of range: 7 \ufffd",)"
                                                        R"("mechanism":{"type":"panic","handled":false}}])"));
    EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
    EXPECT_EQ(event["tags"], json({{"thread", "tavrix-worker"}}));

    const json& crumbs = event["breadcrumbs"]["values"];
    std::size_t kept = std::min<std::size_t>(c.max_breadcrumbs, static_cast<std::size_t>(c.added));
    ASSERT_EQ(crumbs.size(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
      // The oldest are dropped and the order is kept. With 105 added and 100 kept the first is
      // crumb 5 and the last crumb 104; with 3 of 5 they are 2, 3 and 4.
      EXPECT_EQ(crumbs[i]["message"], "crumb " + std::to_string(c.added - kept + i));
      EXPECT_EQ(crumbs[i]["category"], "ui");
    }
  }
}

TEST_F(CrashReportTest, FlushAndShutdownGiveUpAfterTheTimeOutWhenTheTransportHangs) {
  auto gate = std::make_shared<HangingTransport::Gate>();
  fs::path outbox = folder_ / "outbox";
  auto client = Client::start(options_for(dsn_for("https", 8443), outbox), std::make_unique<HangingTransport>(gate));
  ASSERT_TRUE(client.has_value()) << client.error();
  EXPECT_EQ((*client)->options().shutdown_timeout, 2s);
  (*client)->capture_panic("main", "stuck");
  {
    std::unique_lock lock(gate->mutex);
    // Waiting for entered makes sure that send is already hanging before the clock starts, so
    // flush is measured against a stuck transport.
    ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->entered; }));
  }

  auto started = Clock::now();
  EXPECT_FALSE((*client)->flush((*client)->options().shutdown_timeout));
  auto flushed = Clock::now() - started;
  // The lower bound sits just under the 2 s timeout to allow for rounding, and the upper one
  // leaves room for a busy machine while staying far below the 10 s that send may hang.
  EXPECT_GE(flushed, 1900ms);
  EXPECT_LT(flushed, 4s);

  started = Clock::now();
  // Destroying the client must give up as well. This transport does not react to cancel, so
  // finishing within 4 s shows that the destructor did not wait for send to return.
  client->reset();
  EXPECT_LT(Clock::now() - started, 4s);
  // Not sent, so still kept for the next start.
  EXPECT_EQ(files_in(outbox).size(), 1u);

  std::lock_guard lock(gate->mutex);
  // Lets the send that is still waiting return at once instead of after its full 10 s.
  gate->released = true;
  gate->changed.notify_all();
}

TEST_F(CrashReportTest, AReportThatCouldNotBeSentIsSentByTheNextStart) {
  fs::path outbox = folder_ / "outbox";
  std::string first_id;
  {
    auto client = Client::start(options_for(dsn_for("http", closed_port()), outbox));
    ASSERT_TRUE(client.has_value()) << client.error();
    (*client)->add_breadcrumb("play", "table started");
    first_id = (*client)->capture_panic("main", "first run died");
    // flush succeeds although delivery failed: it reports that the pending work is done, not that
    // the report arrived. The file in the outbox shows the difference.
    ASSERT_TRUE((*client)->flush(5s));
  }
  std::vector<fs::path> kept = files_in(outbox);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].extension(), ".envelope");
  EXPECT_NE(kept[0].filename().string().find(first_id), std::string::npos);
  EXPECT_EQ(parse_envelope(read_file(kept[0])).event["exception"]["values"][0]["value"], "first run died");
  // Reports are the user's alone.
  EXPECT_EQ(fs::status(outbox).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Left-overs of a write cut short and an unreadable envelope are dropped, not sent.
  std::ofstream(outbox / "0000000000000001-half.envelope.tmp") << "{\"event_id\":";
  std::ofstream(outbox / ".0000000000000003-cut.envelope.Xk2a9Q") << "{\"event_id\":";
  std::ofstream(outbox / "0000000000000002-junk.envelope") << "garbage";

  Sink sink(folder_ / "sink");
  ASSERT_NE(sink.port(), 0);
  // This client captures nothing itself, so the request that reaches the sink can only come from
  // the outbox.
  auto client = Client::start(options_for(dsn_for("http", sink.port()), outbox));
  ASSERT_TRUE(client.has_value()) << client.error();
  std::optional<json> request = sink.next();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE((*client)->flush(5s));

  EXPECT_EQ((*request)["path"], "/api/4/envelope/");
  Envelope envelope = parse_envelope(read_file((*request)["file"].get<std::string>()));
  EXPECT_EQ(envelope.header["event_id"], first_id);
  EXPECT_EQ(envelope.event["breadcrumbs"]["values"][0]["message"], "table started");
  // The outbox must be empty of the delivered report and of all three planted files. The sink
  // having nothing more to tell shows that none of those were sent.
  EXPECT_TRUE(files_in(outbox).empty());
  EXPECT_TRUE(sink.finish().empty());
}

TEST_F(CrashReportTest, SendsOverHttpsToASinkTrustedThroughTheCaFile) {
  TlsFiles tls = make_certificate(folder_);
  Sink sink(folder_ / "sink", tls);
  ASSERT_NE(sink.port(), 0);
  fs::path outbox = folder_ / "outbox";
  Options options = options_for(dsn_for("https", sink.port()), outbox);
  // The self-signed certificate is its own authority, so naming it here is what makes the
  // connection acceptable; the next test leaves this out.
  options.ca_file = tls.cert;
  auto client = Client::start(options);
  ASSERT_TRUE(client.has_value()) << client.error();

  auto before = std::chrono::system_clock::now();
  std::string id = (*client)->capture_panic("main", "over tls");
  std::optional<json> request = sink.next();
  ASSERT_TRUE(request.has_value());
  ASSERT_TRUE((*client)->flush(5s));

  EXPECT_EQ((*request)["method"], "POST");
  EXPECT_EQ((*request)["path"], "/api/4/envelope/");
  EXPECT_EQ((*request)["content_type"], "application/x-sentry-envelope");
  EXPECT_EQ((*request)["auth"], "Sentry sentry_version=7, sentry_key=" + kKey + ", sentry_client=tavrix-native/3.0.0");
  EXPECT_EQ((*request)["user_agent"], "tavrix-native/3.0.0");
  std::string body = read_file((*request)["file"].get<std::string>());
  EXPECT_EQ((*request)["bytes"], body.size());
  Envelope envelope = parse_envelope(body);
  EXPECT_EQ(envelope.header["event_id"], id);
  // Both times are UTC texts of one fixed-width format, so comparing them as strings orders them
  // by time. Equality is allowed because both can fall within the same millisecond.
  EXPECT_GE(envelope.header["sent_at"].get<std::string>(), rfc3339_utc(before));
  EXPECT_EQ(envelope.event["exception"]["values"][0]["value"], "over tls");
  EXPECT_TRUE(files_in(outbox).empty());
}

TEST_F(CrashReportTest, NeverSendsToASinkWhoseCertificateIsNotTrusted) {
  TlsFiles tls = make_certificate(folder_);
  Sink sink(folder_ / "sink", tls);
  ASSERT_NE(sink.port(), 0);
  fs::path outbox = folder_ / "outbox";
  auto client = Client::start(options_for(dsn_for("https", sink.port()), outbox));
  ASSERT_TRUE(client.has_value()) << client.error();

  (*client)->capture_panic("main", "must stay private");
  std::optional<json> seen = sink.next();
  ASSERT_TRUE(seen.has_value());
  // The sink reports the broken handshake as a line of its own. That line stands where a request
  // would be, and the report stays in the outbox for a later start.
  EXPECT_TRUE(seen->contains("tls_error")) << seen->dump();
  ASSERT_TRUE((*client)->flush(5s));
  EXPECT_EQ(files_in(outbox).size(), 1u);
}

TEST_F(CrashReportTest, AnUncaughtExceptionOnAThreadEndsWith101AndItsReportIsSentOrKept) {
  struct Case {
    std::string name;
    bool sink_up;
  };
  const std::vector<Case> cases = {{"sink reachable", true}, {"sink down", false}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a report kept by one cannot be counted in the other.
    fs::path base = folder_ / std::to_string(index++);
    fs::path outbox = base / "outbox";
    std::optional<Sink> sink;
    // The closed port serves the "sink down" case; a running sink replaces it below.
    int port = closed_port();
    if (c.sink_up) {
      sink.emplace(base / "sink");
      ASSERT_NE(sink->port(), 0);
      port = sink->port();
    }
    const std::string message = "worker gave up on table 42";
    Child child({(kFakes / "tavrix_crash_child").string(), "--dsn", dsn_for("http", port), "--outbox", outbox.string(),
                 "--message", message});
    ASSERT_TRUE(child.started());
    auto started = Clock::now();
    // The helper must end by itself with 101. A crash by signal would show up as 128 or more
    // through wait_exit.
    EXPECT_EQ(child.wait_exit(20s), 101);
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_NE(child.err_text().find("thread 'worker' panicked: " + message + "\n"), std::string::npos)
        << child.err_text();

    std::string envelope_bytes;
    if (c.sink_up) {
      std::optional<json> request = sink->next();
      ASSERT_TRUE(request.has_value());
      envelope_bytes = read_file((*request)["file"].get<std::string>());
      // With the child gone and no further lines from the sink, the report was sent exactly once;
      // the empty outbox shows that no copy was left to be sent again.
      EXPECT_TRUE(sink->finish().empty());
      EXPECT_TRUE(files_in(outbox).empty());
    } else {
      std::vector<fs::path> kept = files_in(outbox);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].extension(), ".envelope");
      envelope_bytes = read_file(kept[0]);
    }
    Envelope envelope = parse_envelope(envelope_bytes);
    // Only containment is checked, so the value may hold more than the bare message.
    EXPECT_NE(envelope.event["exception"]["values"][0]["value"].get<std::string>().find(message), std::string::npos);
    EXPECT_EQ(envelope.event["tags"]["thread"], "worker");
    EXPECT_EQ(envelope.event["breadcrumbs"]["values"][0]["message"], "about to throw");
  }
}

}  // namespace
}  // namespace tavrix::crash
