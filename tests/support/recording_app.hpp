// An application handle that records every event sent to the page, and can be told to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"

namespace tavrix::testing {

// One recorded send. The defaulted comparison takes label, event and payload text together, so a
// test can compare whole lists.
struct EmittedEvent {
  std::string label;  // "*" for an event to every window
  std::string event;
  std::string payload;  // serialised; bytes that are not UTF-8 replaced, as the bridge does
  bool operator==(const EmittedEvent&) const = default;
};

// The three emit calls all end in record(), so one mutex guards the events, the attempt count and
// the failing switch, even when the tested code sends from another thread.
class RecordingApp final : public AppHandle {
 public:
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    return emit_to("*", event, payload);
  }
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    // An indent of -1 gives compact text on one line; the replace handler keeps dump from throwing
    // on bytes that are not UTF-8.
    return record(label, event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  Status emit_written_to(std::string_view label, std::string_view event, const JsonWriter& payload) override {
    return record(label, event, written_json(payload));
  }
  Result<std::filesystem::path> folder(AppFolder) const override { return fail("no folders here"); }

  void set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  std::vector<EmittedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events sent since the last take.
  std::vector<EmittedEvent> take() {
    std::lock_guard lock(mutex_);
    auto out = std::move(events_);
    // A moved-from vector may hold any valid content, so it is cleared to make the next take start
    // empty.
    events_.clear();
    return out;
  }
  int attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  bool wait_for_events(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Events recorded before the call count too; false means the bound passed first. A take() in
    // between lowers the count again.
    return changed_.wait_for(lock, bound, [&] { return events_.size() >= count; });
  }
  bool wait_for_attempts(int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return attempts_ >= count; });
  }

 private:
  Status record(std::string_view label, std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    // Counted before the failing check: a refused send raises attempts_ but adds no event, so
    // wait_for_attempts() sees it and wait_for_events() does not.
    ++attempts_;
    changed_.notify_all();
    if (failing_) return fail("the window has gone");
    events_.push_back({std::string(label), std::string(event), std::move(payload)});
    changed_.notify_all();
    return {};
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
  int attempts_ = 0;
  bool failing_ = false;
};

}  // namespace tavrix::testing
