/*
 * Pins down the text forms of keys and bytes: Crockford base 32, its checksum, the grouped
 * recovery key and hex. Known values fix the encodings first, then recovery keys are formatted,
 * retyped loosely and read back. The refusal tests damage a good key in controlled ways and
 * compare the exact message. Keys come from seeds, so a failure repeats with the same symbols.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/crockford.h"
#include "helpers/hex.h"
#include "support/test_support.h"

namespace quenby::vault {
namespace {

// The span borrows the characters without copying, so the text must outlive it; the string
// literals passed here do.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Crockford, EncodesKnownValuesAndLengths) {
  // Bits are taken five at a time from the top: 01100 00101 10001 00110 and 0011 padded to 00110
  // are 12, 5, 17, 6, 6, which reads C5H66.
  EXPECT_EQ(crockford_encode(bytes_of("abc")), "C5H66");
  EXPECT_EQ(crockford_encode({}), "");
  // The length is the bit count divided by five, rounded up: 256 bits need 52 symbols, 760 need
  // exactly 152, and 40 need 8.
  std::vector<std::uint8_t> b32(32, 0xFF), b95(95, 0x5A), b5(5, 0);
  EXPECT_EQ(crockford_encode(b32).size(), 52u);
  EXPECT_EQ(crockford_encode(b95).size(), 152u);
  EXPECT_EQ(crockford_encode(b5), "00000000");
  // 32 bytes of ones: the 52nd symbol carries one bit and four zeros.
  EXPECT_EQ(crockford_encode(b32).back(), 'G');
}

TEST(Crockford, CrcIsTheIeeeCheckValue) {
  // This is the customary check input for CRC-32, so a wrong polynomial, bit order or final
  // inversion shows up here.
  EXPECT_EQ(crc32_ieee(bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32_ieee({}), 0u);
}

TEST(RecoveryKey, FormatsFourteenGroupsAndReadsBack) {
  for (unsigned char seed : {0, 1, 7, 200, 255}) {
    auto key = test::test_key(seed);
    std::string text = format_recovery_key(key);
    // Fourteen groups of four make 56 symbols, and 13 spaces between them bring the text to 69.
    // The spaces fall at 4, 9 and so on up to 64.
    ASSERT_EQ(text.size(), 69u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % 5 == 4) {
        EXPECT_EQ(text[i], ' ');
      } else {
        EXPECT_NE(kCrockfordAlphabet.find(text[i]), std::string_view::npos) << text;
      }
    }
    // The last group starts at 13 * 5 = 65 and holds the four check symbols; the 52 before it
    // carry the key.
    EXPECT_EQ(text.substr(65), check_symbols(key));
    auto back = parse_recovery_key(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(back->equals(key));
  }
}

// Every lenient way of typing the same key.
TEST(RecoveryKey, ReadsTheKeyTypedLoosely) {
  auto key = test::test_key(42);
  std::string text = format_recovery_key(key);
  std::string lower, joined, dashed, dotted, lines, confusable;
  for (char c : text) {
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (c != ' ') joined.push_back(c);
    dashed.push_back(c == ' ' ? '-' : c);
    dotted.push_back(c == ' ' ? '.' : c);
    if (c == ' ') lines += "\r\n"; else lines.push_back(c);
    // The letters O and l stand in for the digits 0 and 1; the capital and small i are tried
    // separately below.
    confusable.push_back(c == '0' ? 'O' : c == '1' ? 'l' : c);
  }
  for (const std::string& typed : {lower, joined, dashed, dotted, lines, confusable, "\t" + text + "\n"}) {
    auto back = parse_recovery_key(typed);
    ASSERT_TRUE(back) << typed << ": " << back.error();
    EXPECT_TRUE(back->equals(key)) << typed;
  }
  std::string with_i = joined;
  for (char& c : with_i) if (c == '1') c = 'I';
  std::string with_small_i = joined;
  for (char& c : with_small_i) if (c == '1') c = 'i';
  EXPECT_TRUE(parse_recovery_key(with_i)->equals(key));
  EXPECT_TRUE(parse_recovery_key(with_small_i)->equals(key));
}

TEST(RecoveryKey, RefusesWithTheThreeTextsInOrder) {
  std::string good = format_recovery_key(test::test_key(3));
  struct Case {
    std::string typed;
    std::string text;
  };
  const std::string typo = "this recovery key has a typo somewhere; check each group of four";
  // A small u is reported as a capital, and the two-byte character is quoted whole. Its literal is
  // split in two because C and D are hex digits and would otherwise be read as part of the escape.
  std::vector<Case> cases = {
      {"U", "\"U\" is not a character used in recovery keys"},
      {good.substr(0, 10) + "u" + good.substr(10), "\"U\" is not a character used in recovery keys"},
      // Bad character decides even when the count is also wrong.
      {"AB\xC2\xA0" "CD", "\"\xC2\xA0\" is not a character used in recovery keys"},
      {"AB,CD", "\",\" is not a character used in recovery keys"},
      {"", "a recovery key has 56 letters and digits; this has 0"},
      {good.substr(0, good.size() - 1), "a recovery key has 56 letters and digits; this has 55"},
      {good + "0", "a recovery key has 56 letters and digits; this has 57"},
  };
  for (const auto& c : cases) {
    auto r = parse_recovery_key(c.typed);
    ASSERT_FALSE(r) << c.typed;
    EXPECT_EQ(r.error(), c.text) << c.typed;
  }
  // Any single changed symbol is a typo.
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Putting a letter in place of a space would make 57 symbols, and the refusal would be about
    // the count instead.
    if (good[i] == ' ') continue;
    std::string t = good;
    // A Z becomes Y, so the symbol differs whatever it was.
    t[i] = good[i] == 'Z' ? 'Y' : 'Z';
    auto r = parse_recovery_key(t);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), typo) << i;
  }
  // Neighbours swapped among the first 52 symbols.
  std::string joined;
  for (char c : good) if (c != ' ') joined.push_back(c);
  for (std::size_t i = 0; i + 1 < 52; ++i) {
    // Swapping two equal symbols leaves a valid key, which would rightly be accepted.
    if (joined[i] == joined[i + 1]) continue;
    std::string t = joined;
    std::swap(t[i], t[i + 1]);
    auto r = parse_recovery_key(t);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error(), typo);
  }
}

TEST(RecoveryKey, LeftOverBitsMustBeZeroEvenWithRightTopBit) {
  auto key = test::test_key(5);
  std::string joined;
  for (char c : format_recovery_key(key)) if (c != ' ') joined.push_back(c);
  // The 52 symbols hold 260 bits for a 256-bit key, so the last one is 0 or 16. Setting its low
  // bit gives 1 or 17, and the key bytes and check symbols still agree, so the padding bits alone
  // must cause the refusal.
  auto v = kCrockfordAlphabet.find(joined[51]);
  joined[51] = kCrockfordAlphabet[v | 1];  // top bit kept, a low bit set
  auto r = parse_recovery_key(joined);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this recovery key has a typo somewhere; check each group of four");
}

TEST(Hex, DecodesEitherCaseAndRefusesAnythingElse) {
  auto b = hex_decode("0aFF");
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (std::vector<std::uint8_t>{0x0A, 0xFF}));
  EXPECT_TRUE(hex_decode("")->empty());
  // These cover an odd length, a letter beyond f, a leading space and a sign, some of which number
  // parsers tolerate.
  for (const char* bad : {"0", "0g", " 0a", "+1"}) EXPECT_FALSE(hex_decode(bad)) << bad;
}

}  // namespace
}  // namespace quenby::vault
