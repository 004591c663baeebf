/*
 * Turns a 32-byte key into 56 typed symbols and back. Encoding cuts the key into 52 five-bit
 * symbols, appends four taken from its CRC-32 and spaces them in fours. Parsing folds case and
 * look-alike letters, skips separators, rebuilds the bytes from the first 52 symbols, then
 * recomputes the check symbols from those bytes and compares. Both directions use the same
 * alphabet and bit order, so a change to one must be matched in the other.
 */
#include "helpers/crockford.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace quenby::vault {

std::string crockford_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kCrockfordAlphabet[(acc >> bits) & 31]);
    }
    // Drops the bits already written; at most 4 stay, so the next byte makes 12 at most and the
    // accumulator cannot overflow.
    acc &= (1u << bits) - 1;
  }
  // Pads the last symbol with zero bits on the right. A 32-byte key gives 51 symbols and 1 spare
  // bit, so its 52nd symbol is "0" or "G" (16).
  if (bits > 0) out.push_back(kCrockfordAlphabet[(acc << (5 - bits)) & 31]);
  // The accumulator held key bits.
  sodium_memzero(&acc, sizeof acc);
  return out;
}

std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes) {
  uLong c = ::crc32(0L, Z_NULL, 0);
  // zlib takes a uInt length; feed large inputs in pieces.
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = std::min<std::size_t>(bytes.size() - done, 1u << 30);
    c = ::crc32(c, bytes.data() + done, static_cast<uInt>(n));
    done += n;
  }
  return static_cast<std::uint32_t>(c);
}

std::string check_symbols(const platform::SecretKey& key) {
  std::uint32_t c = crc32_ieee(key.span());
  std::string s;
  s.push_back(kCrockfordAlphabet[c >> 27]);
  s.push_back(kCrockfordAlphabet[(c >> 22) & 31]);
  s.push_back(kCrockfordAlphabet[(c >> 17) & 31]);
  s.push_back(kCrockfordAlphabet[(c >> 12) & 31]);
  return s;
}

std::string format_recovery_key(const platform::SecretKey& key) {
  std::string symbols = crockford_encode(key.span());
  symbols += check_symbols(key);
  std::string out;
  out.reserve(69);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // 56 symbols and 13 blanks make the 69 reserved above.
    if (i > 0 && i % 4 == 0) out.push_back(' ');
    out.push_back(symbols[i]);
  }
  sodium_memzero(symbols.data(), symbols.size());
  return out;
}

namespace {

// One whole UTF-8 character from `text` at `pos`; `len` is its byte length.
// A malformed sequence counts as one character of one byte.
std::string_view next_char(std::string_view text, std::size_t pos, std::size_t& len) {
  auto b = static_cast<unsigned char>(text[pos]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
  // byte falls through to 1.
  std::size_t want = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (pos + want > text.size()) want = 1;
  for (std::size_t i = 1; i < want; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
      want = 1;
      break;
    }
  }
  len = want;
  return text.substr(pos, want);
}

int symbol_value(char c) {
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  auto at = kCrockfordAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

Result<platform::SecretKey> parse_recovery_key(std::string_view text) {
  std::vector<std::uint8_t> values;
  values.reserve(56);
  // Symbols are key material too: wipe them on every way out.
  struct Wipe {
    std::vector<std::uint8_t>& v;
    // Runs before `values` is destroyed, being declared after it, so the buffer still exists.
    ~Wipe() { sodium_memzero(v.data(), v.capacity()); }
  } wipe{values};

  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 1;
    std::string_view ch = next_char(text, pos, len);
    pos += len;
    if (len == 1) {
      char c = ch[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-' || c == '.') continue;
      int v = (static_cast<unsigned char>(c) < 0x80) ? symbol_value(c) : -1;
      if (v >= 0) {
        values.push_back(static_cast<std::uint8_t>(v));
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x80)
        return fail("\"" + std::string(1, c) + "\" is not a character used in recovery keys");
      // A malformed byte is shown as U+FFFD, which keeps the message valid UTF-8.
      return fail("\"\xEF\xBF\xBD\" is not a character used in recovery keys");
    }
    return fail("\"" + std::string(ch) + "\" is not a character used in recovery keys");
  }
  // The fixed indices below, up to 55, rely on this count.
  if (values.size() != 56)
    return fail("a recovery key has 56 letters and digits; this has " + std::to_string(values.size()));

  platform::SecretKey key;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 52; ++i) {
    acc = (acc << 5) | values[i];
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      key.data()[out++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // 260 bits read, 256 used: the 4 left over must be zero.
  bool leftover_clear = bits == 4 && acc == 0;
  sodium_memzero(&acc, sizeof acc);
  std::string check = check_symbols(key);
  bool check_ok = true;
  for (std::size_t i = 0; i < 4; ++i)
    if (kCrockfordAlphabet[values[52 + i]] != check[i]) check_ok = false;
  // The 52nd symbol carries 1 key bit and 4 padding bits. Without the leftover test, 16 different
  // symbols there would yield the same key and pass the CRC check.
  if (!leftover_clear || !check_ok) {
    key.wipe();
    return fail("this recovery key has a typo somewhere; check each group of four");
  }
  return key;
}

}  // namespace quenby::vault
