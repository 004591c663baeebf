#pragma once
// Hexadecimal text of bytes, and the raw-key literal handed to SQLCipher.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret.h"

namespace quenby::vault {

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);
std::string hex_lower(std::span<const std::uint8_t> bytes);
void hex_upper(std::span<const std::uint8_t> bytes, std::string& out);
std::string hex_upper(std::span<const std::uint8_t> bytes);

// Either case, exactly two digits per byte; anything else is refused.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// "x'" + 64 upper-case digits + "'". The caller wipes the text when done.
std::string key_literal(const platform::SecretKey& key);

}  // namespace quenby::vault
