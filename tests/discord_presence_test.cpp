/*
 * Drives the Discord presence client against a scripted fake Discord on a Unix socket in a private
 * folder, and checks the bytes sent, the error and log text, and whether the client is kept. The
 * fixture's context() hands the presence a clock, an error stream and a log sink that are members
 * of the fixture, so a test can steer or read them while the presence lives. The connection is
 * made inside set(), so a fake has to listen before the call that should reach it. A first
 * connection that fails is logged at Debug and starts a wait, while a failed exchange after
 * connecting goes to the error stream and leads to one reconnect.
 */
#include "overlay/discord_presence.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.hpp"
#include "fakes/fake_discord/fake_discord.hpp"
#include "platform/local_socket.hpp"
#include "support/process.hpp"

namespace tavrix::discord_presence {
namespace {

using namespace std::chrono_literals;
using command_args::DiscordActivityPayload;
using testing::EnvVar;
using testing::FakeDiscord;
using testing::FakeDiscordAnswer;
using testing::FakeDiscordFrame;
using testing::FakeDiscordScript;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// The handshake carries the id as a JSON string, so the expected messages quote these digits.
constexpr std::string_view kAppId = "1234567890123456789";
// Generous limit for waiting until the fake has seen a close or a number of frames. The result of
// each wait is asserted, so running out fails the test.
constexpr auto kBound = 5000ms;

// Leaves the other texts unset, so an activity built from it also shows that a missing field
// leaves no key behind.
DiscordActivityPayload playing() {
  DiscordActivityPayload payload;
  payload.state = "En solo";
  payload.details = "Medieval Madness";
  payload.large_image = "default";
  return payload;
}

// Parses as ordered_json so that the dump keeps the key order that was sent; plain json sorts its
// keys and would hide a wrong order. A missing activity dumps as null, which matches none of the
// expected texts.
std::string activity_of(const FakeDiscordFrame& frame) {
  return nlohmann::ordered_json::parse(frame.payload)["args"]["activity"].dump();
}

// Keeps the order of the input, so back() is the last set in it. The payload is parsed only for
// opcode 1, and a frame without a cmd key counts as empty text and is dropped.
std::vector<FakeDiscordFrame> sets_of(const std::vector<FakeDiscordFrame>& frames) {
  std::vector<FakeDiscordFrame> out;
  for (const auto& frame : frames) {
    if (frame.opcode == 1 && frame.json().value("cmd", "") == "SET_ACTIVITY") out.push_back(frame);
  }
  return out;
}

// The functions made by context() capture this, so a DiscordPresence must not outlive the fixture;
// as a local of the test body it is gone before the members are. dir_ is declared before runtime_
// because the constructor reads its path to set the variable.
class DiscordPresenceTest : public ::testing::Test {
 protected:
  // Points the socket lookup at an empty folder, so a Discord client running on the same machine
  // is not found by accident.
  DiscordPresenceTest() : runtime_("XDG_RUNTIME_DIR", dir_.path().string()) {}

  DiscordContext context() {
    DiscordContext context;
    context.application_id = std::string(kAppId);
    // These limits run in real time. A silent set costs the reply limit twice, once before and
    // once after the reconnect, so about 1 s, which stays under the 3 s the failure tests allow.
    context.timing.connect_limit = 500ms;
    context.timing.reply_limit = 500ms;
    context.timing.close_limit = 100ms;
    // Reads now_ through this at each call, so a test can move time for a presence that already
    // exists. The throw lets a test break the code that asks for the time.
    context.now = [this] {
      if (clock_throws_) throw std::runtime_error("clock broke");
      return now_;
    };
    context.err = &err_;
    // Copies the line into a string, because the view need not stay valid after the call.
    context.log = [this](log::Level level, std::string_view line) { logs_.emplace_back(level, std::string(line)); };
    // A fixed number, so a sent message can be compared as exact text.
    context.pid = 4242;
    return context;
  }

  std::filesystem::path socket_path(int n = 0) const { return dir_ / ("discord-ipc-" + std::to_string(n)); }
  // Only number 0 is named with its full path; the last number tried, 9, is given as a bare file
  // name.
  std::string missing_text() const {
    return "no Discord client listens at " + socket_path(0).string() + " to discord-ipc-9";
  }
  // Drops the other levels, so a test that needs complete silence looks at logs_ instead.
  std::vector<std::string> debug_lines() const {
    std::vector<std::string> out;
    for (const auto& [level, line] : logs_) {
      if (level == log::Level::Debug) out.push_back(line);
    }
    return out;
  }

  TempDir dir_;
  EnvVar runtime_;
  // Moves only when a test adds to it, so a 30 s wait is checked to the millisecond without
  // sleeping.
  Clock::time_point now_ = Clock::time_point(1000s);
  bool clock_throws_ = false;
  std::ostringstream err_;
  std::vector<std::pair<log::Level, std::string>> logs_;
};

TEST(DiscordFrames, HeaderIsOpcodeAndLengthLittleEndian) {
  struct Case {
    Opcode opcode;
    std::string payload;
    std::string header;
  };
  // The headers are given with an explicit length of 8 because their zero bytes would end a C
  // string. 300 is 0x012c and is sent as 2c 01; 70000 is 0x11170 and is sent as 70 11 01, which
  // needs a third length byte. That last payload also shows that encoding does not apply the 65536
  // byte limit held against received frames.
  const std::vector<Case> cases = {
      {Opcode::handshake, "{}", std::string("\x00\x00\x00\x00\x02\x00\x00\x00", 8)},
      {Opcode::frame, "", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)},
      {Opcode::close, std::string(300, 'x'), std::string("\x02\x00\x00\x00\x2c\x01\x00\x00", 8)},
      {Opcode::pong, std::string(70000, 'y'), std::string("\x04\x00\x00\x00\x70\x11\x01\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.size());
    EXPECT_EQ(encode_frame(c.opcode, c.payload), c.header + c.payload);
  }
}

TEST(DiscordActivity, KeepsOnlyGivenNonBlankFieldsOfThisPayload) {
  struct Case {
    const char* name;
    DiscordActivityPayload payload;
    std::string activity;
  };
  // Blank covers the no-break space as well as space and tab. The assets object appears only when
  // at least one of its own texts survives, so an empty payload gives {}. The blank check only
  // decides whether a field is left out; it does not trim, as the last case shows with its outer
  // spaces intact.
  const std::vector<Case> cases = {
      {"nothing given", {}, "{}"},
      {"only the large image", {.large_image = "default"}, R"({"assets":{"large_image":"default"}})"},
      {"every field",
       {"S", "D", "li", "lt", "si", "st"},
       R"({"state":"S","details":"D","assets":{"large_image":"li","large_text":"lt","small_image":"si","small_text":"st"}})"},
      {"empty and blank texts are left out",
       {.state = "", .details = " \t\u00a0", .large_image = "", .small_text = "ok"},
       R"({"assets":{"small_text":"ok"}})"},
      {"texts are kept as typed", {.state = "  A & <b>B</b> \"c\"  "}, R"({"state":"  A & <b>B</b> \"c\"  "})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_activity(c.payload).dump(), c.activity);
  }
}

TEST(DiscordActivity, MessagesKeepTheirKeyOrder) {
  // Compares dumped text, since that is where a changed key order shows. The nonce is passed in by
  // the caller and comes out as a JSON string.
  EXPECT_EQ(handshake_message(kAppId).dump(), R"({"v":1,"client_id":"1234567890123456789"})");
  EXPECT_EQ(set_activity_message(77, build_activity({.state = "x y"}), "9").dump(),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":77,"activity":{"state":"x y"}},"nonce":"9"})");
}

TEST_F(DiscordPresenceTest, ConnectsOnceAndSetsEveryActivityOnTheSameConnection) {
  FakeDiscord fake(socket_path());
  DiscordPresence presence(context());
  presence.set(playing());
  presence.set({});

  EXPECT_EQ(fake.connections(), 1);
  const auto frames = fake.frames_of(1);
  ASSERT_EQ(frames.size(), 3u);
  const std::string handshake = R"({"v":1,"client_id":"1234567890123456789"})";
  // The first 8 bytes of an encoded frame are its header. The encoding itself is checked against
  // literal bytes in DiscordFrames, so it can serve as the expected value here.
  EXPECT_EQ(frames[0].header, encode_frame(Opcode::handshake, handshake).substr(0, 8));
  EXPECT_EQ(frames[0].payload, handshake);

  const auto first = frames[1].json();
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_EQ(frames[1].header, encode_frame(Opcode::frame, frames[1].payload).substr(0, 8));
  // The nonce cannot be predicted, so it is read from the frame and put back into the expected
  // message. Everything else, the pid included, must match as text.
  EXPECT_EQ(frames[1].payload,
            set_activity_message(4242, build_activity(playing()), first["nonce"].get<std::string>()).dump());
  EXPECT_EQ(activity_of(frames[1]),
            R"({"state":"En solo","details":"Medieval Madness","assets":{"large_image":"default"}})");
  // A later call sends its own activity alone: nothing of the first one is merged in.
  EXPECT_EQ(activity_of(frames[2]), "{}");
  // Two requests on one connection need different nonces, or their answers could not be told
  // apart.
  EXPECT_NE(frames[2].json()["nonce"], first["nonce"]);

  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(logs_.empty());
  EXPECT_TRUE(presence.has_client());
}

TEST_F(DiscordPresenceTest, WithoutDiscordTriesAgainOnlyAfterThirtyWholeSeconds) {
  DiscordPresence presence(context());
  presence.set(playing());
  EXPECT_EQ(debug_lines(), std::vector<std::string>{"Discord IPC: failed to connect: " + missing_text()});
  EXPECT_FALSE(presence.has_client());

  // The fake is started inside the wait, so zero connections proves that the call held back and
  // not that nobody was listening. The failure was stored at 1000 s: at 1029.999 s the call does
  // nothing and logs nothing, and at 1030 s it connects, so exactly 30 s counts as over.
  FakeDiscord fake(socket_path());
  now_ += 29'999ms;
  presence.set(playing());
  EXPECT_EQ(fake.connections(), 0);
  EXPECT_EQ(logs_.size(), 1u);

  now_ += 1ms;
  presence.set(playing());
  EXPECT_EQ(fake.connections(), 1);
  EXPECT_EQ(sets_of(fake.frames()).size(), 1u);
  EXPECT_EQ(err_.str(), "");

  // A success clears the failure: the next failed connection starts a new wait from its own time.
  fake.stop();
  // This fails on a client that already exists, so the report goes to the error stream and the
  // debug count stays at the one line from the start.
  presence.set(playing());
  EXPECT_EQ(debug_lines().size(), 1u);
  EXPECT_FALSE(presence.has_client());
  FakeDiscord again(socket_path());
  presence.set(playing());
  EXPECT_EQ(again.connections(), 1);
}

TEST_F(DiscordPresenceTest, RestartedDiscordGetsOneReconnectAndTheSameActivity) {
  FakeDiscord fake(socket_path());
  DiscordPresence presence(context());
  presence.set({.state = "Menu"});
  fake.hang_up_all();
  // Fixes the order of events: the old connection is closed before the next set, so that set has
  // to fail and reconnect.
  ASSERT_TRUE(fake.wait_for_closed_connections(1, kBound));

  // The write to a dead peer fails as a value; a SIGPIPE would end this test program here.
  presence.set(playing());
  EXPECT_EQ(err_.str(), "Discord IPC: set_activity failed, reconnecting IPC\n");
  EXPECT_EQ(fake.connections(), 2);
  const auto second = fake.frames_of(2);
  // A handshake and one set: only the activity that failed is sent again, and the earlier Menu one
  // is not replayed.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].opcode, 0u);
  EXPECT_EQ(activity_of(second[1]), build_activity(playing()).dump());
  EXPECT_TRUE(presence.has_client());
}

TEST_F(DiscordPresenceTest, ReconnectSendsGoodbyeOnTheOldConnection) {
  // A refusal leaves the socket open, so there is still a peer that can receive the goodbye.
  FakeDiscord fake(socket_path(), {.set_activity = FakeDiscordAnswer::refuse});
  DiscordPresence presence(context());
  presence.set(playing());
  // The goodbye is the last frame on the connection, so the frames are read only once the fake has
  // seen it close.
  ASSERT_TRUE(fake.wait_for_closed_connections(1, kBound));
  const auto first = fake.frames_of(1);
  ASSERT_EQ(first.size(), 3u);
  // Opcode 2 and length 2, the length of the payload {}.
  EXPECT_EQ(first[2].header, std::string("\x02\x00\x00\x00\x02\x00\x00\x00", 8));
  EXPECT_EQ(first[2].payload, "{}");
}

TEST_F(DiscordPresenceTest, DiscordGoneAtReconnectDropsTheClientWithoutAWait) {
  // Held by pointer so that a second fake can take over the same path. The new one is built while
  // the old object still exists, already stopped.
  auto fake = std::make_unique<FakeDiscord>(socket_path());
  DiscordPresence presence(context());
  presence.set(playing());
  fake->stop();

  presence.set(playing());
  // One call prints two lines: the set that failed on the dead connection, then the reconnect that
  // found no socket.
  EXPECT_EQ(err_.str(), "Discord IPC: set_activity failed, reconnecting IPC\nDiscord IPC: reconnect failed: " +
                            missing_text() + "\n");
  EXPECT_FALSE(presence.has_client());
  EXPECT_TRUE(logs_.empty());

  // No failure time was stored: the very next call connects, with the clock standing still.
  fake = std::make_unique<FakeDiscord>(socket_path());
  presence.set(playing());
  EXPECT_EQ(fake->connections(), 1);
  EXPECT_EQ(sets_of(fake->frames()).size(), 1u);
}

TEST_F(DiscordPresenceTest, FailedHandshakesAreConnectionFailures) {
  struct Case {
    FakeDiscordAnswer handshake;
    std::string error;
  };
  // Only the silent case has to run into the reply limit. Its text carries 110, the Linux number
  // for a timed-out connection. The refusal text joins the message and the code that the fake
  // sent.
  const std::vector<Case> cases = {
      {FakeDiscordAnswer::refuse, "Discord closed the connection: Invalid Client ID (code 4000)"},
      {FakeDiscordAnswer::hang_up, "cannot read from Discord: the other end closed the connection"},
      {FakeDiscordAnswer::silent, "cannot read from Discord: Connection timed out (os error 110)"},
      {FakeDiscordAnswer::oversized, "Discord sent a frame of 1048576 bytes (at most 65536)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    logs_.clear();
    FakeDiscord fake(socket_path(), {.handshake = c.handshake});
    // Made anew for each case, because the failure time kept by the previous presence would hold
    // back this one while now_ stands still.
    DiscordPresence presence(context());
    // Measured on the real clock, since now_ does not move while the client waits on the socket.
    const auto started = Clock::now();
    presence.set(playing());
    EXPECT_LT(Clock::now() - started, 3s);
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"Discord IPC: failed to connect: " + c.error});
    EXPECT_EQ(err_.str(), "");
    EXPECT_FALSE(presence.has_client());
    // The failure time gates the next call.
    presence.set(playing());
    EXPECT_EQ(fake.connections(), 1);
  }
}

TEST_F(DiscordPresenceTest, FailedSetsAfterReconnectKeepTheClient) {
  struct Case {
    FakeDiscordAnswer set_activity;
    std::string error;
    // A refusal leaves the connection usable; a broken exchange closes it.
    bool connection_kept;
  };
  const std::vector<Case> cases = {
      {FakeDiscordAnswer::silent, "cannot read from Discord: Connection timed out (os error 110)", false},
      {FakeDiscordAnswer::refuse,
       "Discord refused the activity: child \"activity\" fails because [child \"state\" fails] (code 4000)", true},
      {FakeDiscordAnswer::oversized, "Discord sent a frame of 1048576 bytes (at most 65536)", false},
      {FakeDiscordAnswer::hang_up, "cannot read from Discord: the other end closed the connection", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The stream belongs to the fixture and would otherwise still hold the text of the previous
    // case.
    err_.str("");
    FakeDiscord fake(socket_path(), {.set_activity = c.set_activity});
    DiscordPresence presence(context());
    const auto started = Clock::now();
    presence.set(playing());
    EXPECT_LT(Clock::now() - started, 3s);
    EXPECT_EQ(err_.str(),
              "Discord IPC: set_activity failed, reconnecting IPC\nDiscord IPC: set_activity failed after reconnect: " +
                  c.error + "\n");
    // Two connections with one set on the second: a call retries once and then reports, however
    // the retry ends.
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_EQ(sets_of(fake.frames_of(2)).size(), 1u);
    // A reconnect that fails drops the client, but a set that fails after a good handshake keeps
    // it.
    EXPECT_TRUE(presence.has_client());
    EXPECT_TRUE(logs_.empty());

    // Once Discord answers again, the kept client gets there in the same call.
    fake.set_script({});
    err_.str("");
    presence.set({.details = "back"});
    // frames() spans the connections of this fake, the failed attempts included, so only the last
    // set is the new one.
    const auto sets = sets_of(fake.frames());
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(activity_of(sets.back()), R"({"details":"back"})");
    // After a refusal the second connection still works, so the set goes out silently and the
    // count stays at 2. In the other cases that connection is closed, so the set fails first,
    // prints the reconnect line and succeeds on connection 3.
    EXPECT_EQ(err_.str(), c.connection_kept ? "" : "Discord IPC: set_activity failed, reconnecting IPC\n");
    EXPECT_EQ(fake.connections(), c.connection_kept ? 2 : 3);
  }
}

TEST_F(DiscordPresenceTest, AnswersPingsAndSkipsFramesMeantForOthers) {
  FakeDiscord fake(socket_path(), {.chatter = true});
  DiscordPresence presence(context());
  presence.set(playing());
  presence.set({.state = "Menu"});
  // The handshake, two sets and a pong for each of the three pings.
  ASSERT_TRUE(fake.wait_for_frames(6, kBound));
  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(logs_.empty());
  EXPECT_EQ(fake.connections(), 1);
  std::vector<std::string> pongs;
  for (const auto& frame : fake.frames()) {
    if (frame.opcode == 4) pongs.push_back(frame.payload);
  }
  // Each pong carries back the payload of the ping it answers.
  EXPECT_EQ(pongs, (std::vector<std::string>(3, R"({"nonce":"ping-1"})")));
}

TEST_F(DiscordPresenceTest, UsesTheFirstSocketThatOurOwnUserServes) {
  // A socket file whose server has gone refuses connections.
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path(0).c_str());
    // bind() creates the file and close() does not remove it, so number 0 stays behind with nobody
    // listening.
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  std::optional<testing::ForeignListener> foreign;
  // Starting a listener under another uid needs root. Without root, number 1 is simply absent and
  // the test still covers the stale file and the gap before number 3.
  if (::geteuid() == 0) {
    foreign.emplace(socket_path(1), 65534);
    ASSERT_TRUE(foreign->ready());
  }
  FakeDiscord fake(socket_path(3));
  DiscordPresence presence(context());
  presence.set(playing());
  EXPECT_EQ(fake.connections(), 1);
  EXPECT_EQ(sets_of(fake.frames()).size(), 1u);
  // Sockets passed over on the way leave no log line once a later one works.
  EXPECT_TRUE(logs_.empty());
}

TEST_F(DiscordPresenceTest, RefusesASocketServedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a listener as another user needs root";
  struct Case {
    const char* name;
    bool owns_file;
    int connections;  // a server behind a file of ours is known only once connected to
  };
  const Case cases[] = {{"its own socket file", true, 0}, {"a socket file of ours", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    testing::ForeignListener foreign(socket_path(0), 65534, c.owns_file);
    ASSERT_TRUE(foreign.ready());
    DiscordPresence presence(context());
    presence.set(playing());
    // The other numbers have no socket, yet the message names the refusal at number 0 and not the
    // general text about no client listening.
    EXPECT_EQ(debug_lines(), std::vector<std::string>{"Discord IPC: failed to connect: " + socket_path(0).string() +
                                                      " is served by another user (uid 65534)"});
    EXPECT_FALSE(presence.has_client());
    EXPECT_EQ(foreign.connections(), c.connections);
  }
}

TEST_F(DiscordPresenceTest, WithoutRuntimeFolderLooksInTheTemporaryFolder) {
  // Unsets the variable that the fixture has just set. TMPDIR then names the same folder, so
  // socket_path() still gives the expected place.
  EnvVar no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  EnvVar tmpdir("TMPDIR", dir_.path().string());
  EXPECT_EQ(platform::local_socket_path("discord-ipc-0"), socket_path(0));
  FakeDiscord fake(socket_path(0));
  DiscordPresence presence(context());
  presence.set(playing());
  EXPECT_EQ(sets_of(fake.frames()).size(), 1u);
}

TEST_F(DiscordPresenceTest, MissingApplicationIdNeverTouchesTheSocket) {
  FakeDiscord fake(socket_path());
  auto settings = context();
  // The fake is listening, so zero connections shows that the id is checked before any connect.
  settings.application_id.clear();
  DiscordPresence presence(settings);
  presence.set(playing());
  EXPECT_EQ(debug_lines(),
            std::vector<std::string>{"Discord IPC: failed to connect: no Discord application id is set"});
  EXPECT_EQ(fake.connections(), 0);
}

TEST_F(DiscordPresenceTest, PoisonedClientLockIsReportedAndNothingMore) {
  // No fake runs yet, because only a failed connection leads to the clock being asked while the
  // lock is held.
  DiscordPresence presence(context());
  // A failure inside the critical section (here the clock, while the failure time is stored).
  clock_throws_ = true;
  EXPECT_THROW(presence.set(playing()), std::runtime_error);
  clock_throws_ = false;

  FakeDiscord fake(socket_path());
  // The clock works again and a fake would accept, so zero connections shows that the poisoned
  // lock stops the call before the socket. The failure is printed and does not throw.
  presence.set(playing());
  EXPECT_EQ(err_.str(), "Discord IPC: mutex poisoned: poisoned lock: another task failed inside\n");
  EXPECT_EQ(fake.connections(), 0);
}

TEST_F(DiscordPresenceTest, CommandAnswersNullAndUsesTheBuildApplicationId) {
  FakeDiscord fake(socket_path());
  const auto payload = command_args::decode_discord_activity_payload(nlohmann::json::parse(
      R"({"state":"Browsing","details":null,"large_image":"default","large_text":null,"small_image":null,"small_text":null})"));
  ASSERT_TRUE(payload) << payload.error();
  // Takes no context, so the fixture reaches it only through the environment, which leads it to
  // the fake. The pid and application id are the real ones of the process and the build.
  const auto answer = set_discord_activity(*payload);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  const auto frames = fake.frames_of(1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].json()["client_id"], std::string(build::kDiscordApplicationId));
  EXPECT_EQ(frames[1].json()["args"]["pid"], platform::current_process_id());
  // A JSON null counts as a field not given, so details and the three null image fields leave no
  // keys.
  EXPECT_EQ(activity_of(frames[1]), R"({"state":"Browsing","assets":{"large_image":"default"}})");

  // A payload of the wrong shape never reaches the presence.
  EXPECT_FALSE(command_args::decode_discord_activity_payload(nlohmann::json::parse(R"({"state":5})")));
}

}  // namespace
}  // namespace tavrix::discord_presence
