// Named OS threads with a chosen stack size.
// Every body runs inside core::run_guarded: an escaping exception is reported as
// "thread '<name>' panicked: <what>" and ends only that thread, never the process.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace tavrix::platform {

// The stack of the thread that runs the program's start-up.
inline constexpr std::size_t kStartupStackSize = 8'388'608;
// The OS keeps at most this many bytes of a thread name; panic messages keep it whole.
inline constexpr std::size_t kOsThreadNameMax = 15;

// "<system text> (os error <errnum>)", e.g. "Resource temporarily unavailable (os error 11)".
std::string os_error_text(int errnum);
// The same text for a system error_code, as std::filesystem reports them.
inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

// Names the calling thread for the OS (cut to kOsThreadNameMax bytes) and for panic messages.
void name_current_thread(std::string_view name);

// An owned OS thread. Move-only; destroying a joinable Thread joins it.
class Thread {
 public:
  Thread() noexcept;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const noexcept;
  // Waits for the body to end. Joining from the thread itself is a bug (throws).
  void join();
  // Lets the thread run on its own; the Thread is no longer joinable.
  void detach();

 private:
  struct Handle;
  explicit Thread(std::unique_ptr<Handle> handle) noexcept;
  friend Result<Thread> spawn_named_thread(std::string name, std::size_t stack_size, std::function<void()> body);
  std::unique_ptr<Handle> handle_;
};

// Starts body on a new thread named name. stack_size 0 keeps the system default; a size
// below the system minimum is raised to it. Fails with os_error_text of the cause.
Result<Thread> spawn_named_thread(std::string name, std::size_t stack_size, std::function<void()> body);

struct ThreadError {
  // SpawnFailed: the thread never ran (message = OS error text).
  // Panicked: the body threw (message = the exception text, already reported as a panic).
  enum class Kind { SpawnFailed, Panicked };
  Kind kind = Kind::SpawnFailed;
  std::string message;
};

namespace detail {
std::expected<void, ThreadError> run_and_join(std::string name, std::size_t stack_size,
                                              const std::function<void()>& body);
}  // namespace detail

// Runs body on its own named thread with this stack, waits for it and hands back its value.
template <class F>
auto run_on_thread_and_join(std::string name, std::size_t stack_size, F&& body)
    -> std::expected<std::invoke_result_t<F&>, ThreadError> {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    return detail::run_and_join(std::move(name), stack_size, [&body] { body(); });
  } else {
    std::optional<T> value;
    auto joined = detail::run_and_join(std::move(name), stack_size, [&] { value.emplace(body()); });
    if (!joined) return std::unexpected(std::move(joined.error()));
    return std::move(*value);
  }
}

}  // namespace tavrix::platform
