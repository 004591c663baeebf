#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"

namespace quenby::platform {

// Fills `out` from the system's secure random source.
Result<void> secure_random(std::span<std::uint8_t> out);

}  // namespace quenby::platform
