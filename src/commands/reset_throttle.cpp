/*
 * Counts wrong reset codes per user and turns them into timed lockouts. Recording writes the count
 * and the lockout's end, and the query only reads them, so the throttle works only if callers ask
 * before a try and record its outcome afterwards.
 */
#include "commands/reset_throttle.h"

#include <algorithm>
#include <chrono>

namespace quenby::owner_reset {

namespace {

constexpr std::size_t kMaxTrackedUsers = 4096;
constexpr std::uint32_t kFreeWrongCodes = 4;

}  // namespace

std::optional<std::int64_t> reset_lock_remaining(const ResetGateState& gate, std::int64_t user,
                                                 platform::Instant now) {
  auto it = gate.attempts.find(user);
  if (it == gate.attempts.end() || !it->second.lockout_until || !(now < *it->second.lockout_until))
    return std::nullopt;
  // The cast drops fractions: 0.4 seconds left would read as 0, so it is raised to 1.
  auto left = std::chrono::duration_cast<std::chrono::seconds>(*it->second.lockout_until - now).count();
  return std::max<std::int64_t>(left, 1);
}

void record_reset_attempt(ResetGateState& gate, std::int64_t user, platform::Instant now,
                          const Result<void>& outcome) {
  if (outcome) {
    gate.attempts.erase(user);
    return;
  }
  if (!outcome.error().starts_with("WRONG_CODE")) return;
  if (gate.attempts.size() > kMaxTrackedUsers) gate.attempts.clear();
  ResetAttempts& a = gate.attempts[user];
  if (a.failures < UINT32_MAX) a.failures += 1;
  if (a.failures > kFreeWrongCodes) {
    // The fifth failure gives 0 doublings and 30 seconds, the sixth 60, the ninth 480; from the
    // tenth on, 960 is cut to 900.
    std::uint32_t doublings = std::min<std::uint32_t>(a.failures - (kFreeWrongCodes + 1), 5);
    a.lockout_until = now + std::chrono::seconds(std::min<std::int64_t>(30LL << doublings, 900));
  }
}

}  // namespace quenby::owner_reset
