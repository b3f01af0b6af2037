/*
 * Holds texts in a queue, oldest first, until the window they are meant for takes them. The
 * running byte count must follow each entry that enters or leaves the queue, since put relies on
 * it to choose how many old entries to drop. The path functions turn an entry's number into the
 * path the page asks for and back.
 */
#include "shell/payload_store.hpp"

#include <algorithm>
#include <charconv>

namespace tavrix::shell {
namespace {

constexpr std::string_view kPayloadPrefix = "__tavrix__/payload/";

}  // namespace

namespace {

std::size_t size_of(const std::shared_ptr<const std::string>& text) {
  return text ? text->size() : 0;
}

}  // namespace

std::uint64_t PayloadStore::put(std::string label, std::shared_ptr<const std::string> text) {
  const std::size_t size = size_of(text);
  // With a limit of 100, 90 held and 30 arriving, dropping an oldest entry of 40 leaves 50, and 80
  // fits. The empty check ends the loop for a text larger than the limit.
  while (!entries_.empty() && held_bytes_ + size > max_bytes_) {
    held_bytes_ -= size_of(entries_.front().text);
    entries_.pop_front();
  }
  const std::uint64_t id = next_id_++;
  held_bytes_ += size;
  entries_.push_back({id, std::move(label), std::move(text)});
  return id;
}

std::shared_ptr<const std::string> PayloadStore::take(std::uint64_t id, std::string_view label) {
  // A right number under another window's label finds nothing and leaves the entry waiting for its
  // own window.
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id && e.label == label; });
  if (found == entries_.end()) return nullptr;
  auto text = std::move(found->text);
  // The size is read from the moved-out text, as the entry's own pointer is null by now.
  held_bytes_ -= size_of(text);
  entries_.erase(found);
  return text;
}

void PayloadStore::forget(std::string_view label) {
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.label != label) return false;
    held_bytes_ -= size_of(e.text);
    return true;
  });
}

std::string payload_path(std::uint64_t id) {
  return std::string(kPayloadPrefix) + std::to_string(id);
}

std::optional<std::uint64_t> parse_payload_path(std::string_view path) {
  if (!path.starts_with(kPayloadPrefix)) return std::nullopt;
  const std::string_view digits = path.substr(kPayloadPrefix.size());
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first character that is no digit, so "12x" is caught by the end check;
  // a number beyond 64 bits sets the error.
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

}  // namespace tavrix::shell
