// Large event payloads waiting for their page to fetch them: the page is told the payload's
// number in a short script and reads the text over the app scheme, so the text is never parsed
// as script. Each payload is handed out once and then forgotten; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::shell {

class PayloadStore {
 public:
  // At most this many bytes wait: a new payload drops the oldest ones until it fits (it is kept
  // even when it alone is larger).
  explicit PayloadStore(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // Keeps the text for the window with this label; answers the number the page asks for.
  std::uint64_t put(std::string label, std::shared_ptr<const std::string> text);
  // The text, once, for the window that was told of it; null for any other ask.
  std::shared_ptr<const std::string> take(std::uint64_t id, std::string_view label);
  // Forgets what waits for this window (its page went away).
  void forget(std::string_view label);
  std::size_t held_bytes() const { return held_bytes_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    std::string label;
    std::shared_ptr<const std::string> text;
  };
  std::size_t max_bytes_;
  std::size_t held_bytes_ = 0;
  std::uint64_t next_id_ = 1;
  std::deque<Entry> entries_;
};

// "__tavrix__/payload/<id>", the app scheme's path of a payload.
std::string payload_path(std::uint64_t id);
// The number of a payload path; nullopt for any other path.
std::optional<std::uint64_t> parse_payload_path(std::string_view path);

}  // namespace tavrix::shell
