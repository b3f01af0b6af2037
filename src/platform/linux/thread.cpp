/*
 * Wraps pthreads in a movable Thread that owns its handle until it is joined or detached.
 * spawn_named_thread hands the name and body to thread_main in a heap block; the new thread names
 * itself and runs the body under run_guarded. run_and_join builds on this to run a body to its end
 * and return its exception as an error.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "core/panic.hpp"

namespace tavrix::platform {

struct Thread::Handle {
  pthread_t id{};
};

namespace {

struct StartBlock {
  std::string name;
  std::function<void()> body;
};

// Cuts on a character boundary so the OS never shows half a UTF-8 sequence.
std::string os_thread_name(std::string_view name) {
  if (name.size() <= kOsThreadNameMax) return std::string(name);
  // name is longer than the limit here, so name[cut] exists. If it is the second byte of a
  // two-byte letter, cut moves back by one and the whole letter is left out.
  std::size_t cut = kOsThreadNameMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void* thread_main(void* raw) {
  // Takes over the block that spawn_named_thread gives up, so it is freed when the thread's body
  // ends.
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
  name_current_thread(start->name);
  core::run_guarded(start->name, start->body);
  return nullptr;
}

class ThreadAttr {
 public:
  ThreadAttr() : status_(pthread_attr_init(&attr_)) {}
  ~ThreadAttr() {
    if (status_ == 0) pthread_attr_destroy(&attr_);
  }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;

  int status() const { return status_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  // Must stay before status_: the empty initializer runs first, then pthread_attr_init fills it
  // in.
  pthread_attr_t attr_{};
  int status_;
};

int apply_stack_size(ThreadAttr& attr, std::size_t stack_size) {
  // 0 keeps the system's default stack. Smaller sizes are raised to the minimum, below which
  // pthread_attr_setstacksize fails.
  if (stack_size == 0) return 0;
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  return pthread_attr_setstacksize(attr.get(), std::max(stack_size, minimum));
}

}  // namespace

std::string os_error_text(int errnum) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

void name_current_thread(std::string_view name) {
  core::set_current_thread_name(name);
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

Thread::Thread() noexcept = default;
Thread::Thread(std::unique_ptr<Handle> handle) noexcept : handle_(std::move(handle)) {}
Thread::Thread(Thread&& other) noexcept = default;
// Blocks until the thread ends unless it was joined or detached before, so the body must be able
// to finish by itself or be told to.
Thread::~Thread() {
  if (joinable()) join();
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is joined before its handle is replaced; otherwise nobody could join
    // it any more.
    if (joinable()) join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

bool Thread::joinable() const noexcept {
  return handle_ != nullptr;
}

void Thread::join() {
  if (!handle_) return;
  const int status = pthread_join(handle_->id, nullptr);
  if (status != 0) throw std::logic_error("cannot join thread: " + os_error_text(status));
  handle_.reset();
}

void Thread::detach() {
  if (!handle_) return;
  pthread_detach(handle_->id);
  handle_.reset();
}

Result<Thread> spawn_named_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  ThreadAttr attr;
  if (attr.status() != 0) return fail(os_error_text(attr.status()));
  if (const int status = apply_stack_size(attr, stack_size); status != 0) return fail(os_error_text(status));
  auto start = std::make_unique<StartBlock>(StartBlock{std::move(name), std::move(body)});
  auto handle = std::make_unique<Thread::Handle>();
  // Passes get() and not release(), so the block is still freed here when no thread was created.
  const int status = pthread_create(&handle->id, attr.get(), thread_main, start.get());
  if (status != 0) return fail(os_error_text(status));
  // The new thread owns the start block from here on.
  static_cast<void>(start.release());
  return Thread(std::move(handle));
}

namespace detail {

std::expected<void, ThreadError> run_and_join(std::string name, std::size_t stack_size,
                                              const std::function<void()>& body) {
  // Written by the new thread and read only after the join, which orders the two without a lock.
  // The join also keeps body and panic alive while the thread refers to them.
  std::optional<std::string> panic;
  auto thread = spawn_named_thread(std::move(name), stack_size, [&] {
    try {
      body();
    } catch (...) {
      panic = core::current_exception_text();
      // run_guarded reports it the same way as any other thread's panic.
      throw;
    }
  });
  if (!thread) return std::unexpected(ThreadError{ThreadError::Kind::SpawnFailed, thread.error()});
  thread->join();
  if (panic) return std::unexpected(ThreadError{ThreadError::Kind::Panicked, std::move(*panic)});
  return {};
}

}  // namespace detail
}  // namespace tavrix::platform
