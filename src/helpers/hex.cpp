/*
 * Converts bytes to hexadecimal text and back, high digit first. Both letter cases share one
 * appending routine, which also lets the key literal be built inside a single string.
 */
#include "helpers/hex.h"

namespace quenby::vault {

namespace {
// Appends to `out` and keeps what it already holds; `digits` must have 16 characters. 0xAF gives
// digits[10], then digits[15].
void hex_append(std::span<const std::uint8_t> bytes, std::string& out, const char* digits) {
  out.reserve(out.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
}
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out) {
  hex_append(bytes, out, "0123456789abcdef");
}
std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string s;
  hex_lower(bytes, s);
  return s;
}
void hex_upper(std::span<const std::uint8_t> bytes, std::string& out) {
  hex_append(bytes, out, "0123456789ABCDEF");
}
std::string hex_upper(std::span<const std::uint8_t> bytes) {
  std::string s;
  hex_upper(bytes, s);
  return s;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit_value(text[i]), lo = digit_value(text[i + 1]);
    // One bad character refuses the whole text. For "1f", 1 * 16 + 15 gives 31.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string key_literal(const platform::SecretKey& key) {
  std::string s = "x'";
  // 2 + 64 + 1 characters, reserved before any key digit is written, so growth cannot leave a copy
  // of the digits in freed memory.
  s.reserve(67);
  hex_upper(key.span(), s);
  s.push_back('\'');
  return s;
}

}  // namespace quenby::vault
