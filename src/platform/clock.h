#pragma once
// The monotonic clock of the gates' deadlines. It keeps counting while the
// machine sleeps, so a lockout cannot be waited out by suspending.
#include <chrono>
#include <functional>

namespace quenby::platform {

struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};
using Instant = BootClock::time_point;

// Tests move time by hand; an empty function restores the real clock.
void set_clock_for_test(std::function<Instant()> now);

}  // namespace quenby::platform
