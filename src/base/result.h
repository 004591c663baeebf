#pragma once
// A command's work answers either its value or one English sentence; no
// exception crosses a command's boundary.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quenby {

struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

// A failed step reads as its lower-case description, ": " and the cause.
inline Failure step_failed(std::string_view step, std::string_view cause) {
  std::string t;
  t.reserve(step.size() + 2 + cause.size());
  t.append(step).append(": ").append(cause);
  return Failure{std::move(t)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T take() && { return std::move(std::get<0>(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  T& operator*() { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }
  Failure failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : failed_(true), f_(std::move(f)) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return f_.text; }
  Failure failure() const { return f_; }

 private:
  bool failed_ = false;
  Failure f_;
};

}  // namespace quenby

// Propagates a failure out of the calling function (which answers a Result).
#define QUENBY_CAT2(a, b) a##b
#define QUENBY_CAT(a, b) QUENBY_CAT2(a, b)
#define TRY_VOID(expr)                                   \
  do {                                                   \
    auto quenby_try_r = (expr);                          \
    if (!quenby_try_r) return quenby_try_r.failure();    \
  } while (0)
#define TRY_ASSIGN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                     \
  if (!tmp) return tmp.failure();        \
  decl = std::move(tmp).take()
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(QUENBY_CAT(quenby_try_, __LINE__), decl, expr)
