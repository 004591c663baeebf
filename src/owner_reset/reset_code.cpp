/*
 * Turns a reset request into a printable support code and reads a 64-byte signature back from a
 * typed reset code. Both codes are a prefix, base-32 symbols and a few check symbols cut from a
 * CRC-32, which catches typing slips. The signature is only decoded here; apply_owner_reset has it
 * verified against the request.
 */
#include "owner_reset/reset_code.h"

#include "helpers/crockford.h"

namespace quenby::owner_reset {

namespace {

constexpr std::string_view kSupportPrefix = "QNBP";
constexpr std::string_view kResetPrefix = "QNBC";
// 103 symbols carry the signature, 515 bits for its 512, and the last 5 carry the check.
constexpr std::size_t kResetSymbols = 108;
constexpr std::size_t kSignatureSymbols = 103;

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A typed symbol's value: the look-alikes I, L and O read as 1, 1 and 0;
// U (and anything else outside the alphabet) is no symbol.
int symbol_value(char c) {
  if (c == 'I' || c == 'L') return 1;
  if (c == 'O') return 0;
  auto at = vault::kCrockfordAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Tries the code whose prefix ends at `from`.
std::optional<Signature> read_at(std::string_view text, std::size_t from) {
  std::array<int, kResetSymbols> symbols{};
  std::size_t kept = 0;
  for (std::size_t i = from; i < text.size() && kept < kResetSymbols; ++i) {
    if (!ascii_alnum(text[i])) continue;
    int v = symbol_value(text[i]);
    if (v < 0) return std::nullopt;
    symbols[kept++] = v;
  }
  if (kept < kResetSymbols) return std::nullopt;

  Signature sig{};
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < kSignatureSymbols; ++i) {
    // Fewer than 8 bits are left in acc between rounds. Symbols 31 and 28 make 1020 in 10 bits:
    // 1020 >> 2 gives the byte 255, and 2 zero bits stay.
    acc = (acc << 5) | static_cast<std::uint32_t>(symbols[i]);
    bits += 5;
    if (bits >= 8 && out < sig.size()) {
      bits -= 8;
      sig[out++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // 515 bits were read: the 3 left over must be zero.
  if (out != sig.size() || bits != 3 || acc != 0) return std::nullopt;

  std::string check = value_symbols(vault::crc32_ieee(sig) >> 7, 5);
  for (std::size_t i = 0; i < 5; ++i)
    if (symbol_value(check[i]) != symbols[kSignatureSymbols + i]) return std::nullopt;
  return sig;
}

}  // namespace

Payload request_payload(const PendingResetRequest& request) {
  Payload p{};
  p[0] = 1;
  // Bytes 1 to 5 stay zero from the initializer. User 258 is 0x0102, so p[8] is 1 and p[9] is 2.
  p[6] = static_cast<std::uint8_t>(request.user >> 24);
  p[7] = static_cast<std::uint8_t>(request.user >> 16);
  p[8] = static_cast<std::uint8_t>(request.user >> 8);
  p[9] = static_cast<std::uint8_t>(request.user);
  for (std::size_t i = 0; i < request.nonce.size(); ++i) p[10 + i] = request.nonce[i];
  return p;
}

std::string value_symbols(std::uint32_t value, int count) {
  std::string out;
  // count may be at most 7: an eighth symbol would shift by 35, which is undefined for a 32-bit
  // value.
  for (int i = count - 1; i >= 0; --i) out.push_back(vault::kCrockfordAlphabet[(value >> (5 * i)) & 31]);
  return out;
}

std::string format_support_code(const PendingResetRequest& request) {
  Payload p = request_payload(request);
  // The 160 payload bits make 32 symbols and the top 20 CRC bits add 4. The made text is not in
  // the payload, so the code does not carry it.
  std::string symbols = vault::crockford_encode(p) + value_symbols(vault::crc32_ieee(p) >> 12, 4);
  std::string out(kSupportPrefix);
  for (std::size_t i = 0; i < symbols.size(); i += 4) out.append(" ").append(symbols, i, 4);
  return out;
}

std::optional<Signature> read_reset_code(std::string_view typed) {
  std::string text(typed);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Each occurrence in turn, also one inside the symbols of an earlier one.
  for (std::size_t at = text.find(kResetPrefix); at != std::string::npos;
       at = text.find(kResetPrefix, at + kResetPrefix.size())) {
    // A failed try does not end the search, so a broken first copy does not hide a good code
    // further on.
    if (auto sig = read_at(text, at + kResetPrefix.size())) return sig;
  }
  return std::nullopt;
}

}  // namespace quenby::owner_reset
