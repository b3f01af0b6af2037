// One running copy of the program per user: the first copy holds a lock and listens on a
// user-private local socket; a later copy hands its argument list and working folder to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

// What a later copy hands over: its arguments (the program's path first) and working folder.
struct InstanceMessage {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const InstanceMessage&) const = default;
};

// One line of JSON, {"args":[...],"cwd":"..."} and a line end; bytes that are not UTF-8
// become U+FFFD.
std::string encode_instance_message(const InstanceMessage& message);
// The inverse, for one line without its line end; anything else is refused with a reason.
Result<InstanceMessage> decode_instance_message(std::string_view line);

struct InstanceLimits {
  // How long a later copy keeps trying to reach the first one (which may still be starting).
  std::chrono::milliseconds connect_for{2000};
  // How long either side waits for the other's bytes once connected.
  std::chrono::milliseconds exchange_for{2000};
  // Longest message line the first copy accepts.
  std::size_t max_message = 64 * 1024;
};

// Held by the first copy. Messages arrive on the guard's own thread, one at a time; malformed
// ones, oversized ones and ones from another user are refused and never reach the callback.
class InstanceGuard {
 public:
  using OnMessage = std::function<void(InstanceMessage message)>;
  struct State;

  explicit InstanceGuard(std::unique_ptr<State> state);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  const std::filesystem::path& lock_path() const;
  const std::filesystem::path& socket_path() const;
  // Stops listening, removes the socket and frees the lock, so that a copy started from now on
  // becomes the first. Waits for a message being read to finish; idempotent.
  void release();

 private:
  std::unique_ptr<State> state_;
};

// A later copy's outcome: the first copy got the message (accepted) or refused it.
struct Forwarded {
  bool accepted = false;
};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceGuard>, Forwarded>;

// Becomes the first copy for this identifier, or hands `mine` to the first copy; the lock and
// the socket are in user_runtime_dir() (platform/folders.hpp). Fails when the guard's folder
// cannot be used or a first copy holds the lock but never answers.
Result<InstanceOutcome> acquire_single_instance(std::string_view identifier, const InstanceMessage& mine,
                                                InstanceGuard::OnMessage on_message, InstanceLimits limits = {});

}  // namespace tavrix::platform
