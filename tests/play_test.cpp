/*
 * Tests the talk between the program and a running VPinMAME, with a fake emulator on a socket in
 * its place. A game info request opens a connection and repeats until an answer is acceptable; the
 * relay then takes such a connection over, asks for RAM snapshots at each tick and emits them to
 * the page as events. A session record, shared by the commands and the relay, supplies the nonce,
 * epoch and sequence number of a request. Manual clocks let long deadlines pass without waiting,
 * while the relay tests run a real thread and wait for events.
 */
#include "session/play.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "fakes/fake_emulator/vpm_test_support.hpp"
#include "platform/windows.hpp"
#include "shell/bridge.hpp"

namespace tavrix::play {
namespace {

using namespace std::chrono_literals;
using testing::CountingClock;
using testing::FakeEmulator;
using testing::FakeEmulatorProcess;
using testing::FakeEncoding;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeScript;
using testing::FakeSignature;
using testing::ManualClock;
using testing::RecordingApp;

// An upper limit for waits on another thread. It is used up only when a test fails, so a generous
// value costs nothing.
constexpr auto kBound = 10s;
constexpr auto kRelayTick = 100ms;
// Four and a half ticks, so that several ticks are missed while the reply is pending.
constexpr auto kSlowReply = 450ms;
constexpr std::string_view kNonce = "0123456789abcdef0123456789abcdef";
// The base64 form of `fake_default_dump()`, the bytes 00 to 0F.
const std::string kDefaultDump = "AAECAwQFBgcICQoLDA0ODw==";

// Copies the text, so the result does not depend on the lifetime of the argument.
std::vector<std::byte> as_bytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

// GAMEINFO answers, one per request, the last one repeated.
testing::FakeHandler gameinfo_answers(FakeEncoding encoding, std::vector<std::vector<std::string>> answers) {
  // Copies of the handler share this counter, and it is atomic because requests may arrive on
  // another thread.
  auto served = std::make_shared<std::atomic<std::size_t>>(0);
  return [encoding, answers, served](const FakeRequest&) {
    // Stays on the last answer once the list is used up: with two answers the third request gets
    // index min(2, 1) = 1. The list must not be empty, as its size minus one would wrap around.
    const auto index = std::min(served->fetch_add(1), answers.size() - 1);
    std::string bytes;
    for (const auto& line : answers[index]) bytes += testing::fake_line(encoding, line);
    return FakeReply{bytes};
  };
}

// A pipe test run once per encoding of the emulator's replies.
class EncodedPipeTest : public testing::PipeTest, public ::testing::WithParamInterface<FakeEncoding> {
 protected:
  // The base set-up runs first, then the client side is told which encoding to expect.
  void SetUp() override {
    PipeTest::SetUp();
    use_encoding(GetParam());
  }
  FakeScript script() const {
    FakeScript script;
    // The fake must write in the encoding chosen in `SetUp`, or the two sides would disagree.
    // Tests start from this script and replace single handlers.
    script.encoding = GetParam();
    return script;
  }
};

// Gives these tests a suite name of their own for the instantiation below.
class GameinfoTest : public EncodedPipeTest {};

TEST_P(GameinfoTest, NoGameIsAskedAgainEveryHalfSecondUntilTheGameAnswers) {
  auto fake = script();
  // "No game" is recognised in any case and with trailing blanks. It means "ask again", unlike the
  // other errors, which are passed on as answers.
  fake.on_gameinfo = gameinfo_answers(
      GetParam(), {{"ERR:no_game"}, {"ERR:NO_GAME"}, {"ERR:no_game  "}, {"ERR:no_game"}, {"OK", "A", "B"}});
  FakeEmulator emulator(fake, socket_path());
  auto clock = std::make_shared<ManualClock>();
  auto ctx = context();
  // The default timing together with a manual clock: the real pauses are counted but not slept.
  ctx.timing = VpmTiming{};
  ctx.clock = clock;
  auto info = vpm_request_gameinfo([] { return true; }, ctx);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->reply, "OK\nA\nB");
  EXPECT_EQ(emulator.connections(), 5);
  // Five attempts have four pauses between them, and 4 * 500 ms = 2 s.
  EXPECT_EQ(clock->elapsed(), 2s);
  // The connection stays open for its new owner.
  ASSERT_TRUE(vpm_write_line(info->pipe, "RAMDUMP").has_value());
  // Five game info requests and the line just written make six. The sixth arrives only if the
  // returned connection was left open.
  EXPECT_TRUE(emulator.wait_for_commands(6, kBound));
}

TEST_P(GameinfoTest, RepliesKeepTheirFirstLineAndAnyOtherErrorIsAnAnswer) {
  struct Case {
    std::vector<std::string> lines;
    std::string reply;
  };
  // Carriage returns at the end of a line are dropped, even two of them, but other blanks are kept
  // in the reply. The first line is compared without regard to case or blanks, so "  Ok " is a
  // success. An error needs no further lines: waiting for a table name after it would run into the
  // time limit.
  const std::vector<Case> cases = {
      {{"ok\r", "Fake Table\r", "rom=tst_100\r"}, "ok\nFake Table\nrom=tst_100"},
      {{"  Ok ", " two ", "three"}, "  Ok \n two \nthree"},
      {{"ERR:busy"}, "ERR:busy"},
      {{"ERR:busy\r\r"}, "ERR:busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto fake = script();
    fake.on_gameinfo = gameinfo_answers(GetParam(), {c.lines});
    FakeEmulator emulator(fake, socket_path());
    auto info = vpm_request_gameinfo([] { return true; }, context());
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->reply, c.reply);
    EXPECT_EQ(emulator.connections(), 1);
  }
}

TEST_P(GameinfoTest, AnUnexpectedFirstLineIsRetriedUntilTheDeadline) {
  auto fake = script();
  // The blank in front matters: the tolerance shown for "OK" does not extend to errors, so this
  // line is neither and the attempt counts as failed.
  fake.on_gameinfo = gameinfo_answers(GetParam(), {{" ERR:x"}});
  FakeEmulator emulator(fake, socket_path());
  auto ctx = context();
  ctx.timing = VpmTiming{};
  ctx.clock = std::make_shared<ManualClock>();
  auto info = vpm_request_gameinfo([] { return true; }, ctx);
  ASSERT_FALSE(info.has_value());
  // 40 pauses of 500 ms reach the 20 s deadline after the 41st attempt.
  EXPECT_EQ(info.error(),
            "VPM_COMM GAMEINFO indisponible après 41 tentatives (dernier : GAMEINFO: expected OK or ERR:* as first "
            "line)");
  EXPECT_EQ(emulator.connections(), 41);
}

TEST_P(GameinfoTest, ALineThatNeverComesFailsTheAttemptWhichIsMadeAgainOnANewConnection) {
  auto fake = script();
  const auto encoding = GetParam();
  fake.on_gameinfo = [encoding](const FakeRequest& request) {
    // The first connection delivers two of the three lines and falls silent. The attempt has to be
    // dropped as a whole; lines kept from it would mix with those of the second connection.
    if (request.connection == 1) {
      return FakeReply{testing::fake_line(encoding, "OK") + testing::fake_line(encoding, "A"), 0ms,
                       FakeReply::Then::silent};
    }
    return FakeReply{testing::fake_line(encoding, "OK") + testing::fake_line(encoding, "A") +
                     testing::fake_line(encoding, "B")};
  };
  FakeEmulator emulator(fake, socket_path());
  auto info = vpm_request_gameinfo([] { return true; }, context());
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->reply, "OK\nA\nB");
  EXPECT_EQ(emulator.connections(), 2);
}

TEST_P(GameinfoTest, ASilentEmulatorEndsWithTheCountAndTheLastTimeOut) {
  auto fake = script();
  fake.on_gameinfo = [](const FakeRequest&) { return FakeReply{"", 0ms, FakeReply::Then::silent}; };
  FakeEmulator emulator(fake, socket_path());
  auto ctx = context();
  // The line limit appears in the expected text, so the two must change together. The count of
  // three hangs on the pause set here and on the deadline that `context()` leaves in place.
  ctx.timing.gameinfo_line_limit = 100ms;
  ctx.timing.gameinfo_pause = 500ms;
  ctx.clock = std::make_shared<ManualClock>();
  auto info = vpm_request_gameinfo([] { return true; }, ctx);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(),
            "VPM_COMM GAMEINFO indisponible après 3 tentatives (dernier : VPM IPC: read timed out after 100ms)");
}

TEST_P(GameinfoTest, VpxGoneBetweenAttemptsEndsTheRequestAtOnce) {
  auto fake = script();
  fake.on_gameinfo = gameinfo_answers(GetParam(), {{"ERR:no_game"}});
  FakeEmulator emulator(fake, socket_path());
  int asked = 0;
  // Says yes twice and then no. Two connections go with the two positive answers, and the third
  // question ends the request without another attempt or the wait for the deadline.
  auto info = vpm_request_gameinfo([&asked] { return ++asked < 3; }, context());
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "VPX s'est fermé avant que VPinMAME ne réponde");
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(emulator.connections(), 2);
}

// Names the instances after their encoding, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(BothEncodings, GameinfoTest, ::testing::Values(FakeEncoding::utf8, FakeEncoding::utf16),
                         [](const auto& param_info) { return std::string(testing::encoding_name(param_info.param)); });

class PlayTest : public testing::PipeTest {};

// No emulator is started. A failed connect spends clock time of its own, which is why far fewer
// attempts fit than the 41 made when the pipe answers at once.
TEST_F(PlayTest, WithoutAPipeAboutSixAttemptsFitTheTwentySeconds) {
  auto ctx = context();
  ctx.timing = VpmTiming{};
  ctx.clock = std::make_shared<ManualClock>();
  auto info = vpm_request_gameinfo([] { return true; }, ctx);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(),
            "VPM_COMM GAMEINFO indisponible après 6 tentatives (dernier : VPM pipe connect failed: No such file or "
            "directory (os error 2))");
}

TEST_F(PlayTest, TheProbeAnswersTheReplyAndClosesItsConnection) {
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto reply = probe_vpinmame_for_game_infos(context());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "OK\nFake Table (Tavrix)\nrom=tst_100");
  // The page receives the reply as one JSON string with escaped line breaks, not as a list of
  // lines.
  EXPECT_EQ(nlohmann::json(*reply).dump(), R"("OK\nFake Table (Tavrix)\nrom=tst_100")");
}

TEST_F(PlayTest, TheProbeGivesUpAfterItsLimit) {
  FakeScript script;
  script.on_gameinfo = [](const FakeRequest&) { return FakeReply{"", 0ms, FakeReply::Then::silent}; };
  FakeEmulator emulator(script, socket_path());
  // The probe thread outlives the call: its context holds nothing of this test.
  VpmContext ctx = default_vpm_context();
  ctx.timing = testing::fast_timing();
  // The probe limit is a tenth of the line limit, so the probe must stop waiting while its thread
  // is still inside the read.
  ctx.timing.probe_limit = 200ms;
  ctx.timing.gameinfo_line_limit = 2s;
  // A deadline of zero allows one attempt, so the thread left behind ends after it and does not go
  // on asking.
  ctx.timing.gameinfo_deadline = 0ns;
  const auto started = std::chrono::steady_clock::now();
  auto reply = probe_vpinmame_for_game_infos(ctx);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "VPM pipe probe timed out");
  // Shows that the call did not wait for the read to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, ctx.timing.gameinfo_line_limit);
}

TEST_F(PlayTest, TheProbePassesTheRequestsFailureOn) {
  auto ctx = default_vpm_context();
  ctx.timing = testing::fast_timing();
  // One attempt only, so the request fails by itself before the probe limit and its own text has
  // to come through.
  ctx.timing.gameinfo_deadline = 0ns;
  auto reply = probe_vpinmame_for_game_infos(ctx);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "VPM_COMM GAMEINFO indisponible après 1 tentatives (dernier : VPM pipe connect failed: No such file or "
            "directory (os error 2))");
}

TEST_F(PlayTest, ReadyNeedsThePlayerWindowThenAnOpenPipe) {
  std::vector<std::string> asked;
  auto ctx = context();
  ctx.timing = VpmTiming{};
  auto clock = std::make_shared<ManualClock>();
  ctx.clock = clock;
  // The capture by reference is valid because the context is used only within this test.
  ctx.window_exists = [&asked](std::string_view title) {
    asked.emplace_back(title);
    return false;
  };
  {
    // The pipe is open here, so the refusal can come only from the missing window. The zero
    // connections show that the window is asked about first. The scope ends the emulator before
    // the next step.
    FakeEmulator emulator(FakeScript{}, socket_path());
    EXPECT_FALSE(check_if_vpx_is_ready(ctx));
    EXPECT_EQ(asked, std::vector<std::string>{"Visual Pinball Player"});
    EXPECT_EQ(emulator.connections(), 0);
  }
  ctx.window_exists = [](std::string_view) { return true; };
  EXPECT_FALSE(check_if_vpx_is_ready(ctx));
  // Twelve pauses of 75 ms, 900 ms in all, before the pipe is given up. The same clock served the
  // call without a window, so that refusal did not sleep at all.
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(12, 75ms));

  FakeEmulator emulator(FakeScript{}, socket_path());
  EXPECT_TRUE(check_if_vpx_is_ready(ctx));
  // Opened and closed without a word.
  EXPECT_TRUE(emulator.wait_for_empty_connections(1, kBound));
  EXPECT_TRUE(emulator.request_lines().empty());
}

TEST_F(PlayTest, ReadyFindsTheRealPlayerWindowOnTheDisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  FakeEmulatorProcess vpx({"--socket", socket_path().string(), "--window", "Visual Pinball Player"}, {});
  ASSERT_TRUE(vpx.ready());
  auto ctx = context();
  // Puts the real window search in place of the fixture's, so this test depends on a window owned
  // by another process.
  ctx.window_exists = default_vpm_context().window_exists;
  EXPECT_TRUE(check_if_vpx_is_ready(ctx));
}

TEST(PlatformWindows, FindsATopLevelWindowByItsExactTitle) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  testing::TempDir temp;
  // The process number keeps parallel runs from finding each other's window.
  const std::string title = "Tavrix window search " + std::to_string(::getpid());
  FakeEmulatorProcess owner({"--socket", (temp.path() / "s").string(), "--window", title}, {});
  ASSERT_TRUE(owner.ready());
  EXPECT_TRUE(platform::find_window_by_title(title).has_value());
  // One blank more or one letter less must not match, so a search by prefix or by part would fail
  // here.
  EXPECT_FALSE(platform::find_window_by_title(title + " ").has_value());
  EXPECT_FALSE(platform::find_window_by_title(title.substr(1)).has_value());
}

// Blanks around the line and after the equals sign are dropped, but the key must be followed
// directly by that sign. Errors quote the line as received, with control characters escaped. A
// single plus is accepted, a minus or a second sign is not, and 2^64 is refused and does not wrap
// to 0.
TEST(Ramdump, PartsOfTheReplyAreParsedAsWritten) {
  EXPECT_EQ(parse_ramdump_field("  len= 16 \n", "len").value(), "16");
  EXPECT_EQ(parse_ramdump_field("len\n", "len").error(), R"(RAMDUMP: expected len= line, got "len\n")");
  EXPECT_EQ(parse_ramdump_field("lenx=1", "len").error(), R"(RAMDUMP: expected len= line, got "lenx=1")");
  EXPECT_EQ(parse_ramdump_len("len=+16").value(), 16u);
  EXPECT_EQ(parse_ramdump_len("len=").error(), R"(RAMDUMP: bad len "len=")");
  EXPECT_EQ(parse_ramdump_len("len=-1").error(), R"(RAMDUMP: bad len "len=-1")");
  EXPECT_EQ(parse_ramdump_len("len=++1").error(), R"(RAMDUMP: bad len "len=++1")");
  EXPECT_EQ(parse_ramdump_len("len=18446744073709551616").error(), R"(RAMDUMP: bad len "len=18446744073709551616")");
  EXPECT_EQ(parse_ramdump_len("len=33554432").value(), 33554432u);
  // The cap is 32 * 1024 * 1024 = 33554432 bytes, and the cap itself is still allowed.
  EXPECT_EQ(parse_ramdump_len("len=33554433").error(), "RAMDUMP: len 33554433 exceeds cap 33554432");
}

TEST(Ramdump, SummariesShowTheFirst32BytesInHex) {
  struct Case {
    std::size_t size;
    std::string summary;
  };
  std::string bytes;
  // Multiples of nine, taken modulo 256: byte 28 is 252 (fc) and byte 29 is 261 - 256 = 5 (05).
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i * 9));
  const std::string hex32 = "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17";
  // The range in brackets ends at the smaller of the length and 32. The ellipsis appears from 33
  // bytes on, when something has been left out.
  const std::vector<Case> cases = {
      {0, "OK len=0 hex[0..0]="},
      {2, "OK len=2 hex[0..2]=0009"},
      {32, "OK len=32 hex[0..32]=" + hex32},
      {33, "OK len=33 hex[0..32]=" + hex32 + " \u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(ramdump_summary(as_bytes(std::string_view(bytes).substr(0, c.size))), c.summary);
  }
}

TEST(Ramdump, TheEventPayloadKeepsItsKeyOrderAndExactNumbers) {
  // 29 bytes: a length whose buffer the string library grows past it.
  EXPECT_EQ(written_json(ramdump_event_writer({{}, 1, 0, std::nullopt})), R"({"dump":"","seq":1,"epoch":0})");
  // The script first tests whether the page's receiver exists, so an event sent before the page
  // has set it up does nothing.
  EXPECT_EQ(
      shell::event_script(kRamdumpEvent, ramdump_event_writer({{}, 1, 0, std::nullopt}), kMainWindow),
      R"(window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.event("VPX_RAMDUMP",{"dump":"","seq":1,"epoch":0},"main"))");
  EXPECT_EQ(written_json(ramdump_event_writer({as_bytes(testing::fake_default_dump()), 1, 0, std::nullopt})),
            R"({"dump":"AAECAwQFBgcICQoLDA0ODw==","seq":1,"epoch":0})");
  // 9007199254740993 is 2^53 + 1, which a double would round to ...992. The expected text
  // therefore shows that these numbers are written as integers.
  EXPECT_EQ(
      written_json(ramdump_event_writer({{},
                                         18446744073709551615u,
                                         9007199254740993u,
                                         RamdumpSignature{4294967295u, 18446744073709551615u, std::string(64, 'a')}})),
      R"({"dump":"","seq":18446744073709551615,"epoch":9007199254740993,"signature":{"kid":4294967295,)"
      R"("ms":18446744073709551615,"mac":")" +
          std::string(64, 'a') + R"("}})");
}

// The payload as it was built before it was written straight to text: a JSON value.
nlohmann::ordered_json value_payload(std::span<const std::byte> snapshot, std::uint64_t seq, std::uint64_t epoch,
                                     const std::optional<RamdumpSignature>& signature) {
  // The ordered type keeps the keys as listed, and the signature is added last and only if there
  // is one. A `null` in its place would change the text.
  nlohmann::ordered_json payload = {{"dump", core::base64_encode(snapshot)}, {"seq", seq}, {"epoch", epoch}};
  if (signature) payload["signature"] = {{"kid", signature->kid}, {"ms", signature->ms}, {"mac", signature->mac}};
  return payload;
}

TEST(Ramdump, TheWrittenPayloadIsTheValueThePageGot) {
  std::string every_byte(256 * 3, '\0');
  // Each byte value occurs three times in a row of 768 bytes, so values fall on different
  // positions within the groups of three that base64 encodes.
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<char>(i % 256);
  // 3 MiB and one byte leave a remainder of 1 modulo 3, which takes two padding signs. Without its
  // first byte the length divides evenly and takes none, and the 2 MiB case leaves 2 and takes
  // one.
  std::string noise(3 * 1024 * 1024 + 1, '\0');
  // A fixed start value makes the noise the same in each run; unsigned overflow simply wraps.
  std::uint32_t state = 7;
  for (auto& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  const RamdumpSignature signature{7, 1700000000123,
                                   "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"};
  struct Case {
    std::string bytes;
    std::optional<RamdumpSignature> signature;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"\xff", std::nullopt},
      {std::string("\0\xfe", 2), signature},
      {"\"\\\n", std::nullopt},
      {every_byte.substr(0, 57), std::nullopt},
      {every_byte.substr(200, 57), signature},
      {every_byte, std::nullopt},
      {std::string(2 * 1024 * 1024, '\xff'), signature},
      {noise, std::nullopt},
      {noise.substr(1), signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes, " << (c.signature ? "signed" : "unsigned"));
    const auto bytes = as_bytes(c.bytes);
    const auto expected = value_payload(bytes, 42, 3, c.signature);
    const JsonWriter writer = ramdump_event_writer({bytes, 42, 3, c.signature});
    const std::string written = written_json(writer);
    // `size` covers the text without the dump, so the two parts must add up exactly. A wrong sum
    // would mean a buffer that is too short or has unused bytes at its end.
    ASSERT_EQ(written.size(), writer.size + core::base64_encoded_size(bytes.size()));
    EXPECT_EQ(nlohmann::ordered_json::parse(written), expected);
    // Byte for byte what the bridge wrote from the value, so the page reads the same text
    // (compared as booleans: a failure would print megabytes).
    EXPECT_TRUE(written == expected.dump(-1, ' ', true));
    EXPECT_TRUE(shell::event_script(kRamdumpEvent, writer, kMainWindow) ==
                shell::event_script(kRamdumpEvent, expected, kMainWindow));
    // The shell may hand the dump's bytes over apart: the text without them leaves the string
    // empty where the dump goes, and they are the snapshot itself.
    ASSERT_TRUE(writer.base64.has_value());
    EXPECT_EQ(writer.base64->key, "dump");
    // The same address, not just the same content: the writer refers to the snapshot, which must
    // therefore outlive it.
    EXPECT_EQ(writer.base64->bytes.data(), bytes.data());
    EXPECT_EQ(writer.base64->bytes.size(), bytes.size());
    // The buffer has exactly the size announced, which is all that `write` may fill when the dump
    // is left out.
    std::string rest(writer.size, '\0');
    writer.write(rest.data());
    ASSERT_LE(writer.base64->offset, rest.size());
    // The offset lies between the two quotes of the empty string. The text begins with {"dump":"
    // and that is nine characters, so the dump belongs at offset 9.
    EXPECT_EQ(rest.substr(writer.base64->offset - 1, 2), "\"\"");
    // Putting the dump in at that offset must give the same text as writing it in one go, so both
    // ways of delivery are equal for the page.
    EXPECT_TRUE(with_base64_at(rest, writer.base64->offset, bytes) == written);
  }
}

// One reply and what should come of it. With `error` set, nothing else is compared. Otherwise an
// absent `mac` means that no signature is expected, and an empty `summary` means that the summary
// is not checked.
struct ReplyCase {
  std::string name;
  FakeEncoding encoding;
  // Tells the reader to expect the kid, ms and mac lines between the length and the snapshot.
  bool signed_request;
  std::string reply;  // written after the request, as is
  // Expected: an error text, or the reply's parts.
  std::optional<std::string> error;
  std::string dump = {};
  std::optional<std::string> error_line = {};
  std::optional<std::string> mac = {};
  std::string summary = {};
};

class RamdumpReplyTest : public testing::PipeTest {};

TEST_F(RamdumpReplyTest, RepliesAreReadAndCheckedLineByLine) {
  const auto u8 = FakeEncoding::utf8;
  const auto u16 = FakeEncoding::utf16;
  const std::string dump = testing::fake_default_dump();
  const std::string mac = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  const std::string lower_mac = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::string summary16 = "OK len=16 hex[0..16]=000102030405060708090a0b0c0d0e0f";
  const std::string sig_lines = "kid=7\nms=1700000000123\nmac=" + lower_mac + "\n";
  // The status line is the only one that follows the emulator's encoding; the length, the
  // signature and the snapshot are single bytes even on a UTF-16 connection, where a single-byte
  // status is accepted as well. "ok" may be in lower case, but the keys may not change case. An
  // error line is a valid reply without a snapshot. kid has to fit 32 bits and ms 64, so 2^32 and
  // 2^64 are each refused by one. The mac needs exactly 64 hex digits and is returned in lower
  // case.
  const std::vector<ReplyCase> cases = {
      {"unsigned", u8, false, "OK\nlen=16\n" + dump, std::nullopt, kDefaultDump, std::nullopt, std::nullopt, summary16},
      {"lower-case ok with blanks", u8, false, " ok \r\nlen= 16 \r\n" + dump, std::nullopt, kDefaultDump},
      {"okay", u8, false, "OKAY\n", R"(RAMDUMP: expected OK or ERR, got "OKAY")"},
      {"empty snapshot", u8, false, "OK\nlen=0\n", std::nullopt, "", std::nullopt, std::nullopt, "OK len=0 hex[0..0]="},
      {"upper-case key", u8, false, "OK\nLEN=16\n", R"(RAMDUMP: expected len= line, got "LEN=16\n")"},
      {"bad length", u8, false, "OK\nlen=abc\n", R"(RAMDUMP: bad len "len=abc\n")"},
      {"above the cap", u8, true, "OK\nlen=33554433\n", "RAMDUMP: len 33554433 exceeds cap 33554432"},
      {"error line", u8, true, "ERR:unknown_command\n", std::nullopt, "", "ERR:unknown_command", std::nullopt,
       "ERR:unknown_command"},
      {"signed", u8, true, "OK\nlen=16\nkid=7\nms=1700000000123\nmac=" + mac + "\n" + dump, std::nullopt, kDefaultDump,
       std::nullopt, lower_mac, summary16 + " kid=7 ms=1700000000123"},
      {"largest ms", u8, true, "OK\nlen=0\nkid=4294967295\nms=18446744073709551615\nmac=" + mac + "\n", std::nullopt,
       "", std::nullopt, lower_mac},
      {"kid of 2^32", u8, true, "OK\nlen=0\nkid=4294967296\nms=1\nmac=" + mac + "\n",
       R"(RAMDUMP2: bad kid "kid=4294967296\n")"},
      {"bad ms", u8, true, "OK\nlen=0\nkid=1\nms=18446744073709551616\nmac=" + mac + "\n",
       R"(RAMDUMP2: bad ms "ms=18446744073709551616\n")"},
      {"63 digits", u8, true, "OK\nlen=0\nkid=1\nms=1\nmac=" + mac.substr(1) + "\n",
       "RAMDUMP2: bad mac \"mac=" + mac.substr(1) + "\\n\""},
      {"65 digits", u8, true, "OK\nlen=0\nkid=1\nms=1\nmac=" + mac + "0\n",
       "RAMDUMP2: bad mac \"mac=" + mac + "0\\n\""},
      {"letter g", u8, true, "OK\nlen=0\nkid=1\nms=1\nmac=g" + mac.substr(1) + "\n",
       "RAMDUMP2: bad mac \"mac=g" + mac.substr(1) + "\\n\""},
      {"cut snapshot", u8, false, "OK\nlen=16\nabc", "VPM IPC read exact: failed to fill whole buffer"},
      {"utf16 status", u16, false, testing::fake_ramdump_reply(u16, dump, std::nullopt), std::nullopt, kDefaultDump},
      {"utf16 status with CR", u16, false, testing::fake_line(u16, "OK\r") + "len=16\n" + dump, std::nullopt,
       kDefaultDump},
      {"single-byte status on utf16", u16, true, testing::fake_ramdump_reply(u16, dump, FakeSignature{}, true),
       std::nullopt, kDefaultDump, std::nullopt, lower_mac},
      {"utf16 length line", u16, false, testing::fake_line(u16, "OK") + testing::fake_line(u16, "len=16"),
       "RAMDUMP: expected len= line, got \"l\\0e\\0n\\0=\\01\\06\\0\""},
      {"utf16 error line", u16, false, testing::fake_line(u16, "ERR:no_game"), std::nullopt, "", "ERR:no_game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to precede the connect below, because the encoding changes from case to case within one
    // test.
    use_encoding(c.encoding);
    FakeScript script;
    script.encoding = c.encoding;
    // Closing after the reply turns a snapshot that is too short into an immediate read error; an
    // open connection would wait for the time limit instead.
    script.on_ramdump = [reply = c.reply](const FakeRequest&) { return FakeReply{reply, 0ms, FakeReply::Then::close}; };
    FakeEmulator emulator(script, socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    // The signed form carries the nonce and the sequence number on the request line.
    const std::string line = c.signed_request ? "RAMDUMP2 " + std::string(kNonce) + " 1" : "RAMDUMP";
    auto reply = vpm_request_ramdump(*pipe, line, c.signed_request, 1s);
    if (c.error) {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(core::base64_encode(reply->snapshot), c.dump);
    EXPECT_EQ(reply->error_line, c.error_line);
    EXPECT_EQ(reply->signature.has_value(), c.mac.has_value());
    if (c.mac) {
      EXPECT_EQ(reply->signature->mac, *c.mac);
    }
    if (!c.summary.empty()) {
      EXPECT_EQ(reply->summary, c.summary);
    }
    // Exactly one line was sent, so a failed or signed request is not repeated at this level.
    EXPECT_EQ(emulator.command_lines(), std::vector<std::string>{line});
  }
}

TEST_F(RamdumpReplyTest, ASnapshotAtTheCapIsAccepted) {
  std::string big(kRamdumpCap, '\0');
  // One mark per 4096 bytes, the block number modulo 256, is enough to notice a block that was
  // lost or moved.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
  FakeScript script;
  // Captured by reference to avoid a copy of 32 MiB; the text is declared before the emulator and
  // so outlives it.
  script.on_ramdump = [&big](const FakeRequest&) { return FakeReply{"OK\nlen=33554432\n" + big}; };
  FakeEmulator emulator(script, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  auto reply = vpm_request_ramdump(*pipe, "RAMDUMP", false, 10s);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->snapshot, as_bytes(big));
}

TEST(RamdumpSessionCommands, NoncesAreTrimmedLowerCasedAndHexOnly) {
  struct Case {
    std::string text;
    std::optional<std::string> nonce;
  };
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  // Blanks at both ends are trimmed, Unicode ones such as U+3000 included, before the length is
  // checked. 31 and 33 digits are both refused, since the nonce is not padded or cut.
  const std::vector<Case> cases = {
      {std::string(kNonce), std::string(kNonce)},
      {upper, std::string(kNonce)},
      {"\t " + upper + "\u3000", std::string(kNonce)},
      {upper.substr(1), std::nullopt},
      {upper + "0", std::nullopt},
      {"g" + upper.substr(1), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_ramdump_nonce(c.text), c.nonce);
  }
}

TEST(RamdumpSessionCommands, OpeningRaisesTheEpochAndRestartsTheSequence) {
  RamdumpSessionRecord record;
  testing::LogRecorder log;
  VpmContext ctx;
  ctx.log = [&log](log::Level level, std::string_view text) { log.add(level, text); };

  // Epoch 0 means that no session was opened yet. Tickets can be drawn even then, and they count
  // from 1.
  EXPECT_EQ(record.snapshot().epoch, 0u);
  EXPECT_EQ(record.take_ticket().seq, 1u);
  EXPECT_EQ(record.take_ticket().seq, 2u);
  EXPECT_EQ(open_ramdump_session(record, "0123456789ABCDEF0123456789ABCDEF", ctx), 1u);
  auto ticket = record.take_ticket();
  // Two tickets were drawn before the opening, so a 1 here proves the restart. The ticket carries
  // the sequence number, epoch and nonce together, so they belong to the same session.
  EXPECT_EQ(ticket.seq, 1u);
  EXPECT_EQ(ticket.epoch, 1u);
  EXPECT_EQ(ticket.nonce, std::string(kNonce));

  record.clear();
  const auto cleared = record.snapshot();
  // Clearing changes the active mark and nothing else. `seq` is the next number to be given out,
  // hence 2 after one ticket.
  EXPECT_FALSE(cleared.active);
  EXPECT_EQ(cleared.nonce, std::string(kNonce));
  EXPECT_EQ(cleared.epoch, 1u);
  EXPECT_EQ(cleared.seq, 2u);

  // Leaving the nonce out is a normal choice and logs nothing.
  EXPECT_EQ(open_ramdump_session(record, std::nullopt, ctx), 2u);
  EXPECT_TRUE(log.lines().empty());
  // 31 digits. The session opens all the same, active and with a new epoch, but without a nonce,
  // so snapshots go unsigned and one warning tells why.
  EXPECT_EQ(open_ramdump_session(record, "0123456789abcdef0123456789abcde", ctx), 3u);
  const auto refused = record.snapshot();
  EXPECT_TRUE(refused.active);
  EXPECT_EQ(refused.nonce, std::nullopt);
  EXPECT_EQ(refused.seq, 1u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, log::Level::Warn);
  EXPECT_EQ(log.lines()[0].text,
            "[play] set_ramdump_session: the nonce is not 32 hexadecimal digits; the snapshots of this session are "
            "sent unsigned");
}

TEST(RamdumpSessionCommands, TheCommandsWorkOnTheProcessRecord) {
  // The record belongs to the whole process and other tests may have used it, so the epochs are
  // compared with the value found here.
  const auto before = ramdump_session().snapshot().epoch;
  EXPECT_EQ(set_ramdump_session(kNonce), before + 1);
  EXPECT_EQ(ramdump_session().snapshot().nonce, std::string(kNonce));
  clear_ramdump_session();
  EXPECT_FALSE(ramdump_session().active());
  // Clearing in between did not raise the epoch, so the second opening makes it two more than at
  // the start.
  EXPECT_EQ(set_ramdump_session(std::nullopt), before + 2);
  EXPECT_TRUE(ramdump_session().active());
}

// The relay on a thread of its own, stopped and joined at the end of the scope.
class Relay {
 public:
  // The caller keeps ownership of the record, which must outlive the relay. The stop flag is
  // shared with the thread.
  Relay(VpmPipe pipe, std::shared_ptr<RecordingApp> app, VpmContext ctx, RamdumpSessionRecord& record)
      : stop_(std::make_shared<std::atomic<bool>>(false)) {
    auto thread = start_ramdump_relay(std::move(pipe), stop_, std::move(app), std::move(ctx), record);
    // If the thread could not be started, `thread_` stays empty and `stop()` has nothing to join.
    if (thread) thread_ = std::move(*thread);
  }
  ~Relay() { stop(); }
  void stop() {
    // The flag has to be set before the join, which would otherwise wait for a loop that does not
    // end. A second call, such as the destructor's after an explicit stop, finds the thread
    // already joined.
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
  }
  const StopFlag& flag() const { return stop_; }

 private:
  StopFlag stop_;
  platform::Thread thread_;
};

class RelayTest : public EncodedPipeTest {
 protected:
  // Checks the window and event name of each event on the way. Called after the relay has stopped,
  // it returns a list that no longer grows.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& event : app_->events()) {
      EXPECT_EQ(event.label, "main");
      EXPECT_EQ(event.event, "VPX_RAMDUMP");
      out.push_back(event.payload);
    }
    return out;
  }
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  // A record per test, so epochs start at 0 and do not depend on the process record.
  RamdumpSessionRecord record_;
};

std::string unsigned_payload(std::uint64_t seq, std::uint64_t epoch) {
  return R"({"dump":"AAECAwQFBgcICQoLDA0ODw==","seq":)" + std::to_string(seq) + R"(,"epoch":)" + std::to_string(epoch) +
         "}";
}

// The mac is in lower case, the form in which the reader delivers it.
std::string signed_payload(std::uint64_t seq, std::uint64_t epoch) {
  return R"({"dump":"AAECAwQFBgcICQoLDA0ODw==","seq":)" + std::to_string(seq) + R"(,"epoch":)" + std::to_string(epoch) +
         R"(,"signature":{"kid":7,"ms":1700000000123,"mac":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}})";
}

TEST_P(RelayTest, BeforeAnySessionSnapshotsGoUnsignedWithEpochZero) {
  FakeEmulator emulator(script(), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  Relay relay(std::move(*pipe), app_, context(), record_);
  // The relay may emit more than three before it stops, so the checks below run over whatever
  // arrived and demand only a minimum.
  ASSERT_TRUE(app_->wait_for_events(3, kBound));
  relay.stop();
  const auto got = payloads();
  ASSERT_GE(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], unsigned_payload(i + 1, 0));
  for (const auto& line : emulator.command_lines()) EXPECT_EQ(line, "RAMDUMP");
  EXPECT_EQ(emulator.connections(), 1);
  EXPECT_TRUE(log_.written().empty());
}

TEST_P(RelayTest, ASessionNonceSignsTheRequestsInLowerCase) {
  FakeEmulator emulator(script(), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  // Opened before the relay starts; otherwise the first requests could go out unsigned with epoch
  // 0.
  const auto epoch = open_ramdump_session(record_, "0123456789ABCDEF0123456789ABCDEF", context());
  Relay relay(std::move(*pipe), app_, context(), record_);
  ASSERT_TRUE(app_->wait_for_events(2, kBound));
  relay.stop();
  const auto lines = emulator.command_lines();
  ASSERT_GE(lines.size(), 2u);
  // The number at the end of the line is the ticket's sequence number, the same one that appears
  // in the event.
  EXPECT_EQ(lines[0], "RAMDUMP2 " + std::string(kNonce) + " 1");
  EXPECT_EQ(lines[1], "RAMDUMP2 " + std::string(kNonce) + " 2");
  const auto got = payloads();
  EXPECT_EQ(got[0], signed_payload(1, epoch));
  EXPECT_EQ(got[1], signed_payload(2, epoch));
}

TEST_P(RelayTest, AnEmulatorWithoutRamdump2GetsUnsignedRequestsWithTheSameSequence) {
  auto fake = script();
  const auto encoding = GetParam();
  fake.on_ramdump = [encoding](const FakeRequest& request) {
    // The older emulator is imitated by refusing the signed command alone.
    if (request.line.starts_with("RAMDUMP2 ")) return FakeReply{testing::fake_line(encoding, "ERR:unknown_command")};
    return FakeReply{testing::fake_ramdump_reply(encoding, testing::fake_default_dump(), std::nullopt)};
  };
  FakeEmulator emulator(fake, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  open_ramdump_session(record_, kNonce, context());
  Relay relay(std::move(*pipe), app_, context(), record_);
  ASSERT_TRUE(app_->wait_for_events(3, kBound));
  // A new session of the same game stays unsigned.
  open_ramdump_session(record_, kNonce, context());
  ASSERT_TRUE(app_->wait_for_events(5, kBound));
  relay.stop();
  const auto lines = emulator.command_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "RAMDUMP2 " + std::string(kNonce) + " 1");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "RAMDUMP");
  const auto got = payloads();
  // The refused request and its unsigned repeat share ticket 1. A new ticket for the repeat would
  // leave a gap, and the page would see 2 first.
  EXPECT_EQ(got[0], unsigned_payload(1, 1));
  EXPECT_EQ(got[1], unsigned_payload(2, 1));
  // The notice appears once, although two sessions were opened: the relay remembers the refusal
  // and does not try the signed form again.
  EXPECT_EQ(out_.str(), "RAMDUMP2 unsupported by this VPinMAME, sending unsigned RAMDUMP\n");
}

TEST_P(RelayTest, ClearingStopsTheRequestsAndANewSessionResumesAtOne) {
  FakeEmulator emulator(script(), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  // Counts the relay's sleeps, which gives the test a way to wait for ticks that leave no other
  // trace.
  auto clock = std::make_shared<CountingClock>();
  auto ctx = context();
  ctx.clock = clock;
  Relay relay(std::move(*pipe), app_, ctx, record_);
  ASSERT_TRUE(app_->wait_for_events(2, kBound));
  record_.clear();
  // A request in flight may still finish; after it the relay only ticks.
  const int ticks = clock->sleeps();
  ASSERT_TRUE(clock->wait_for_sleeps(ticks + 2, kBound));
  // Two sleeps after the clearing a request in flight has ended, so this count is stable. Four
  // more sleeps must not raise it.
  const auto requests_when_idle = emulator.command_lines().size();
  ASSERT_TRUE(clock->wait_for_sleeps(ticks + 6, kBound));
  EXPECT_EQ(emulator.command_lines().size(), requests_when_idle);
  const auto seen = app_->events().size();
  const auto epoch = open_ramdump_session(record_, std::nullopt, ctx);
  ASSERT_TRUE(app_->wait_for_events(seen + 2, kBound));
  relay.stop();
  const auto got = payloads();
  // Index `seen` is the first event of the new session. It starts again at 1 and carries the new
  // epoch, by which the page can tell it from the earlier snapshots.
  EXPECT_EQ(got[seen], unsigned_payload(1, epoch));
  EXPECT_EQ(got[seen + 1], unsigned_payload(2, epoch));
}

TEST_P(RelayTest, ErrorLinesEmitNothingAndKeepTheConnection) {
  auto fake = script();
  const auto encoding = GetParam();
  fake.on_ramdump = [encoding](const FakeRequest&) { return FakeReply{testing::fake_line(encoding, "ERR:no_game")}; };
  FakeEmulator emulator(fake, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  Relay relay(std::move(*pipe), app_, context(), record_);
  ASSERT_TRUE(emulator.wait_for_commands(4, kBound));
  relay.stop();
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(log_.written().empty());
  EXPECT_EQ(emulator.connections(), 1);
  // Every request used up a sequence number.
  EXPECT_EQ(record_.snapshot().seq, emulator.command_lines().size() + 1);
}

TEST_P(RelayTest, ARequestThatTimesOutIsFollowedByAReconnect) {
  auto fake = script();
  const auto encoding = GetParam();
  fake.on_ramdump = [encoding](const FakeRequest& request) {
    FakeReply reply{testing::fake_ramdump_reply(encoding, testing::fake_default_dump(), std::nullopt)};
    // The greeting's PING counts as a request, so index 3 is the second snapshot. The condition on
    // the connection lets the relay succeed after it has reconnected.
    if (request.connection == 1 && request.index == 3) reply = FakeReply{"", 0ms, FakeReply::Then::silent};
    return reply;
  };
  FakeEmulator emulator(fake, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  auto ctx = context();
  ctx.timing.relay_request_limit = 300ms;
  Relay relay(std::move(*pipe), app_, ctx, record_);
  // Events can arrive only after the reconnect once the second request has hung, so this wait also
  // covers the time limit of 300 ms.
  ASSERT_TRUE(app_->wait_for_events(3, kBound));
  ASSERT_TRUE(log_.wait_for_text("RAMDUMP: VPM pipe reconnected", kBound));
  relay.stop();
  const auto written = log_.written();
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], "RAMDUMP error (reconnecting pipe): VPM IPC: read timed out after 300ms");
  EXPECT_EQ(written[1], "RAMDUMP: VPM pipe reconnected");
  EXPECT_EQ(emulator.connections(), 2);
  const auto got = payloads();
  EXPECT_EQ(got[0], unsigned_payload(1, 0));
  // Ticket 2 was spent on the request that timed out and is not used again.
  EXPECT_EQ(got[1], unsigned_payload(3, 0));
}

TEST_P(RelayTest, TheRelayReconnectsAfterTheEmulatorHasGone) {
  // Held by pointer so that it can be replaced on the same socket path later in the test.
  auto emulator = std::make_unique<FakeEmulator>(script(), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  Relay relay(std::move(*pipe), app_, context(), record_);
  ASSERT_TRUE(app_->wait_for_events(1, kBound));
  emulator->stop();
  // Waiting for this line makes sure that the relay has met the missing socket at least once
  // before the new emulator appears.
  ASSERT_TRUE(log_.wait_for_text(
      "RAMDUMP: VPM pipe reconnect failed: VPM pipe connect failed: No such file or directory (os error 2)", kBound));
  // Taken while no emulator is running, so the next two events must come from the new one.
  const auto before = app_->events().size();
  // The new emulator is constructed before the old object is destroyed, so the explicit stop above
  // is needed to give up the path first.
  emulator = std::make_unique<FakeEmulator>(script(), socket_path());
  ASSERT_TRUE(app_->wait_for_events(before + 2, kBound));
  relay.stop();
  const auto written = log_.written();
  ASSERT_FALSE(written.empty());
  // Only the beginning is compared, because the rest depends on the moment at which the connection
  // broke.
  EXPECT_TRUE(written[0].starts_with("RAMDUMP error (reconnecting pipe): ")) << written[0];
  // Failed tries may repeat in the log, but success is logged once per reconnect.
  EXPECT_EQ(std::count(written.begin(), written.end(), "RAMDUMP: VPM pipe reconnected"), 1);
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, RelayTest, ::testing::Values(FakeEncoding::utf8, FakeEncoding::utf16),
                         [](const auto& param_info) { return std::string(testing::encoding_name(param_info.param)); });

// Tests that do not depend on the encoding and so run once.
class RelayTimingTest : public testing::PipeTest {
 protected:
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  RamdumpSessionRecord record_;
};

TEST_F(RelayTimingTest, AFailedEmitIsLoggedAndTheRelayGoesOn) {
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  // Set before the relay starts, so that even the first emit fails.
  app_->set_failing(true);
  Relay relay(std::move(*pipe), app_, context(), record_);
  ASSERT_TRUE(app_->wait_for_attempts(2, kBound));
  relay.stop();
  const auto written = log_.written();
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], "emit VPX_RAMDUMP: the window has gone");
  // A second emit error directly after the first shows that the relay did not treat it as a broken
  // pipe and reconnect.
  EXPECT_EQ(written[1], "emit VPX_RAMDUMP: the window has gone");
}

TEST_F(RelayTimingTest, AStopDuringTheSleepEndsTheRelayWithoutARequest) {
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  auto ctx = context();
  // Long enough for the flag below to be set while the relay is still in its first sleep.
  ctx.timing.relay_tick = 300ms;
  Relay relay(std::move(*pipe), app_, ctx, record_);
  relay.flag()->store(true);
  relay.stop();
  EXPECT_TRUE(emulator.command_lines().empty());
  // The next number is still 1, so the relay looked at the flag before it drew a ticket and not
  // just before it sent.
  EXPECT_EQ(record_.snapshot().seq, 1u);
}

TEST_F(RelayTimingTest, RequestsFollowTheTickAndALateTickStartsAFreshInterval) {
  FakeScript script;
  script.on_ramdump = [](const FakeRequest& request) {
    FakeReply reply{testing::fake_ramdump_reply(FakeEncoding::utf8, testing::fake_default_dump(), std::nullopt)};
    // Delays the second snapshot, since the PING is request 1.
    if (request.index == 3) reply.delay = kSlowReply;
    return reply;
  };
  FakeEmulator emulator(script, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  auto ctx = context();
  ctx.timing.relay_tick = kRelayTick;
  // Well above the slow reply, which must count as late and not as timed out.
  ctx.timing.relay_request_limit = 2s;
  // Read before the relay exists, so the measured time to the first request cannot come out too
  // short.
  const auto started = std::chrono::steady_clock::now();
  Relay relay(std::move(*pipe), app_, ctx, record_);
  ASSERT_TRUE(app_->wait_for_events(5, kBound));
  // Five snapshots and the PING make six requests, the number indexed below.
  ASSERT_TRUE(emulator.wait_for_requests(6, kBound));
  relay.stop();
  const auto requests = emulator.requests();
  // requests[0] is the greeting's PING; the snapshots follow. Arrival times carry the
  // scheduler's jitter, hence the half-tick margins.
  ASSERT_GE(requests.size(), 6u);
  // The relay sleeps first: its first request comes a tick after the start and not at once.
  EXPECT_GE(requests[1].at - started, kRelayTick / 2);
  EXPECT_GE(requests[2].at - requests[1].at, kRelayTick / 2);
  // The slow reply made the next tick late: one request at once, then a fresh interval
  // instead of the missed ticks in a burst.
  EXPECT_GE(requests[3].at - requests[2].at, kSlowReply);
  // The slow reply covers four ticks of 100 ms. Made up for in a burst, they would leave almost no
  // time between these requests.
  EXPECT_GE(requests[4].at - requests[3].at, kRelayTick / 2);
  EXPECT_GE(requests[5].at - requests[4].at, kRelayTick / 2);
}

}  // namespace
}  // namespace tavrix::play
