// The virtual pads' lines, their answers, and the socket that serves them.
#include "gamepad/virtual_pads.hpp"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "support/process.hpp"

namespace tavrix::virtual_pads {
namespace {

namespace fs = std::filesystem;
using Op = Request::Op;
using testing::TempDir;

// Fields other than the op and the id keep their defaults, so an expected request states only what
// its line sets.
Request request(Op op, std::string id) {
  Request r;
  r.op = op;
  r.id = std::move(id);
  return r;
}

// These are the three values an attach line ends up with, whether it spelled them out or left them
// to its kind.
Request attach(std::uint16_t vendor, std::uint16_t product, std::string name) {
  auto r = request(Op::Attach, "p1");
  r.vendor = vendor;
  r.product = product;
  r.name = std::move(name);
  return r;
}

// Press, release and tap carry the same data, so the op is handed in and only the button differs
// from a bare request.
Request with_button(Op op, int button) {
  auto r = request(op, "p1");
  r.button = button;
  return r;
}

// The value's type spans exactly the range of a stick, -32768 to 32767; a trigger uses only the
// half from 0 up.
Request with_axis(int axis, std::int16_t value) {
  auto r = request(Op::Axis, "p1");
  r.axis = axis;
  r.value = value;
  return r;
}

struct GoodCase {
  const char* line;
  Request expected;
};

class ParseGoodTest : public ::testing::TestWithParam<GoodCase> {};

// The assertion on the parse comes first because a refused line has no request to compare, and its
// error text is what explains the failure.
TEST_P(ParseGoodTest, ReadsTheRequest) {
  const auto parsed = parse_request(GetParam().line);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, GetParam().expected);
}

// A kind alone supplies vendor, product and name, and keys in the line override them: 4660 is
// 0x1234, and a product of 0 is kept as given instead of counting as missing. Button and axis
// names must come out as SDL's numbers, for example "Z" as PADDLE1. The axis cases sit on the ends
// of their ranges.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseGoodTest,
    ::testing::Values(
        GoodCase{R"({"op":"attach","id":"p1","kind":"xbox"})", attach(0x045e, 0x028e, "Xbox 360 Controller")},
        GoodCase{R"({"op":"attach","id":"p1","kind":"playstation"})", attach(0x054c, 0x09cc, "PS4 Controller")},
        GoodCase{R"({"op":"attach","id":"p1","kind":"xbox","vendor":4660,"product":0,"name":"Cabinet Pad"})",
                 attach(0x1234, 0, "Cabinet Pad")},
        GoodCase{R"({"op":"press","id":"p1","button":"South"})", with_button(Op::Press, SDL_CONTROLLER_BUTTON_A)},
        GoodCase{R"({"op":"release","id":"p1","button":"Start"})",
                 with_button(Op::Release, SDL_CONTROLLER_BUTTON_START)},
        GoodCase{R"({"op":"press","id":"p1","button":"Z"})", with_button(Op::Press, SDL_CONTROLLER_BUTTON_PADDLE1)},
        GoodCase{R"({"op":"tap","id":"p1","button":"DPadRight"})",
                 with_button(Op::Tap, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)},
        GoodCase{R"({"op":"axis","id":"p1","axis":"leftx","value":-32768})",
                 with_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768)},
        GoodCase{R"({"op":"axis","id":"p1","axis":"righty","value":32767})",
                 with_axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767)},
        GoodCase{R"({"op":"axis","id":"p1","axis":"lefttrigger","value":0})",
                 with_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0)},
        GoodCase{R"({"op":"axis","id":"p1","axis":"righttrigger","value":32767})",
                 with_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767)},
        GoodCase{R"({"op":"detach","id":"p1"})", request(Op::Detach, "p1")}));

// The name labels the case and turns into part of the test's name. The line is a std::string
// because one of the cases is put together at run time.
struct BadCase {
  const char* name;
  std::string line;
  const char* error;
};

class ParseBadTest : public ::testing::TestWithParam<BadCase> {};

// The whole text is compared, since a client of the socket gets this same text back as the error
// of its answer.
TEST_P(ParseBadTest, RefusesTheLineSayingWhy) {
  const auto parsed = parse_request(GetParam().line);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), GetParam().error);
}

// Limits are tried one step outside: 65 bytes of id where 64 are allowed, 65536 for a vendor,
// 32768 for a stick, -1 for a trigger. The huge vendor is 2^64 - 1, which a careless narrowing to
// 16 bits would turn into 65535 and let through.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseBadTest,
    ::testing::Values(
        BadCase{"not JSON", "attach p1", "not JSON"}, BadCase{"a list", R"(["attach"])", "not an object"},
        BadCase{"no op", R"({"id":"p1"})", "op is missing"},
        BadCase{"unknown op", R"({"op":"jump","id":"p1"})", R"(unknown op "jump")"},
        BadCase{"no id", R"({"op":"detach"})", "id is missing"},
        BadCase{"empty id", R"({"op":"detach","id":""})", "id must have 1 to 64 bytes"},
        BadCase{"long id", R"({"op":"detach","id":")" + std::string(65, 'x') + R"("})", "id must have 1 to 64 bytes"},
        BadCase{"a number as id", R"({"op":"detach","id":7})", "id is not a text"},
        BadCase{"a key of another op", R"({"op":"detach","id":"p1","button":"South"})",
                R"(unknown key "button" for detach)"},
        BadCase{"no kind", R"({"op":"attach","id":"p1"})", "kind is missing"},
        BadCase{"unknown kind", R"({"op":"attach","id":"p1","kind":"gamecube"})",
                R"(unknown kind "gamecube" (xbox or playstation))"},
        BadCase{"vendor too large", R"({"op":"attach","id":"p1","kind":"xbox","vendor":65536})",
                "vendor is not an integer from 0 to 65535"},
        BadCase{"negative product", R"({"op":"attach","id":"p1","kind":"xbox","product":-1})",
                "product is not an integer from 0 to 65535"},
        BadCase{"vendor as text", R"({"op":"attach","id":"p1","kind":"xbox","vendor":"045e"})",
                "vendor is not an integer from 0 to 65535"},
        BadCase{"huge vendor", R"({"op":"attach","id":"p1","kind":"xbox","vendor":18446744073709551615})",
                "vendor is not an integer from 0 to 65535"},
        BadCase{"empty name", R"({"op":"attach","id":"p1","kind":"xbox","name":""})", "name must have 1 to 128 bytes"},
        BadCase{"unknown button", R"({"op":"press","id":"p1","button":"LeftStickLeft"})",
                R"(unknown button "LeftStickLeft")"},
        BadCase{"no button", R"({"op":"release","id":"p1"})", "button is missing"},
        BadCase{"a tap with no button", R"({"op":"tap","id":"p1"})", "button is missing"},
        BadCase{"unknown axis", R"({"op":"axis","id":"p1","axis":"wheel","value":0})", R"(unknown axis "wheel")"},
        BadCase{"no value", R"({"op":"axis","id":"p1","axis":"leftx"})", "value is missing"},
        BadCase{"a fraction", R"({"op":"axis","id":"p1","axis":"leftx","value":0.5})",
                "value is not an integer from -32768 to 32767"},
        BadCase{"stick past its end", R"({"op":"axis","id":"p1","axis":"leftx","value":32768})",
                "value is not an integer from -32768 to 32767"},
        BadCase{"trigger below rest", R"({"op":"axis","id":"p1","axis":"lefttrigger","value":-1})",
                "value is not an integer from 0 to 32767"}),
    [](const ::testing::TestParamInfo<BadCase>& param) {
      std::string name = param.param.name;
      // GoogleTest takes only letters, digits and underscores here, so "not JSON" becomes
      // "not_JSON". Two case names must therefore differ in more than their punctuation. The cast
      // is needed because isalnum is undefined for negative char values.
      for (auto& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Plays every request the queue gets until stopped, the way the game-controller thread does.
class Player {
 public:
  // The thread keeps a reference to the queue, so the queue must outlive the player. The play
  // function is moved into the thread's own lambda and runs on that thread, not on the test's.
  explicit Player(RequestQueue& queue, std::function<Outcome(const Request&)> play)
      : thread_([this, &queue, play = std::move(play)] {
          while (!stop_) {
            // Setting the value hands the outcome to the answer_line call that waits for this
            // request.
            for (auto& pending : queue.take_all()) pending.answer.set_value(play(pending.request));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // The flag has to be set before the join, or the loop would never end and the join would wait
  // forever. Without the join, destroying a running std::thread would terminate the program.
  ~Player() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before the thread so that it is initialised by the time the new thread first reads
  // it. It is atomic because the destructor writes it from another thread.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Gives the tests one outcome of each sort: an object with a field, an error, and an empty object,
// which becomes a bare {"ok":true}. Attach is looked at first, so it succeeds whatever its id.
Outcome play_for_tests(const Request& request) {
  if (request.op == Op::Attach) return nlohmann::ordered_json{{"guid", "0300aa"}};
  if (request.id == "gone") return fail("no pad gone is attached");
  return nlohmann::ordered_json::object();
}

// The answer starts with "ok", followed by the fields the player returned. Comparing whole texts
// works because ordered_json writes keys in the order they were inserted.
TEST(AnswerLineTest, AnswersWhatThePlayerAnswered) {
  RequestQueue queue;
  Player player(queue, play_for_tests);
  EXPECT_EQ(answer_line(queue, R"({"op":"attach","id":"p1","kind":"xbox"})", kAnswerWait),
            R"({"ok":true,"guid":"0300aa"})");
  EXPECT_EQ(answer_line(queue, R"({"op":"press","id":"p1","button":"South"})", kAnswerWait), R"({"ok":true})");
  EXPECT_EQ(answer_line(queue, R"({"op":"detach","id":"gone"})", kAnswerWait),
            R"({"ok":false,"error":"no pad gone is attached"})");
}

// There is no player and no time to wait, so the parse error can only come back if the line is
// refused before it is queued. The empty queue confirms it.
TEST(AnswerLineTest, ABadLineNeverReachesThePlayer) {
  RequestQueue queue;
  EXPECT_EQ(answer_line(queue, R"({"op":"press","id":"p1"})", std::chrono::milliseconds(0)),
            R"({"ok":false,"error":"button is missing"})");
  EXPECT_TRUE(queue.take_all().empty());
}

// Nothing takes from this queue, so the 20 ms run out and the caller gets an error instead of
// waiting on.
TEST(AnswerLineTest, APlayerThatNeverAnswersIsAnError) {
  RequestQueue queue;
  EXPECT_EQ(answer_line(queue, R"({"op":"detach","id":"p1"})", std::chrono::milliseconds(20)),
            R"({"ok":false,"error":"the game-controller thread did not answer"})");
}

// A client of the socket: lines out, answer lines back.
class Client {
 public:
  explicit Client(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied, so the zeroed last byte still ends the path.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A server that never answers makes recv fail after ten seconds, so line() returns "<closed>"
    // and the test fails instead of hanging.
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(const std::string& bytes) {
    // One send may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    for (std::size_t sent = 0; sent < bytes.size();) {
      // Without MSG_NOSIGNAL, writing to a connection the server has dropped would raise SIGPIPE
      // and end the whole test program.
      const auto wrote = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }
  // The next answer line, or "<closed>" once the server has ended the connection.
  std::string line() {
    for (;;) {
      // The buffer is searched before reading, because one recv can bring several answers and a
      // further one might never come.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        auto text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      char chunk[256];
      const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
      // Zero means the server closed; a negative result is an error or the time limit. Bytes of an
      // unfinished line are not returned.
      if (got <= 0) return "<closed>";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

class SocketTest : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "app.test.virtual-pads.sock"; }
  // A value-returning function cannot use ASSERT, so a failed start is recorded here and given
  // back as null, which the caller must check.
  std::unique_ptr<platform::LineServer> start() {
    auto server = start_socket(dir_.path(), "app.test", queue_);
    EXPECT_TRUE(server) << (server ? "" : server.error());
    return server ? std::move(*server) : nullptr;
  }

  // Members are destroyed in reverse order: the player stops first, while the queue it reads still
  // exists, and the directory goes last.
  TempDir dir_;
  RequestQueue queue_;
  Player player_{queue_, play_for_tests};
};

TEST_F(SocketTest, ServesPrivatelyAndAnswersEachLineInOrder) {
  auto server = start();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->path(), path());
  // lstat does not follow links, so it is the entry at the path itself that must be a socket, with
  // access for its owner alone.
  struct stat info {};
  ASSERT_EQ(::lstat(path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Client client(path());
  ASSERT_TRUE(client.connected());
  // Two lines in one write, then one line in two writes.
  client.send("{\"op\":\"attach\",\"id\":\"p1\",\"kind\":\"xbox\"}\r\n{\"op\":\"detach\",\"id\":\"gone\"}\n");
  // The first line ended in \r\n and the second in \n; both endings are accepted, and the answers
  // keep the order of the lines.
  EXPECT_EQ(client.line(), R"({"ok":true,"guid":"0300aa"})");
  EXPECT_EQ(client.line(), R"({"ok":false,"error":"no pad gone is attached"})");
  // This half has no line feed, so the server has to hold it until the rest arrives.
  client.send(R"({"op":"press","id":"p1",)");
  client.send("\"button\":\"South\"}\n");
  EXPECT_EQ(client.line(), R"({"ok":true})");
  // A bad line is answered and the connection kept.
  client.send("hello\n");
  EXPECT_EQ(client.line(), R"({"ok":false,"error":"not JSON"})");
  client.send(R"({"op":"detach","id":"p1"})"
              "\n");
  EXPECT_EQ(client.line(), R"({"ok":true})");
}

TEST_F(SocketTest, ALineTooLongIsRefusedAndTheClientDropped) {
  auto server = start();
  ASSERT_TRUE(server);
  Client greedy(path());
  // One byte over the limit and no line feed: the refusal must come from the length alone, without
  // waiting for the line to end.
  greedy.send(std::string(kMaxLine + 1, ' '));
  EXPECT_EQ(greedy.line(), R"({"ok":false,"error":"the line is longer than 1024 bytes"})");
  EXPECT_EQ(greedy.line(), "<closed>");
  // Others are still served.
  Client other(path());
  other.send(R"({"op":"detach","id":"p1"})"
             "\n");
  EXPECT_EQ(other.line(), R"({"ok":true})");
}

TEST_F(SocketTest, ReplacesASocketLeftBehindButNoOtherFile) {
  {
    // The inner scope ends this server before the next one starts. The hard link keeps its socket
    // file in existence, and the rename puts that file back with nobody listening behind it.
    auto first = start();
    ASSERT_TRUE(first);
    // A crashed server leaves its file.
    ASSERT_EQ(::link(path().c_str(), (dir_.path() / "kept").c_str()), 0);
  }
  fs::rename(dir_.path() / "kept", path());
  auto second = start();
  ASSERT_TRUE(second);
  Client client(path());
  client.send(R"({"op":"detach","id":"p1"})"
              "\n");
  EXPECT_EQ(client.line(), R"({"ok":true})");
  second.reset();
  // A server that ends normally takes its socket file with it.
  EXPECT_FALSE(fs::exists(path()));

  std::ofstream(path()) << "not a socket";
  auto refused = start_socket(dir_.path(), "app.test", queue_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("a file of another kind is there"), std::string::npos) << refused.error();
  // The unchanged content shows that the refusal came before anything was removed or overwritten.
  EXPECT_EQ(testing::read_file(path()), "not a socket");
}

}  // namespace
}  // namespace tavrix::virtual_pads
