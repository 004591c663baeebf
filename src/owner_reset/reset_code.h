#pragma once
// The owner's open reset request, its 20-byte payload, the support code
// that carries the payload to the support desk, and the reading of the
// reset code the desk sends back.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenby::owner_reset {

using Nonce = std::array<std::uint8_t, 10>;
using Signature = std::array<std::uint8_t, 64>;
using Payload = std::array<std::uint8_t, 20>;

struct PendingResetRequest {
  std::string made;  // at most 32 characters
  std::uint32_t user = 0;
  Nonce nonce{};
  bool operator==(const PendingResetRequest&) const = default;
};

// Version 1, five zero bytes, the user big-endian, the nonce.
Payload request_payload(const PendingResetRequest& request);

// "QNBP " and 36 symbols in nine groups of four (49 characters).
std::string format_support_code(const PendingResetRequest& request);

// The lowest 5 * count bits of `value` as symbols, most significant first.
std::string value_symbols(std::uint32_t value, int count);

// The signature carried by the first well-formed "QNBC" code in `typed`.
std::optional<Signature> read_reset_code(std::string_view typed);

}  // namespace quenby::owner_reset
