// A mutex wrapper whose data is reachable only through the lock.
// An exception escaping a critical section poisons the wrapper for good: every later lock()
// reports PoisonError, because the data may have been left half-updated.
// Thread-safe; a Guard must be released on the thread that took it.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tavrix::core {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr std::string_view kWouldBlockText = "try_lock failed because the operation would block";

struct PoisonError {
  std::string text() const { return std::string(kPoisonedLockText); }
};

struct TryLockError {
  enum class Kind { WouldBlock, Poisoned };
  Kind kind = Kind::WouldBlock;

  bool would_block() const { return kind == Kind::WouldBlock; }
  bool poisoned() const { return kind == Kind::Poisoned; }
  std::string text() const { return std::string(poisoned() ? kPoisonedLockText : kWouldBlockText); }
};

template <class T>
class Guarded {
 public:
  // Holds the lock; poisons the owner when destroyed while an exception that started
  // inside the critical section is unwinding the stack.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

    T& get() const { return owner_->value_; }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Guard(std::unique_lock<std::mutex> lock, Guarded& owner)
        : lock_(std::move(lock)), owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}

    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the lock is free; fails (and releases it again) when poisoned.
  std::expected<Guard, PoisonError> lock() {
    std::unique_lock lock(mutex_);
    if (is_poisoned()) return std::unexpected(PoisonError{});
    return Guard(std::move(lock), *this);
  }

  // Never blocks: WouldBlock while another guard holds the lock, Poisoned after a failure.
  std::expected<Guard, TryLockError> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::unexpected(TryLockError{TryLockError::Kind::WouldBlock});
    if (is_poisoned()) return std::unexpected(TryLockError{TryLockError::Kind::Poisoned});
    return Guard(std::move(lock), *this);
  }

  // For the few users whose data stays usable after a failure; the mark stays.
  Guard lock_ignoring_poison() { return Guard(std::unique_lock(mutex_), *this); }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tavrix::core
