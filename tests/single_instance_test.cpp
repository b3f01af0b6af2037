// The single-instance guard on real lock files and real Unix sockets.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "fakes/setup_app/program.hpp"
#include "platform/folders.hpp"
#include "platform/single_instance.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::EnvVar;

// Names both files the guard uses in the runtime folder, "test.tavrix.guard.lock" and
// "test.tavrix.guard.sock"; several tests build these paths by hand to plant a lock or a socket
// before a copy starts.
constexpr std::string_view kId = "test.tavrix.guard";
// The upper limit for waits that are expected to succeed, so a passing test does not spend it.
constexpr auto kBound = std::chrono::seconds(10);

// Messages the first copy received, waited for with a bound.
class Inbox {
 public:
  // The callback keeps a bare pointer to this inbox, so the inbox has to outlive the guard that
  // holds it. The tests declare the inbox first, which makes it go last.
  InstanceGuard::OnMessage callback() {
    return [this](InstanceMessage message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
    };
  }
  std::optional<InstanceMessage> next() {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so a message that came before the call is returned
    // at once. False here means the bound passed with the queue still empty.
    if (!changed_.wait_for(lock, kBound, [&] { return !messages_.empty(); })) return std::nullopt;
    auto message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }
  // Counts without waiting. A zero shows only that nothing has arrived so far, so the tests read
  // it after a later message has been seen.
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InstanceMessage> messages_;
};

// Gives each test a runtime folder of its own, so that locks and sockets of one test, or of a real
// copy of the program, cannot meet those of another.
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = dir_.path() / "run";
    fs::create_directories(runtime_);
    // Owner-only access is a condition for the folder to be used at all; with wider permissions
    // the guard would go to the cache folder and the expected paths would not match.
    fs::permissions(runtime_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

  // Starts a copy that must become the first. Any other outcome is recorded as a failure and
  // answered with nullptr, so callers assert on the pointer before using it.
  std::unique_ptr<InstanceGuard> first(Inbox& inbox, InstanceLimits limits = {}) {
    auto outcome = acquire_single_instance(kId, {{"tavrix"}, "/"}, inbox.callback(), limits);
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    if (!outcome) return nullptr;
    // get_if on a pointer to the outcome answers null if the copy was forwarded instead, where
    // std::get would throw.
    auto* guard = std::get_if<std::unique_ptr<InstanceGuard>>(&*outcome);
    EXPECT_NE(guard, nullptr) << "expected to be the first copy";
    return guard ? std::move(*guard) : nullptr;
  }

  // Starts a copy in this same process while another holds the lock. Its callback fails the test,
  // since a copy that hands its message over must not receive any.
  Result<InstanceOutcome> later(const InstanceMessage& message, InstanceLimits limits = {}) {
    return acquire_single_instance(
        kId, message, [](InstanceMessage) { ADD_FAILURE() << "a later copy got a message"; }, limits);
  }

  // Raw bytes to the first copy's socket; its answer.
  std::string send_raw(const fs::path& socket_path, const std::string& bytes, bool close_write = true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      // Matches neither "ok\n" nor "refused\n", so a failed connection cannot pass for an answer.
      return "<no connection>";
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // Without MSG_NOSIGNAL, a first copy that closes early on a message it refuses would raise
      // SIGPIPE and end the whole test program.
      const auto wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      // A failed send is not a test failure: the other side may stop reading before all bytes are
      // out, and its answer is still read below.
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    // Closes only the sending half, so the first copy sees the end of the message while the answer
    // can still come back. Left open, the connection looks like a client that has gone silent.
    if (close_write) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[64];
    // Reads until the first copy closes the connection, so the answer is complete even if it comes
    // in pieces.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
  }

  testing::TempDir dir_;
  fs::path runtime_;
};

TEST(InstanceMessageTest, RoundTripsArgumentsAndFolder) {
  const InstanceMessage cases[] = {
      {{"/usr/bin/tavrix"}, "/home/player"},
      {{"/usr/bin/tavrix", "tavrix://open"}, "/"},
      {{"/opt/ta vrix/tavrix", "a \"quoted\"\narg", "é😀", ""}, "/tmp/dossier é"},
  };
  for (const auto& message : cases) {
    SCOPED_TRACE(message.args.back());
    const auto line = encode_instance_message(message);
    ASSERT_TRUE(line.ends_with('\n'));
    // The line end marks the end of a message on the socket, so a newline inside an argument, as
    // in the third case, must be escaped.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(decode_instance_message(std::string_view(line).substr(0, line.size() - 1)), message);
  }
  // Bytes that are not UTF-8 still travel, as the replacement character.
  const auto line = encode_instance_message({{"x", std::string("a\xff")}, "/"});
  // The byte 0xFF cannot occur in UTF-8. It becomes U+FFFD, which is EF BF BD, so the two bytes
  // "a\xff" come back as four.
  EXPECT_EQ(decode_instance_message(line.substr(0, line.size() - 1))->args[1], "a\xEF\xBF\xBD");
}

TEST(InstanceMessageTest, RefusesAnythingElse) {
  // Each text breaks one demand: a JSON object, a list of arguments that is not empty and holds
  // only strings, a folder that is a string, valid UTF-8. Decoding is thus stricter than encoding,
  // which replaces a bad byte instead of failing.
  const char* cases[] = {
      "",
      "hello",
      "[]",
      R"({"cwd":"/"})",
      R"({"args":[],"cwd":"/"})",
      R"({"args":"tavrix","cwd":"/"})",
      R"({"args":["tavrix",1],"cwd":"/"})",
      R"({"args":["tavrix"]})",
      R"({"args":["tavrix"],"cwd":7})",
      "{\"args\":[\"\xff\"],\"cwd\":\"/\"}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_instance_message(text).has_value());
  }
}

TEST_F(GuardTest, ALaterCopyHandsItsArgumentsAndFolderToTheFirst) {
  Inbox inbox;
  auto guard = first(inbox);
  ASSERT_TRUE(guard);
  const InstanceMessage mine{{"/usr/bin/tavrix", "tavrix://open"}, "/home/player"};
  auto outcome = later(mine);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(std::holds_alternative<Forwarded>(*outcome));
  EXPECT_TRUE(std::get<Forwarded>(*outcome).accepted);
  // Also fails if nothing arrives in time, because an empty optional is unequal to any message.
  EXPECT_EQ(inbox.next(), mine);

  // The lock and the socket are private to the user.
  struct stat info {};
  ASSERT_EQ(::stat(guard->socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask drops the file type bits, leaving the permissions alone to compare.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(guard->lock_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(guard->socket_path(), runtime_ / (std::string(kId) + ".sock"));
}

TEST_F(GuardTest, AfterReleaseTheNextCopyIsTheFirst) {
  Inbox inbox;
  auto guard = first(inbox);
  ASSERT_TRUE(guard);
  const auto socket_path = guard->socket_path();
  guard->release();
  // Releasing twice must do no harm.
  guard->release();
  EXPECT_FALSE(fs::exists(socket_path));
  Inbox next_inbox;
  auto next = first(next_inbox);
  ASSERT_TRUE(next);
  auto outcome = later({{"tavrix", "again"}, "/"});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<Forwarded>(*outcome));
  EXPECT_EQ(next_inbox.next(), (InstanceMessage{{"tavrix", "again"}, "/"}));
  // The released guard's callback must not be reached by a message meant for its successor.
  EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(GuardTest, ASocketLeftByACrashedCopyDoesNotStopTheNext) {
  // A bound socket nobody listens on any more, and no lock holder.
  const fs::path stale = runtime_ / (std::string(kId) + ".sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
  // Binding creates the socket file and closing the descriptor does not remove it, which is the
  // state a crash leaves. The next copy has to get past this file to bind its own.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(stale));
  Inbox inbox;
  auto guard = first(inbox);
  ASSERT_TRUE(guard);
  auto outcome = later({{"tavrix"}, "/"});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(std::holds_alternative<Forwarded>(*outcome));
  EXPECT_TRUE(inbox.next().has_value());
}

TEST_F(GuardTest, AHolderThatNeverAnswersIsReportedAfterTheBound) {
  const fs::path lock_path = runtime_ / (std::string(kId) + ".lock");
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A flock belongs to the open file description, not to the process, so this one shuts out the
  // copy started below although both run in the same process.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  InstanceLimits limits;
  limits.connect_for = milliseconds(200);
  const auto outcome = later({{"tavrix"}, "/"}, limits);
  ::close(held);
  ASSERT_FALSE(outcome.has_value());
  // The text names both paths, which lets a user find the process that holds the lock.
  EXPECT_EQ(outcome.error(), "another copy holds " + lock_path.string() + " but does not answer on " +
                                 (runtime_ / (std::string(kId) + ".sock")).string());
}

TEST_F(GuardTest, ALaterCopyBecomesTheFirstWhenTheHolderEndsWhileItWaits) {
  const fs::path lock_path = runtime_ / (std::string(kId) + ".lock");
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Inbox inbox;
  InstanceLimits limits;
  // Far longer than the 100 ms checked below, so the copy is still trying when the lock is let go.
  // It also bounds the wait in the future's destructor if an assertion leaves the test early.
  limits.connect_for = std::chrono::seconds(10);
  auto waiting = std::async(std::launch::async, [&] {
    return acquire_single_instance(kId, {{"tavrix"}, "/"}, inbox.callback(), limits);
  });
  // It keeps trying while the lock is held.
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);
  ::close(held);
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  auto outcome = waiting.get();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // It must take over as first copy, not merely report that the holder has gone.
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*outcome));
}

TEST_F(GuardTest, MalformedSilentAndOversizedMessagesAreRefused) {
  Inbox inbox;
  InstanceLimits limits;
  limits.exchange_for = milliseconds(300);
  limits.max_message = 1024;
  auto guard = first(inbox, limits);
  ASSERT_TRUE(guard);
  struct Case {
    const char* name;
    std::string bytes;
    bool close_write;
    std::string answer;
  };
  // All cases go to one guard in turn, so the last one shows that five refusals leave it serving.
  // The oversized line has 10 + 2000 + 14 = 2024 bytes against a limit of 1024. The silent case
  // keeps its sending half open, so only the 300 ms limit can end it.
  const Case cases[] = {
      {"not JSON", "hello\n", true, "refused\n"},
      {"no line end", R"({"args":["tavrix"],"cwd":"/"})", true, "refused\n"},
      {"silent until the time limit", "", false, "refused\n"},
      {"over the size limit", "{\"args\":[\"" + std::string(2000, 'a') + "\"],\"cwd\":\"/\"}\n", true, "refused\n"},
      {"more after the line", "{\"args\":[\"tavrix\"],\"cwd\":\"/\"}\nmore", true, "refused\n"},
      {"a good one afterwards", "{\"args\":[\"tavrix\",\"ok\"],\"cwd\":\"/\"}\n", true, "ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send_raw(guard->socket_path(), c.bytes, c.close_write), c.answer);
  }
  EXPECT_EQ(inbox.next(), (InstanceMessage{{"tavrix", "ok"}, "/"}));
  // Just the good message was delivered; a refused one would still be in the queue.
  EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(GuardTest, ReleaseDoesNotWaitForASilentClient) {
  Inbox inbox;
  InstanceLimits limits;
  // Much longer than kBound, so a release that sat out the exchange with the silent client would
  // miss the 10 seconds allowed below.
  limits.exchange_for = std::chrono::seconds(60);
  auto guard = first(inbox, limits);
  ASSERT_TRUE(guard);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, guard->socket_path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto released = std::async(std::launch::async, [&] { guard->release(); });
  EXPECT_EQ(released.wait_for(kBound), std::future_status::ready);
  ::close(fd);
}

// Does not follow a link, so a link in place of the folder would show its own mode and not that of
// its target.
fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

TEST_F(GuardTest, OnlyAPrivateRuntimeFolderIsUsedElseOneInTheUsersCache) {
  const bool root = ::geteuid() == 0;
  const fs::path cache = dir_.path() / "cache";
  const fs::path fallback = cache / "tavrix-runtime";
  struct Case {
    const char* name;
    // Run only when its case comes up, so the folders are made one at a time; an empty answer
    // stands for an unset variable.
    std::function<std::optional<std::string>()> runtime;  // XDG_RUNTIME_DIR, made by the case
    bool uses_runtime;
  };
  const auto folder_with = [&](const char* name, fs::perms perms) {
    const fs::path folder = dir_.path() / name;
    fs::create_directories(folder);
    // Set explicitly because the mode given at creation depends on the umask.
    fs::permissions(folder, perms);
    return folder.string();
  };
  const std::vector<Case> cases = {
      {"private", [&] { return folder_with("private", fs::perms::owner_all); }, true},
      {"unset", [] { return std::nullopt; }, false},
      {"relative", [] { return std::string("run"); }, false},
      {"missing", [&] { return (dir_.path() / "absent").string(); }, false},
      {"readable by others",
       [&] { return folder_with("open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec); },
       false},
      {"writable by the group", [&] { return folder_with("group", fs::perms::owner_all | fs::perms::group_all); },
       false},
      {"a link to a private folder",
       [&] {
         const fs::path link = dir_.path() / "link";
         fs::create_directory_symlink(folder_with("target", fs::perms::owner_all), link);
         return link.string();
       },
       false},
      {"a file",
       [&] {
         testing::write_bytes(dir_.path() / "file", "x");
         return (dir_.path() / "file").string();
       },
       false},
  };
  EnvVar cache_home("XDG_CACHE_HOME", cache.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so the modes checked below belong to folders made by this very
    // call.
    fs::remove_all(cache);
    const auto runtime = c.runtime();
    EnvVar variable("XDG_RUNTIME_DIR", runtime);
    auto folder = user_runtime_dir();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    // The unset case has no runtime value to read, which is fine because it expects the fallback.
    EXPECT_EQ(*folder, c.uses_runtime ? fs::path(*runtime) : fallback);
    if (!c.uses_runtime) {
      EXPECT_EQ(mode_of(fallback), fs::perms::owner_all);
      EXPECT_EQ(mode_of(cache), fs::perms::owner_all) << "the cache folder was made by us";
    }
  }
  // Only root can give a folder away, so other users skip this part. The fallback from the last
  // case is still there, which shows that an existing private one is accepted.
  if (root) {
    // A folder of another user, even without access for anyone else.
    const auto foreign = folder_with("foreign", fs::perms::owner_all);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EnvVar variable("XDG_RUNTIME_DIR", foreign);
    EXPECT_EQ(user_runtime_dir().value_or(""), fallback);
  }
}

TEST_F(GuardTest, AnExistingFallbackThatIsNotPrivateIsRefused) {
  EnvVar variable("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path fallback = dir_.path() / "cache" / "tavrix-runtime";
  EnvVar cache_home("XDG_CACHE_HOME", (dir_.path() / "cache").string());
  fs::create_directories(fallback);
  // The folder must be refused as it is, not quietly tightened: someone else may already have put
  // files in it.
  fs::permissions(fallback, fs::perms::all);
  const auto folder = user_runtime_dir();
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), fallback.string() + " is not private to this user");
  // Without HOME or a cache folder nothing is guessed.
  EnvVar no_cache("XDG_CACHE_HOME", std::nullopt);
  EnvVar no_home("HOME", std::nullopt);
  EXPECT_FALSE(user_runtime_dir().has_value());
}

TEST_F(GuardTest, AFolderPlantedInTheTemporaryFolderDoesNotTurnTheGuardOff) {
  EnvVar variable("XDG_RUNTIME_DIR", std::nullopt);
  EnvVar cache_home("XDG_CACHE_HOME", (dir_.path() / "cache").string());
  const fs::path temp = dir_.path() / "tmp";
  EnvVar tmpdir("TMPDIR", temp.string());
  // Made before us by someone else: open to all, or owned by another user.
  const fs::path planted = temp / (std::string(kId) + "-" + std::to_string(::getuid()));
  fs::create_directories(planted);
  fs::permissions(planted, fs::perms::all);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }

  Inbox inbox;
  auto guard = first(inbox);
  ASSERT_NE(guard, nullptr);
  // The guard must end up in the user's cache folder, whatever waits under the temporary one.
  EXPECT_EQ(guard->socket_path().parent_path(), dir_.path() / "cache" / "tavrix-runtime");
  auto outcome = later({{"tavrix", "tavrix://open"}, "/"});
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(std::holds_alternative<Forwarded>(*outcome));
  EXPECT_TRUE(std::get<Forwarded>(*outcome).accepted);
  const auto message = inbox.next();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->args, (std::vector<std::string>{"tavrix", "tavrix://open"}));
  // Neither the lock nor the socket may have been put into the planted folder.
  EXPECT_TRUE(fs::is_empty(planted));
}

}  // namespace
}  // namespace tavrix::platform
