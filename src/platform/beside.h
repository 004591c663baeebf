#pragma once
// Runs a piece of work on a thread of its own while the caller goes on;
// inline when no thread can be had. The answer is read with get().
#include <functional>
#include <future>
#include <optional>
#include <system_error>

namespace quenby::platform {

template <typename T>
class Beside {
 public:
  explicit Beside(std::function<T()> work) {
    try {
      future_ = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      inline_ = work();
    }
  }
  [[nodiscard]] T get() { return future_.valid() ? future_.get() : std::move(*inline_); }

 private:
  std::future<T> future_;
  std::optional<T> inline_;
};

}  // namespace quenby::platform
