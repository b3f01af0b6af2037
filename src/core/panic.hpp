// What a "panic" is here: a bug that escaped a thread body or a fatal start-up error.
// Thread bodies catch everything and call report_panic; fatal paths call fatal_exit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrix::core {

// Called with the thread name and the message of every captured panic (the crash reporter).
using PanicHook = std::function<void(std::string_view thread, std::string_view message)>;
// Called once before the process ends with a fatal exit (flushes the logger and crash reports).
using ExitHook = std::function<void()>;

void set_panic_hook(PanicHook hook);
void set_exit_hook(ExitHook hook);

// Writes "thread '<name>' panicked: <message>" on standard error and hands it to the panic hook.
void report_panic(std::string_view thread, std::string_view message);

// Writes the message on standard error, reports it, runs the exit hook and ends with code 101.
[[noreturn]] void fatal_exit(std::string_view message);

// Ends the process at once with code 101 after one line on standard error; no hook runs.
[[noreturn]] void abort_exit(std::string_view line);

// Text of the exception being handled, for catch (...) blocks.
std::string current_exception_text();

// Name of the calling thread as the panic messages show it ("main", "tavrix-worker", ...).
std::string current_thread_name();
void set_current_thread_name(std::string_view name);

// Runs body, turning any escaping exception into a reported panic of this thread.
void run_guarded(std::string_view thread, const std::function<void()>& body);

// Installs std::set_terminate so that an uncaught exception anywhere ends like fatal_exit.
void install_terminate_handler();

}  // namespace tavrix::core
