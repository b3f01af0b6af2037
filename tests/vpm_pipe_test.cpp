/*
 * Exercises the client end of the VPM pipe: choosing the text encoding, formatting texts, checking
 * who serves the pipe, connecting, and reading and writing with time limits. Most of the pipe
 * tests script a fake emulator on the fixture's socket path, connect with vpm_pipe_connect, which
 * sends PING and waits for PONG, and then use the pipe it returns. Bytes a script adds after its
 * PONG stay in the stream for the read being tested. The encoding must be set before connecting,
 * and the fake's script must use the same one. Retry tests replace the clock with a manual one, so
 * pauses are recorded and not waited for.
 */
#include "session/vpm_pipe.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_emulator/vpm_test_support.hpp"
#include "platform/pipe.hpp"

namespace tavrix::play {
namespace {

using namespace std::chrono_literals;
using testing::FakeEmulator;
using testing::FakeEmulatorProcess;
using testing::FakeEncoding;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeScript;
using testing::ManualClock;

// The size is passed along because the bytes may contain zeros, which would otherwise end the text
// early.
std::string bytes_text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Gives an exact read the same result type as a line read, so that one conditional expression can
// choose between the two. An error passes through unchanged.
Result<std::string> as_text(Result<std::vector<std::byte>> bytes) {
  if (!bytes) return fail(std::move(bytes.error()));
  return bytes_text(*bytes);
}

// Linux lists each thread of the process under /proc/self/task, with its name in comm. A thread
// that ends between the listing and the open leaves the name empty and so does not count as a
// reader.
bool has_reader_thread() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "vpm-reader") return true;
  }
  return false;
}

// Whether every reader thread of a pipe is gone within bound: a thread that was joined stays
// listed a moment, until the kernel has reaped it; a blocked reader stays for good.
bool reader_threads_gone(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (has_reader_thread()) {
    // The deadline is looked at only after a reader was found, so even a bound of zero gets one
    // real check.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A server that answers PING with PONG followed by these bytes, then closes or stays.
FakeScript pong_then(FakeEncoding encoding, std::string extra, FakeReply::Then then) {
  FakeScript script;
  script.encoding = encoding;
  // The captures are copies because the script calls this after pong_then has returned.
  script.on_ping = [encoding, extra, then](const FakeRequest&) {
    // Only the PONG is encoded; the extra bytes go out as they are, which lets a case send a
    // cut-off unit or invalid text.
    return FakeReply{testing::fake_line(encoding, "PONG") + extra, 0ms, then};
  };
  return script;
}

TEST(VpmEncoding, IsChosenFromTheVariableWithItsWarnings) {
  struct Case {
    std::optional<std::string> raw;
    VpmTextEncoding encoding;
    std::string warning;
  };
  const std::string not_implemented = "VPM_COMM_ENCODING: ansi/oem/ascii not implemented; using utf8\n";
  // Names match after trimming, Unicode spaces included, and without regard to case. An unknown
  // name falls back to UTF-8 and is shown in the warning as it was compared: " Latin1 " as
  // 'latin1', and "ÄNSI" as 'änsi', so lower-casing reaches beyond ASCII. A value that is not
  // valid UTF-8 acts like an unset variable and gives no warning.
  const std::vector<Case> cases = {
      {std::nullopt, VpmTextEncoding::utf8, ""},
      {"", VpmTextEncoding::utf8, ""},
      {"  \t", VpmTextEncoding::utf8, ""},
      {"utf8", VpmTextEncoding::utf8, ""},
      {"UTF-8", VpmTextEncoding::utf8, ""},
      {" UTF-16 ", VpmTextEncoding::utf16, ""},
      {"utf16", VpmTextEncoding::utf16, ""},
      {"Unicode", VpmTextEncoding::utf16, ""},
      {"\u00A0unicode\u3000", VpmTextEncoding::utf16, ""},
      {"ACP", VpmTextEncoding::utf8, not_implemented},
      {"oem", VpmTextEncoding::utf8, not_implemented},
      {"Ascii", VpmTextEncoding::utf8, not_implemented},
      {"ansi", VpmTextEncoding::utf8, not_implemented},
      {" Latin1 ", VpmTextEncoding::utf8, "VPM_COMM_ENCODING: unknown 'latin1', using utf8\n"},
      {"ÄNSI", VpmTextEncoding::utf8, "VPM_COMM_ENCODING: unknown 'änsi', using utf8\n"},
      {"ΟΔΟΣ", VpmTextEncoding::utf8, "VPM_COMM_ENCODING: unknown 'οδος', using utf8\n"},
      {"\xff\xfe", VpmTextEncoding::utf8, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or("<unset>"));
    std::ostringstream err;
    // The view refers to the string inside the case, which lives through the call.
    EXPECT_EQ(choose_vpm_encoding(c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt, err), c.encoding);
    EXPECT_EQ(err.str(), c.warning);
  }
}

TEST(VpmTexts, DurationsAreWrittenInTheirLargestWholeUnit) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::string text;
  };
  // Seconds are the largest unit, so 74 s is not split into minutes. Below one second the text
  // steps down to ms, µs and ns. The fraction loses its trailing zeros, 1500 ms being "1.5s", but
  // keeps all nine places when they are needed, as in "1.000000001s". Zero is written in
  // nanoseconds.
  const std::vector<Case> cases = {
      {5s, "5s"},
      {10s, "10s"},
      {74s, "74s"},
      {1500ms, "1.5s"},
      {4999873214ns, "4.999873214s"},
      {500ms, "500ms"},
      {1250us, "1.25ms"},
      {250us, "250\u00B5s"},
      {999ns, "999ns"},
      {0ns, "0ns"},
      {1s + 1ns, "1.000000001s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_duration(c.duration), c.text);
  }
}

TEST(VpmTexts, QuotingEscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"len=abc\n", R"("len=abc\n")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r", R"("\t\r")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"caf\u00e9 \u2026", "\"caf\u00e9 \u2026\""},
      {"\xff", "\"\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote_text(c.text), c.quoted);
  }
}

TEST(VpmTexts, Utf16IsLittleEndianWithSurrogatePairsAndStrictOnDecoding) {
  // Each ASCII letter takes two bytes with the low one first, so four letters and the line feed
  // make 10. The explicit lengths keep the zeros in the literals.
  EXPECT_EQ(encode_utf16le("PING") + std::string("\n\0", 2), std::string("P\0I\0N\0G\0\n\0", 10));
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit D83D and its lower
  // ten, 0x200, give DE00; with the low byte first that is 3D D8 00 DE.
  EXPECT_EQ(encode_utf16le("\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
  EXPECT_EQ(decode_utf16_strict(u"OK\U0001F600").value(), "OK\U0001F600");
  // A high surrogate with nothing after it and a low one with nothing before it are both errors
  // here, unlike the lossy UTF-8 decoding, which replaces.
  EXPECT_EQ(decode_utf16_strict(std::u16string(1, char16_t{0xD800})).error(), "invalid utf-16: lone surrogate found");
  EXPECT_EQ(decode_utf16_strict(std::u16string(1, char16_t{0xDC00})).error(), "invalid utf-16: lone surrogate found");
}

TEST(VpmTexts, LossyUtf8ReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // A sequence that began well and was cut off counts as one error: E2 82 before the A gives a
  // single U+FFFD. ED A0 80 gives three, because A0 may not follow ED and so no byte there belongs
  // to a valid start. The split literals keep the letter after an escape from being read as
  // another hex digit.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xe2\x82"
       "A",
       "\uFFFDA"},
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xc3\xa9", "\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
  }
}

TEST(VpmPeer, IsAcceptedOnlyAsTheSameUserAndInsideTheRunningGame) {
  const auto descends = [](std::int64_t pid, std::int64_t ancestor) { return pid == ancestor || pid == 501; };
  struct Case {
    platform::PeerCredentials peer;
    std::optional<std::int64_t> session;
    std::optional<std::string> refusal;
  };
  // Each peer is a process id and a user id. With no game running only the user is compared, so
  // process 400 is accepted; with game 500 running it is refused, while 500 itself and its
  // descendant 501 pass. An empty refusal means accepted.
  const std::vector<Case> cases = {
      {{400, 1000}, std::nullopt, std::nullopt},
      {{400, 1001}, std::nullopt, "the pipe server runs as user 1001, not as user 1000"},
      {{500, 1000}, 500, std::nullopt},
      {{501, 1000}, 500, std::nullopt},
      {{400, 1000},
       500,
       "the pipe server (process 400) is not the running VPX (process 500) or one of its descendants"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer.pid);
    EXPECT_EQ(vpm_peer_refusal(c.peer, 1000, c.session, descends), c.refusal);
  }
}

class VpmPipeTest : public testing::PipeTest {};

TEST_F(VpmPipeTest, NoPipeIsTriedFortyOneTimesWithPausesOf75Milliseconds) {
  auto clock = std::make_shared<ManualClock>();
  auto ctx = context();
  // Puts the default timing in place of the fixture's, since the default number and length of the
  // pauses are what is checked.
  ctx.timing = VpmTiming{};
  ctx.clock = clock;
  auto pipe = vpm_pipe_connect(ctx);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "VPM pipe connect failed: No such file or directory (os error 2)");
  // Forty-one tries have 40 pauses between them and none after the last. They add up to 3 s, which
  // the manual clock records without the test having to wait.
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(40, 75ms));
}

TEST_F(VpmPipeTest, AServerThatHasGoneIsRetriedLikeAMissingPipe) {
  // A socket file that nobody listens on any more.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  // Binding creates the socket file and closing the descriptor leaves it there, so connecting is
  // refused (error 111) instead of finding no file (error 2).
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  auto clock = std::make_shared<ManualClock>();
  auto ctx = context();
  ctx.clock = clock;
  auto pipe = vpm_pipe_open(12, ctx);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "Connection refused (os error 111)");
  // The first argument of vpm_pipe_open gives the number of pauses: 12 asked for, 12 slept. The
  // error has no "VPM pipe connect failed" in front because that is added by vpm_pipe_connect,
  // which is not used here.
  EXPECT_EQ(clock->sleeps().size(), 12u);
}

TEST_F(VpmPipeTest, AnOpenFailureOfAnotherKindIsNotRetried) {
  // A Unix socket address on Linux holds 108 bytes of path, so a directory name of 120 makes any
  // socket path inside it too long.
  const auto deep = temp_.path() / std::string(120, 'd');
  std::filesystem::create_directories(deep);
  std::filesystem::permissions(deep, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  auto clock = std::make_shared<ManualClock>();
  auto ctx = context();
  ctx.clock = clock;
  auto pipe = vpm_pipe_connect(ctx);
  ASSERT_FALSE(pipe.has_value());
  EXPECT_EQ(pipe.error(), "VPM pipe connect failed: File name too long (os error 36)");
  // A path that is too long will not get shorter by waiting, so the error comes at once with no
  // pause.
  EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(VpmPipeTest, TheGreetingAcceptsPongInAnyCaseAndSkipsOtherLines) {
  struct Case {
    FakeEncoding encoding;
    std::string answer;
  };
  // White space around the word is ignored, the em space U+2003 included, and so are upper and
  // lower case. Other lines, empty ones among them, are skipped until PONG comes.
  const std::vector<Case> cases = {
      {FakeEncoding::utf8, "PONG\r\n"},
      {FakeEncoding::utf8, "pong\n"},
      {FakeEncoding::utf8, "  Pong \n"},
      {FakeEncoding::utf8, "hello\n\nstill booting\nPONG\n"},
      {FakeEncoding::utf16, testing::fake_line(FakeEncoding::utf16, "PONG\r")},
      {FakeEncoding::utf16, testing::fake_line(FakeEncoding::utf16, "\u2003pong ")},
      {FakeEncoding::utf16,
       testing::fake_line(FakeEncoding::utf16, "vpm") + testing::fake_line(FakeEncoding::utf16, "Pong")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    // Sets what the client will use; the script's encoding below sets what the fake speaks. They
    // have to agree for the greeting to be understood.
    use_encoding(c.encoding);
    FakeScript script;
    script.encoding = c.encoding;
    script.on_ping = [answer = c.answer](const FakeRequest&) { return FakeReply{answer}; };
    FakeEmulator emulator(script, socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    EXPECT_EQ(pipe->encoding(), c.encoding == FakeEncoding::utf8 ? VpmTextEncoding::utf8 : VpmTextEncoding::utf16);
    // PING is sent once, however many other lines come before the PONG.
    EXPECT_EQ(emulator.request_lines(), std::vector<std::string>{"PING"});
  }
}

TEST_F(VpmPipeTest, TheGreetingFailsOnItsFirstFailedRead) {
  struct Case {
    FakeEncoding encoding;
    bool close_on_accept;
    std::string text;
  };
  // A silent server runs into the read limit with the same text in both encodings. A closed one
  // gives different texts: the UTF-8 reader reports the end of the stream, while the UTF-16 reader
  // misses the two bytes of its next unit.
  const std::vector<Case> cases = {
      {FakeEncoding::utf8, false, "VPM IPC: read timed out after 500ms"},
      {FakeEncoding::utf16, false, "VPM IPC: read timed out after 500ms"},
      {FakeEncoding::utf8, true, "VPM IPC: unexpected EOF"},
      {FakeEncoding::utf16, true, "VPM IPC read: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    use_encoding(c.encoding);
    FakeScript script;
    script.encoding = c.encoding;
    script.close_on_accept = c.close_on_accept;
    // No bytes and an open connection, so that only the time limit can end the read.
    script.on_ping = [](const FakeRequest&) { return FakeReply{"", 0ms, FakeReply::Then::silent}; };
    FakeEmulator emulator(script, socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_FALSE(pipe.has_value());
    EXPECT_EQ(pipe.error(), c.text);
  }
}

TEST_F(VpmPipeTest, OnlyOtherLinesUntilTheTenSecondDeadlineFailWithThePongText) {
  FakeScript script;
  script.on_ping = [](const FakeRequest&) {
    std::string lines;
    // With 100 ms passing at each look, 10 s are over long before 400 lines are used up, so the
    // failure comes from the deadline and not from running out of input.
    for (int i = 0; i < 400; ++i) lines += "booting\n";
    return FakeReply{lines};
  };
  FakeEmulator emulator(script, socket_path());
  // Every look at the clock moves it 100 ms on: the real deadline passes after 100 lines.
  auto ctx = context();
  ctx.timing = VpmTiming{};
  ctx.clock = std::make_shared<ManualClock>(100ms);
  auto pipe = vpm_pipe_connect(ctx);
  ASSERT_FALSE(pipe.has_value());
  // No single read failed here, so the text names the missing PONG and not a read error.
  EXPECT_EQ(pipe.error(), "Expected PONG after PING before sending GAMEINFO");
}

TEST_F(VpmPipeTest, RequestLinesAreFramedInTheConnectionsEncoding) {
  for (const auto encoding : {FakeEncoding::utf8, FakeEncoding::utf16}) {
    SCOPED_TRACE(testing::encoding_name(encoding));
    use_encoding(encoding);
    FakeScript script;
    script.encoding = encoding;
    FakeEmulator emulator(script, socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    // The text mixes characters of different sizes: é is two bytes in UTF-8 and one unit in
    // UTF-16, and U+1F600 needs four bytes or a surrogate pair.
    ASSERT_TRUE(vpm_write_line(*pipe, "RAMDUMP2 caf\u00e9 \U0001F600 7").has_value());
    // A write can return before the server has read it, so the test waits until both PING and this
    // line have been recorded before comparing.
    ASSERT_TRUE(emulator.wait_for_requests(2, 5s));
    EXPECT_EQ(emulator.request_lines(), (std::vector<std::string>{"PING", "RAMDUMP2 caf\u00e9 \U0001F600 7"}));
  }
}

TEST_F(VpmPipeTest, WritingToAServerThatHasGoneIsAnErrorNotASignal) {
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  // The server goes only after the greeting, so it is the write that meets the closed connection.
  // An ordinary write would raise SIGPIPE and end the test program; the pipe must return the error
  // instead.
  emulator.stop();
  const auto written = vpm_write_line(*pipe, "GAMEINFO");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Broken pipe (os error 32)");
}

TEST_F(VpmPipeTest, BufferedLinesKeepTheirTerminatorAndEndOfStreamRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // answers in order; a last "!" entry is the error expected
  };
  // A line keeps its \n or \r\n. Text left at the end of the stream without a terminator is still
  // returned once, as "OK" is, and the read after it reports the end. Bytes that are not valid
  // UTF-8 are an error here and are not replaced.
  const std::vector<Case> cases = {
      {"hello\nworld\r\n", {"hello\n", "world\r\n", "!VPM IPC: unexpected EOF"}},
      {"OK", {"OK", "!VPM IPC: unexpected EOF"}},
      {"\xff\n", {"!VPM IPC read: stream did not contain valid UTF-8"}},
      {"", {"!VPM IPC: unexpected EOF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    FakeEmulator emulator(pong_then(FakeEncoding::utf8, c.bytes, FakeReply::Then::close), socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    for (const auto& expected : c.lines) {
      // The reads share one pipe, so bytes that were buffered beyond one line must turn up in the
      // next.
      auto line = vpm_read_line_timeout(*pipe, 2s);
      if (expected.starts_with('!')) {
        ASSERT_FALSE(line.has_value());
        EXPECT_EQ(line.error(), expected.substr(1));
      } else {
        ASSERT_TRUE(line.has_value()) << line.error();
        EXPECT_EQ(*line, expected);
      }
    }
  }
}

TEST_F(VpmPipeTest, Utf16LinesEndAtTheLineFeedUnit) {
  // Shortens the table; what it returns are raw bytes, which pong_then sends without encoding them
  // again.
  const auto u16 = [](std::string_view text) { return encode_utf16le(text); };
  struct Case {
    std::string bytes;
    std::string answer;  // "!" + error text
  };
  // Unlike the UTF-8 reader, this one drops the line feed but keeps a carriage return before it.
  // At the end of the stream complete units are returned and an odd byte is lost: O, 0, K gives
  // "O". With no complete unit at all the read fails. The bytes 00 D8 form the unit D800, a
  // surrogate without its partner.
  const std::vector<Case> cases = {
      {u16("OK\r\n"), "OK\r"},
      {u16("OK"), "OK"},
      {u16("O") + "K", "O"},
      {"", "!VPM IPC read: failed to fill whole buffer"},
      {"O", "!VPM IPC read: failed to fill whole buffer"},
      {std::string("\x00\xD8\n\x00", 4), "!VPM IPC read: invalid utf-16: lone surrogate found"},
      {u16("rom=\U0001F600\n"), "rom=\U0001F600"},
  };
  use_encoding(FakeEncoding::utf16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeEmulator emulator(pong_then(FakeEncoding::utf16, c.bytes, FakeReply::Then::close), socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    auto line = vpm_read_line_utf16_timeout(*pipe, 2s);
    if (c.answer.starts_with('!')) {
      ASSERT_FALSE(line.has_value());
      EXPECT_EQ(line.error(), c.answer.substr(1));
    } else {
      ASSERT_TRUE(line.has_value()) << line.error();
      EXPECT_EQ(*line, c.answer);
    }
  }
}

TEST_F(VpmPipeTest, ByteLinesReadAUtf16FirstLineByItsZeroBytes) {
  struct Case {
    std::string bytes;
    bool first_line;
    std::string answer;  // "!" + error text
    std::string next;    // the byte line after it, when one is read
  };
  // A first line with zero bytes is decoded as UTF-16, and the zero that completes its line feed
  // is consumed too; otherwise the next line would start with it instead of "len=16". If that zero
  // never comes, the read fails. Trailing carriage returns are dropped, also when there are two.
  // When the line is not the first, the zeros stay in the text, so "O\0K\0" keeps its 4 bytes.
  // Invalid UTF-8 is replaced, not refused.
  const std::vector<Case> cases = {
      {std::string("O\0K\0\n\0len=16\n", 13), true, "OK", "len=16"},
      {std::string("O\0K\0\r\0\n\0len=16\n", 15), true, "OK", "len=16"},
      {"OK\r\r\nlen=16\r\n", true, "OK", "len=16"},
      {std::string("O\0K\0\n\0", 6), false, std::string("O\0K\0", 4), ""},
      {"OK", true, "!VPM IPC read: line without newline", ""},
      {"", true, "!VPM IPC read: failed to fill whole buffer", ""},
      {std::string("O\0K\0\n", 5), true, "!VPM IPC read exact: failed to fill whole buffer", ""},
      {"caf\xe9\n", true, "caf\uFFFD", ""},
  };
  use_encoding(FakeEncoding::utf16);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    FakeEmulator emulator(pong_then(FakeEncoding::utf16, c.bytes, FakeReply::Then::close), socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    // A copy the read can change: a successful read clears it, so the following call treats its
    // line as plain bytes.
    bool first_line = c.first_line;
    auto line = vpm_read_byte_line_timeout(*pipe, 2s, first_line);
    if (c.answer.starts_with('!')) {
      ASSERT_FALSE(line.has_value());
      EXPECT_EQ(line.error(), c.answer.substr(1));
      // After a failed read there is no text to compare and no next line to read.
      continue;
    }
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_FALSE(first_line);
    EXPECT_EQ(*line, c.answer);
    if (!c.next.empty()) {
      auto next = vpm_read_byte_line_timeout(*pipe, 2s, first_line);
      ASSERT_TRUE(next.has_value()) << next.error();
      EXPECT_EQ(*next, c.next);
    }
  }
}

TEST_F(VpmPipeTest, ExactReadsTakeBufferedBytesFirstAndNeedEveryByte) {
  // Eight bytes follow the header although it says 6; the two left over serve the read that comes
  // up short.
  FakeEmulator emulator(pong_then(FakeEncoding::utf8, "len=6\nabcdefgh", FakeReply::Then::close), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  EXPECT_EQ(vpm_read_line_timeout(*pipe, 2s).value(), "len=6\n");
  // The line read may already have pulled these bytes into the pipe's buffer together with the
  // header. Going straight to the socket would lose them.
  EXPECT_EQ(bytes_text(vpm_read_exact_timeout(*pipe, 6, 2s).value()), "abcdef");
  EXPECT_TRUE(vpm_read_exact_timeout(*pipe, 0, 2s).value().empty());
  // Only "gh" is left, so asking for 3 bytes must fail and not return 2.
  const auto rest = vpm_read_exact_timeout(*pipe, 3, 2s);
  ASSERT_FALSE(rest.has_value());
  EXPECT_EQ(rest.error(), "VPM IPC read exact: failed to fill whole buffer");
}

TEST_F(VpmPipeTest, ExactReadsIntoAHandedBufferGiveOnlyTheirOwnBytes) {
  FakeEmulator emulator(pong_then(FakeEncoding::utf8, "len=9\nabcdefghi", FakeReply::Then::close), socket_path());
  auto pipe = vpm_pipe_connect(context());
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  EXPECT_EQ(vpm_read_line_timeout(*pipe, 2s).value(), "len=9\n");
  // A larger buffer lends its memory; a smaller one gives way to one that holds the bytes.
  std::vector<std::byte> larger(8, std::byte{'x'});
  // Moving a vector keeps its memory in place, so finding the same address in the result shows
  // that the handed buffer was used.
  const std::byte* lent = larger.data();
  const auto first = vpm_read_exact_timeout(*pipe, 3, 2s, std::move(larger));
  ASSERT_TRUE(first.has_value()) << first.error();
  // The buffer held eight x's; the result must shrink to the 3 bytes read and show none of the old
  // ones.
  EXPECT_EQ(bytes_text(*first), "abc");
  EXPECT_EQ(first->data(), lent);
  // Two bytes cannot hold six, so this buffer has to grow, and its y's must not appear in front of
  // the data.
  const auto second = vpm_read_exact_timeout(*pipe, 6, 2s, std::vector<std::byte>(2, std::byte{'y'}));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(bytes_text(*second), "defghi");
}

TEST_F(VpmPipeTest, AReadThatTimesOutEndsItsReaderAndTheConnection) {
  struct Case {
    bool exact;
    std::string text;
    std::string after;
  };
  // The line read and the exact read word both the timeout and the end of the stream differently,
  // so each has its own pair of texts.
  const std::vector<Case> cases = {
      {false, "VPM IPC: read timed out after 100ms", "VPM IPC: unexpected EOF"},
      {true, "VPM IPC: read 4 bytes timed out after 100ms", "VPM IPC read exact: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeScript script;
    // The answer comes too late for the read that asked for it, and later than a reader left
    // blocked could end.
    script.on_other = [](const FakeRequest&) { return FakeReply{"late\n", 10s}; };
    FakeEmulator emulator(script, socket_path());
    auto pipe = vpm_pipe_connect(context());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    ASSERT_TRUE(vpm_write_line(*pipe, "HELLO").has_value());
    // Both branches must have the same type, which is why the exact read goes through as_text.
    const auto read = c.exact ? as_text(vpm_read_exact_timeout(*pipe, 4, 100ms)) : vpm_read_line_timeout(*pipe, 100ms);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.text);
    // Two seconds are far less than the 10 s the answer takes, so a reader that is gone by now was
    // ended by the timeout and not by data arriving.
    EXPECT_TRUE(reader_threads_gone(2s));
    // The late answer is lost to the connection, which is finished.
    const auto after = c.exact ? as_text(vpm_read_exact_timeout(*pipe, 4, 1s)) : vpm_read_line_timeout(*pipe, 1s);
    ASSERT_FALSE(after.has_value());
    // After a timeout the pipe reads as if the server had closed it. Otherwise the late answer
    // could be taken for the reply to a later request.
    EXPECT_EQ(after.error(), c.after);
    // Reading nothing succeeds even on a finished connection, as it needs no bytes from it.
    EXPECT_TRUE(vpm_read_exact_timeout(*pipe, 0, 1ms).has_value());
  }
}

TEST_F(VpmPipeTest, AServerInsideTheRunningGameIsAccepted) {
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto ctx = context();
  // The fake serves from this very process, which the "game" is.
  ctx.session_child_pid = [] { return std::optional<std::int64_t>(::getpid()); };
  EXPECT_TRUE(vpm_pipe_connect(ctx).has_value());
}

TEST_F(VpmPipeTest, AServerOutsideTheRunningGameIsRefusedLikeAMissingPipe) {
  // The game is another process; the server (this test) is not inside it.
  FakeEmulatorProcess game({"--socket", (temp_.path() / "other.sock").string()}, {});
  ASSERT_TRUE(game.ready());
  FakeEmulator emulator(FakeScript{}, socket_path());
  auto ctx = context();
  // The pid is copied into the callback, which the connection code calls when it needs to know the
  // running game.
  ctx.session_child_pid = [pid = game.pid()] { return std::optional<std::int64_t>(pid); };
  auto pipe = vpm_pipe_connect(ctx);
  ASSERT_FALSE(pipe.has_value());
  // The text is that of the last refusal, with the same prefix a missing pipe gets.
  EXPECT_EQ(pipe.error(), "VPM pipe connect failed: the pipe server (process " + std::to_string(::getpid()) +
                              ") is not the running VPX (process " + std::to_string(game.pid()) +
                              ") or one of its descendants");
  // Every attempt reached the server and left without a word.
  EXPECT_TRUE(emulator.wait_for_empty_connections(41, 5s));
  // No PING may have arrived: the server's process is checked before anything is written to it.
  EXPECT_EQ(emulator.request_lines(), std::vector<std::string>{});
}

TEST_F(VpmPipeTest, AServerThatIsTheGamesProcessOrDescendsFromItIsAccepted) {
  FakeEmulatorProcess server({"--socket", socket_path().string()}, {});
  ASSERT_TRUE(server.ready());
  struct Case {
    std::string name;
    std::int64_t session_pid;
  };
  // The server is a child of this test. Naming its own pid as the game covers the equal case, and
  // naming the test's pid makes the server a descendant of the game.
  const std::vector<Case> cases = {{"the game itself", server.pid()}, {"a child of the game", ::getpid()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = context();
    ctx.session_child_pid = [pid = c.session_pid] { return std::optional<std::int64_t>(pid); };
    auto pipe = vpm_pipe_connect(ctx);
    EXPECT_TRUE(pipe.has_value()) << pipe.error();
  }
}

TEST(VpmProcessTree, FollowsParentLinks) {
  EXPECT_TRUE(platform::process_is_or_descends_from(::getpid(), ::getpid()));
  EXPECT_TRUE(platform::process_is_or_descends_from(::getpid(), ::getppid()));
  // Process 1 is reached by going up through all the parents, so this needs more than a look at
  // the direct one.
  EXPECT_TRUE(platform::process_is_or_descends_from(::getpid(), 1));
  // The links are followed upwards only, so a parent is not inside its child.
  EXPECT_FALSE(platform::process_is_or_descends_from(::getppid(), ::getpid()));
  // This number lies above the largest pid Linux gives out, so no such process exists, and the
  // answer is false and not an error.
  EXPECT_FALSE(platform::process_is_or_descends_from(0x7ffffff0, 1));
}

// A process that ends and is collected while its /proc entry is read answers "not running",
// never an exception.
TEST(VpmProcessTree, AProcessCollectedWhileItIsReadIsNotRunning) {
  // Whether a read falls into the moment of collection is a matter of chance, so the race is run
  // many times.
  for (int round = 0; round < 200; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without running the exit handlers and flushing the buffers the child
    // copied from the test program.
    if (child == 0) ::_exit(0);
    std::atomic<bool> collected{false};
    std::thread reaper([&] {
      int status = 0;
      ::waitpid(child, &status, 0);
      // Set only after waitpid has returned, so once the loop below sees it the child's /proc
      // entry is gone.
      collected = true;
    });
    while (!collected) {
      // Depending on the moment, the child is still running, ended but not yet collected, or gone.
      // The answer may differ between them, so only the absence of an exception is checked.
      EXPECT_NO_THROW((void)platform::process_running(child));
      EXPECT_NO_THROW((void)platform::process_is_or_descends_from(child, ::getpid()));
    }
    // The thread uses variables of this round by reference, so it must finish before they go out
    // of scope.
    reaper.join();
    EXPECT_FALSE(platform::process_running(child));
  }
}

}  // namespace
}  // namespace tavrix::play
