/*
 * Answers the time since boot, or what a test's function says while one is set.
 */
#include "platform/clock.h"

#include <time.h>

#include <mutex>

namespace quenby::platform {

namespace {
std::mutex g_mu;
std::function<Instant()> g_override;
}  // namespace

BootClock::time_point BootClock::now() {
  {
    std::lock_guard lk(g_mu);
    // Called with g_mu held, so the function must not itself call now() or set_clock_for_test.
    if (g_override) return g_override();
  }
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

void set_clock_for_test(std::function<Instant()> now) {
  std::lock_guard lk(g_mu);
  g_override = std::move(now);
}

}  // namespace quenby::platform
