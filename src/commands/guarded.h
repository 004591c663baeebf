#pragma once
// A mutex over a value that becomes poisoned when a task fails
// unrecoverably (an exception unwinds) while holding it.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.h"

namespace quenby {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... a) : value_(std::forward<A>(a)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), lk_(std::move(o.lk_)), uncaught_(o.uncaught_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && std::uncaught_exceptions() > uncaught_) owner_->poisoned_.store(true);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(Guarded* g, std::unique_lock<std::mutex> lk)
        : owner_(g), lk_(std::move(lk)), uncaught_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lk_;
    int uncaught_;
  };

  // Blocks until the lock is free; a poisoned lock is released at once and
  // answered with its text, changing nothing.
  Result<Lock> lock() {
    std::unique_lock<std::mutex> lk(m_);
    if (poisoned_.load()) return fail(kPoisonedLock);
    return Lock(this, std::move(lk));
  }

  bool poisoned() const { return poisoned_.load(); }
  void poison_for_test() { poisoned_.store(true); }

 private:
  std::mutex m_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace quenby
