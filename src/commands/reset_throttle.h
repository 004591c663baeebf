#pragma once
// The throttle on wrong owner PIN reset codes, kept in the shared reset
// gate: a few free tries per user, then lockouts that double up to 15
// minutes. It lives beside the commands because the gate is shared state.
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "commands/state.h"
#include "platform/clock.h"

namespace quenby::owner_reset {

// Whole seconds left of the user's lockout, at least 1; none when free.
std::optional<std::int64_t> reset_lock_remaining(const ResetGateState& gate, std::int64_t user,
                                                 platform::Instant now);
void record_reset_attempt(ResetGateState& gate, std::int64_t user, platform::Instant now,
                          const Result<void>& outcome);

}  // namespace quenby::owner_reset
