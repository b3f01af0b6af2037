// Virtual game pads for automation runs only: a socket in the runtime folder takes JSON lines
// (attach a pad, press, release or tap a button, move an axis, detach) and the game-controller
// thread plays them on SDL virtual joysticks, so that they reach the page through the same path
// as a real pad. The program serves it only when WebKitWebDriver started it (--automation).
//
// Lines: {"op":"attach","id":"p1","kind":"xbox"|"playstation"[,"vendor":N,"product":N,"name":"..."]}
//        {"op":"press"|"release","id":"p1","button":"South"}   (the names of gamepad-event)
//        {"op":"tap","id":"p1","button":"South"}   (pressed and released in one turn of the thread:
//                                                  a short press however long the client takes)
//        {"op":"axis","id":"p1","axis":"leftx","value":-32768} (leftx lefty rightx righty:
//                                                            -32768..32767; lefttrigger righttrigger: 0..32767)
//        {"op":"detach","id":"p1"}
// Answers, one line each: {"ok":true} ({"ok":true,"guid":"..."} for attach) or {"ok":false,"error":"..."}.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/line_server.hpp"

namespace tavrix::virtual_pads {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::virtual_pads";
// <runtime folder>/<identifier><kSocketSuffix>
inline constexpr std::string_view kSocketSuffix = ".virtual-pads.sock";
inline constexpr std::size_t kMaxLine = 1024;
// How long a line waits for the game-controller thread to play it.
inline constexpr std::chrono::seconds kAnswerWait{5};

struct Request {
  enum class Op { Attach, Press, Release, Tap, Axis, Detach };
  Op op = Op::Attach;
  std::string id;
  // Attach only.
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string name;
  // Press, release and tap: the SDL game-controller button; axis: the SDL game-controller axis and
  // the value it is to read.
  int button = -1;
  int axis = -1;
  std::int16_t value = 0;
  bool operator==(const Request&) const = default;
};

// One line of the socket, checked whole: unknown ops, kinds, buttons, axes or keys, values out
// of range and missing fields are refused with a text saying which.
Result<Request> parse_request(std::string_view line);

// What playing a request answered: for attach, the pad's SDL guid in lower case.
using Outcome = Result<nlohmann::ordered_json>;

// Requests from the socket's thread to the game-controller thread, which alone calls SDL.
class RequestQueue {
 public:
  struct Pending {
    Request request;
    std::promise<Outcome> answer;
  };

  std::future<Outcome> submit(Request request);
  // Everything submitted so far, oldest first.
  std::vector<Pending> take_all();
  // Called after each submit, so a thread asleep until there is work wakes for it.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::vector<Pending> pending_;
  std::function<void()> wake_;
};

// The answer line of one socket line: parsed, submitted, and waited for at most `wait`.
std::string answer_line(RequestQueue& queue, std::string_view line, std::chrono::milliseconds wait);

// Serves <runtime folder>/<identifier>.virtual-pads.sock for this queue.
Result<std::unique_ptr<platform::LineServer>> start_socket(const std::filesystem::path& runtime_folder,
                                                           std::string_view identifier, RequestQueue& queue);

}  // namespace tavrix::virtual_pads
