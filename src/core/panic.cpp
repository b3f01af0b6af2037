/*
 * Reports escaped exceptions and ends the process on fatal errors. Both kinds of failure write to
 * standard error first and then call the panic hook, so a message is out even if the hook fails.
 * The two hooks are shared by all threads behind one mutex, while the thread name is kept per
 * thread. Set the hooks early: a panic that comes before them reaches standard error alone.
 */
#include "core/panic.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tavrix::core {
namespace {

// Built on first use, like the hooks below, so it is ready even when called during static
// initialisation of another source file.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
PanicHook& panic_hook() {
  static PanicHook hook;
  return hook;
}
ExitHook& exit_hook() {
  static ExitHook hook;
  return hook;
}

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void call_panic_hook(std::string_view thread, std::string_view message) {
  PanicHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook that itself sets a
    // hook does not deadlock.
    std::lock_guard lock(hook_mutex());
    hook = panic_hook();
  }
  if (!hook) return;
  try {
    hook(thread, message);
  } catch (...) {
    // A failing crash reporter must not turn one panic into two.
  }
}

}  // namespace

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  panic_hook() = std::move(hook);
}

void set_exit_hook(ExitHook hook) {
  std::lock_guard lock(hook_mutex());
  exit_hook() = std::move(hook);
}

thread_local std::string t_thread_name;

void set_current_thread_name(std::string_view name) {
  t_thread_name = name;
}

std::string current_thread_name() {
  return t_thread_name.empty() ? "<unnamed>" : t_thread_name;
}

void report_panic(std::string_view thread, std::string_view message) {
  write_stderr_line("thread '" + std::string(thread) + "' panicked: " + std::string(message));
  call_panic_hook(thread, message);
}

void fatal_exit(std::string_view message) {
  static std::once_flag once;
  bool first = false;
  // The lambda runs in one caller only. Later callers keep first == false and sleep, since this
  // function must not return.
  std::call_once(once, [&] { first = true; });
  if (!first) {
    // Another thread is already ending the process.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  write_stderr_line(message);
  // Runs before the exit hook, so whatever the panic hook records exists when the exit hook
  // flushes.
  call_panic_hook(current_thread_name(), message);
  ExitHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = exit_hook();
  }
  if (hook) {
    // An exception here is swallowed so that the process still ends with code 101.
    try {
      hook();
    } catch (...) {
    }
  }
  // std::_Exit need not flush stdio buffers and runs no destructors or atexit handlers, so
  // standard output is flushed by hand.
  std::fflush(stdout);
  std::_Exit(101);
}

void abort_exit(std::string_view line) {
  write_stderr_line(line);
  std::fflush(stdout);
  std::_Exit(101);
}

std::string current_exception_text() {
  try {
    // Rethrows the exception being handled to find its type. With none active, this statement
    // would call std::terminate.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text;
  } catch (...) {
    return "unknown exception";
  }
}

void run_guarded(std::string_view thread, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    // The caller continues normally after this; the name reported is the argument, not the one set
    // for the thread.
    report_panic(thread, current_exception_text());
  }
}

void install_terminate_handler() {
  std::set_terminate([] {
    std::string message = "terminate called without an active exception";
    // std::terminate can also be called with no exception, so this is tested before the rethrow in
    // current_exception_text.
    if (std::current_exception()) message = current_exception_text();
    fatal_exit("thread '" + current_thread_name() + "' panicked: " + message);
  });
}

}  // namespace tavrix::core
