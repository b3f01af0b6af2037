/*
 * Turns a JSON line into a checked Request, hands it to another thread and turns that thread's
 * result back into a JSON line. start_socket installs answer_line as the server's line handler;
 * answer_line parses, submits to the RequestQueue and blocks on a future. The consumer drains the
 * queue with take_all and fulfils the promise stored beside the request. One mutex guards both the
 * pending list and the wake callback. A line that fails parsing is answered at once and never
 * enters the queue.
 */
#include "gamepad/virtual_pads.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include "core/log.hpp"
#include "gamepad/gamepad.hpp"

namespace tavrix::virtual_pads {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxId = 64;
// Also the length limit for op, kind, button and axis texts, not just for a pad's name.
constexpr std::size_t kMaxName = 128;

struct Kind {
  std::string_view kind;
  std::uint16_t vendor;
  std::uint16_t product;
  std::string_view name;
};
// What SDL and the mapping database know these pads by: an Xbox 360 pad and a DualShock 4.
constexpr std::array<Kind, 2> kKinds = {{
    {"xbox", 0x045e, 0x028e, "Xbox 360 Controller"},
    {"playstation", 0x054c, 0x09cc, "PS4 Controller"},
}};

// SDL_GameControllerAxis order, with SDL's names; the last two are the triggers.
constexpr std::array<std::string_view, 6> kAxes = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
// Indexes 0 to 3 of kAxes are stick axes and 4 to 5 triggers, so a reordering of kAxes has to keep
// this split.
constexpr int kFirstTrigger = 4;

// keys holds what a line may contain for this op, not what it must contain; the field parsers
// report what is missing.
struct OpInfo {
  std::string_view name;
  Request::Op op;
  std::set<std::string_view> keys;
};

const std::array<OpInfo, 6>& ops() {
  static const std::array<OpInfo, 6> table = {{
      {"attach", Request::Op::Attach, {"op", "id", "kind", "vendor", "product", "name"}},
      {"press", Request::Op::Press, {"op", "id", "button"}},
      {"release", Request::Op::Release, {"op", "id", "button"}},
      {"tap", Request::Op::Tap, {"op", "id", "button"}},
      {"axis", Request::Op::Axis, {"op", "id", "axis", "value"}},
      {"detach", Request::Op::Detach, {"op", "id"}},
  }};
  return table;
}

// The limit counts UTF-8 bytes, not characters, and an empty text is refused like one that is too
// long.
Result<std::string> text_field(const Json& doc, const char* key, std::size_t max) {
  const auto found = doc.find(key);
  if (found == doc.end()) return fail(std::string(key) + " is missing");
  if (!found->is_string()) return fail(std::string(key) + " is not a text");
  auto text = found->get<std::string>();
  if (text.empty() || text.size() > max) {
    return fail(std::string(key) + " must have 1 to " + std::to_string(max) + " bytes");
  }
  return text;
}

// An integer within [low, high]; none when the key is absent.
Result<std::optional<std::int64_t>> integer_field(const Json& doc, const char* key, std::int64_t low,
                                                  std::int64_t high) {
  const auto found = doc.find(key);
  if (found == doc.end()) return std::optional<std::int64_t>();
  // One text serves the three refusals below: wrong type, too large for the signed read, and out
  // of range.
  const auto range =
      std::string(key) + " is not an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (!found->is_number_integer()) return fail(range);
  // Checked before the signed read, because 18446744073709551615 would become -1 there and pass
  // for a stick axis, whose low bound is -32768. The cast of high needs it to be non-negative.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
    return fail(range);
  }
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) return fail(range);
  return std::optional<std::int64_t>(value);
}

// Asks for the names of buttons 0, 1, 2 and so on until one has no name; the matching index is the
// button number. The names must therefore be numbered without gaps, and the comparison is
// case-sensitive.
Result<int> sdl_button(const Json& doc) {
  auto name = text_field(doc, "button", kMaxName);
  if (!name) return fail(name.error());
  for (int button = 0;; ++button) {
    const auto known = gamepad::sdl_button_name(button);
    if (!known) break;
    if (*known == *name) return button;
  }
  return fail("unknown button " + Json(*name).dump());
}

// The kind fills vendor, product and name first, then the optional fields overwrite them one by
// one. With kind xbox and product 1, the request keeps vendor 0x045e and the name Xbox 360
// Controller but gets product 1.
Status parse_attach(const Json& doc, Request& request) {
  auto kind = text_field(doc, "kind", kMaxName);
  if (!kind) return fail(kind.error());
  const auto known = std::find_if(kKinds.begin(), kKinds.end(), [&](const Kind& k) { return k.kind == *kind; });
  if (known == kKinds.end()) return fail("unknown kind " + Json(*kind).dump() + " (xbox or playstation)");
  request.vendor = known->vendor;
  request.product = known->product;
  request.name = std::string(known->name);
  for (auto [key, field] : {std::pair{"vendor", &request.vendor}, std::pair{"product", &request.product}}) {
    auto value = integer_field(doc, key, 0, std::numeric_limits<std::uint16_t>::max());
    if (!value) return fail(value.error());
    // The outer Result says whether the field was valid, the inner optional whether it was there
    // at all; an absent field leaves the kind's number in place. The range check above makes the
    // narrowing lossless.
    if (*value) *field = static_cast<std::uint16_t>(**value);
  }
  if (doc.contains("name")) {
    auto name = text_field(doc, "name", kMaxName);
    if (!name) return fail(name.error());
    request.name = std::move(*name);
  }
  return {};
}

Status parse_axis(const Json& doc, Request& request) {
  auto name = text_field(doc, "axis", kMaxName);
  if (!name) return fail(name.error());
  const auto found = std::find(kAxes.begin(), kAxes.end(), *name);
  if (found == kAxes.end()) return fail("unknown axis " + Json(*name).dump());
  request.axis = static_cast<int>(found - kAxes.begin());
  // The axis has to be known before its value can be checked: lefttrigger has index 4, so -1 is
  // refused, while leftx has index 0 and takes values down to -32768.
  const bool trigger = request.axis >= kFirstTrigger;
  auto value = integer_field(doc, "value", trigger ? 0 : -32768, 32767);
  if (!value) return fail(value.error());
  // integer_field treats an absent key as valid, so the requirement is enforced here.
  if (!*value) return fail("value is missing");
  request.value = static_cast<std::int16_t>(**value);
  return {};
}

nlohmann::ordered_json error_answer(std::string_view text) {
  return {{"ok", false}, {"error", text}};
}

}  // namespace

Result<Request> parse_request(std::string_view line) {
  // With exceptions turned off, malformed text gives a discarded document instead of a throw.
  const auto doc = Json::parse(line, nullptr, false);
  if (doc.is_discarded()) return fail("not JSON");
  if (!doc.is_object()) return fail("not an object");
  auto op_name = text_field(doc, "op", kMaxName);
  if (!op_name) return fail(op_name.error());
  const auto& table = ops();
  const auto info = std::find_if(table.begin(), table.end(), [&](const OpInfo& o) { return o.name == *op_name; });
  if (info == table.end()) return fail("unknown op " + Json(*op_name).dump());
  // Run before the fields are read, so a misspelt optional key such as "vendr" is refused rather
  // than silently replaced by the kind's default.
  for (const auto& item : doc.items()) {
    if (!info->keys.contains(item.key())) return fail("unknown key " + Json(item.key()).dump() + " for " + *op_name);
  }
  Request request;
  request.op = info->op;
  auto id = text_field(doc, "id", kMaxId);
  if (!id) return fail(id.error());
  request.id = std::move(*id);
  switch (request.op) {
    case Request::Op::Attach:
      if (auto parsed = parse_attach(doc, request); !parsed) return fail(parsed.error());
      break;
    case Request::Op::Press:
    case Request::Op::Release:
    case Request::Op::Tap: {
      auto button = sdl_button(doc);
      if (!button) return fail(button.error());
      request.button = *button;
      break;
    }
    case Request::Op::Axis:
      if (auto parsed = parse_axis(doc, request); !parsed) return fail(parsed.error());
      break;
    case Request::Op::Detach:
      break;
  }
  return request;
}

std::future<Outcome> RequestQueue::submit(Request request) {
  std::promise<Outcome> answer;
  // The future must be taken before the promise is moved into the queue.
  auto future = answer.get_future();
  std::lock_guard lock(mutex_);
  pending_.push_back({std::move(request), std::move(answer)});
  // Runs with mutex_ held, after the request is in the list. The callback must not call back into
  // this queue, since the mutex is not recursive.
  if (wake_) wake_();
  return future;
}

void RequestQueue::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::vector<RequestQueue::Pending> RequestQueue::take_all() {
  std::lock_guard lock(mutex_);
  // Leaves an empty list behind, so a request is handed out once; the caller then fulfils the
  // promises without holding the lock.
  return std::exchange(pending_, {});
}

std::string answer_line(RequestQueue& queue, std::string_view line, std::chrono::milliseconds wait) {
  auto request = parse_request(line);
  if (!request) return error_answer(request.error()).dump();
  auto future = queue.submit(std::move(*request));
  // A timeout does not withdraw the request: it stays queued or in progress and may still be
  // played later. Fulfilling its promise after this future is gone is harmless.
  if (future.wait_for(wait) != std::future_status::ready) {
    return error_answer("the game-controller thread did not answer").dump();
  }
  auto outcome = future.get();
  if (!outcome) return error_answer(outcome.error()).dump();
  nlohmann::ordered_json answer{{"ok", true}};
  // An object result is merged after "ok", giving {"ok":true,"guid":"..."} for attach; a result
  // that is not an object, such as null, leaves just {"ok":true}.
  if (outcome->is_object()) answer.update(*outcome);
  return answer.dump();
}

Result<std::unique_ptr<platform::LineServer>> start_socket(const std::filesystem::path& runtime_folder,
                                                           std::string_view identifier, RequestQueue& queue) {
  platform::LineServerOptions options;
  // The handler keeps a reference to the queue, so the queue must outlive the returned server.
  options.on_line = [&queue](std::string_view line) { return answer_line(queue, line, kAnswerWait); };
  options.max_line = kMaxLine;
  options.too_long_answer = error_answer("the line is longer than " + std::to_string(kMaxLine) + " bytes").dump();
  options.thread_name = "tavrix-vpads";
  auto server = platform::start_line_server(runtime_folder / (std::string(identifier) + std::string(kSocketSuffix)),
                                            std::move(options));
  if (server) log::info(kLogTarget, "virtual pads on " + (*server)->path().string());
  return server;
}

}  // namespace tavrix::virtual_pads
