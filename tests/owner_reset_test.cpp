/*
 * Follows a forgotten owner PIN from request to new PIN. A request is kept in a pending file and
 * shown as a support code; the desk signs that payload, and the signature comes back as a reset
 * code that is read, verified against the configured keys and used once. The tests go from the
 * parts (codes, key lists, signatures, pending files, PIN rules) to the commands on an injected
 * database, and finally to the host program as a child process. The command tests share a
 * process-wide clock and key configuration, so they restore both afterwards.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/command.h"
#include "commands/owner_gate.h"
#include "escrow/config.h"
#include "helpers/crockford.h"
#include "helpers/hex.h"
#include "owner_reset/new_pin.h"
#include "owner_reset/pending_file.h"
#include "owner_reset/reset_code.h"
#include "owner_reset/reset_flow.h"
#include "owner_reset/reset_keys.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using namespace owner_reset;

// What the support desk's tool writes: "QNBC", 103 symbols of the
// signature (3 zero bits added), 5 check symbols.
std::string reset_code_for(const Signature& sig) {
  // The shift leaves the top 25 bits of the checksum, which is five symbols of 5 bits. For 64 zero
  // bytes the CRC is 0x758D6336, and its top bits read 14, 22, 6, 22, 6, written EP6P6.
  return "QNBC " + vault::crockford_encode(sig) + value_symbols(vault::crc32_ieee(sig) >> 7, 5);
}

// A test signing key pair from a seed byte.
struct TestSigner {
  // Fills the whole 32-byte seed with one byte, so the same number gives the same key pair in each
  // run and different numbers give different signers.
  explicit TestSigner(std::uint8_t seed_byte) {
    std::array<std::uint8_t, 32> seed;
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  }
  // Signs the bytes of signed_message, not the printed support code, so signer and verifier depend
  // on that one function agreeing with itself.
  Signature sign(const PendingResetRequest& r) const {
    auto m = signed_message(r);
    Signature s;
    crypto_sign_detached(s.data(), nullptr, m.data(), m.size(), sk.data());
    return s;
  }
  // One line as the key configuration expects it: the word, one blank and 64 lower-case digits.
  std::string key_line() const { return "key " + vault::hex_lower(pk) + "\n"; }
  ResetKey pk;
  std::array<std::uint8_t, 64> sk;
};

using test::read_all;
using test::write_all;

// ---- codes ----

TEST(ResetCodes, SupportCodeVectorAndShape) {
  PendingResetRequest r{"2024-05-01", 7, {}};
  // The first ten payload bytes fill exactly sixteen symbols, so user 7 shows as the last symbol
  // of the fourth group. The nonce fills the next sixteen, and four check symbols end the code.
  // The made text is not in it.
  EXPECT_EQ(format_support_code(r), "QNBP 0400 0000 0000 0007 0000 0000 0000 0000 8E4V");
  for (int i = 0; i < 50; ++i) {
    randombytes_buf(r.nonce.data(), r.nonce.size());
    r.user = randombytes_random();
    std::string code = format_support_code(r);
    // Ten groups of four characters and nine blanks make 49.
    ASSERT_EQ(code.size(), 49u);
    // Nine symbols hold 45 bits, which lie within the six constant bytes at the start of the
    // payload. The tenth symbol already contains bits of the user number, so the fixed prefix ends
    // here.
    EXPECT_TRUE(code.starts_with("QNBP 0400 0000 0"));
    for (std::size_t pos = 5; pos <= 45; pos += 5) EXPECT_EQ(code[pos - 1], ' ');
    EXPECT_EQ(code.find_first_of("ILOU", 4), std::string::npos);
  }
}

TEST(ResetCodes, ReaderTable) {
  Signature zero{};
  std::string zeros(103, '0');
  EXPECT_EQ(reset_code_for(zero), "QNBC " + zeros + "EP6P6");
  EXPECT_EQ(read_reset_code("QNBC" + zeros + "EP6P6"), zero);
  // One changed check symbol is enough for a refusal.
  EXPECT_EQ(read_reset_code("QNBC" + zeros + "EP6P7"), std::nullopt);

  Signature sig;
  // Any 64 bytes will do here: reading a code checks its form and its check symbols, while the
  // signature is verified in a later step.
  for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = static_cast<std::uint8_t>(i * 37 + 11);
  std::string code = reset_code_for(sig);
  std::string symbols = code.substr(5);
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Puts the separator before every sixth symbol, the first included, so the prefix is set apart
  // from the symbols as well.
  auto grouped = [&](const std::string& sep) {
    std::string out = "QNBC";
    for (std::size_t i = 0; i < symbols.size(); ++i) out += (i % 6 == 0 ? sep : "") + symbols.substr(i, 1);
    return out;
  };
  std::string with_o = code;
  // Starts behind the prefix, so that only symbols are swapped.
  for (std::size_t i = 5; i < with_o.size(); ++i)
    if (with_o[i] == '0') with_o[i] = 'o';
  std::string with_l = code;
  for (std::size_t i = 5; i < with_l.size(); ++i)
    if (with_l[i] == '1') with_l[i] = (i % 2 ? 'l' : 'I');
  // The 103rd symbol carries the 3 padding bits: set one, and fix the
  // check symbols so only the padding is wrong.
  std::string padded = code;
  // 102 symbols hold 510 of the 512 bits, so the 103rd has two real bits and three of padding.
  // Setting its lowest bit leaves the decoded bytes alike, and the check symbols, made over those
  // bytes, still match. Without a padding rule two spellings would read as one signature.
  padded[5 + 102] = vault::kCrockfordAlphabet[vault::kCrockfordAlphabet.find(padded[5 + 102]) | 1];
  std::string with_u = code;
  with_u[20] = 'U';

  // Separators, case and surrounding text do not matter, but a missing symbol does. The entries
  // with a second prefix show that the reader goes on to a later one when the first does not lead
  // to a good code, so a cut-off copy does not hide the whole one below it.
  struct Case {
    std::string typed;
    bool reads;
    const char* what;
  } cases[] = {
      {code, true, "as sent"},
      {lower, true, "lower case"},
      {grouped(" "), true, "blanks"},
      {grouped("-"), true, "dashes"},
      {grouped("\r\n"), true, "line ends"},
      {"Dear owner, your code is:\n" + grouped(" . ") + "\nRegards.", true, "whole message"},
      {with_o, true, "o for zero"},
      {with_l, true, "I and l for one"},
      {code.substr(0, code.size() - 1), false, "one symbol missing"},
      {code.substr(0, 30) + code.substr(31), false, "one inner symbol missing"},
      {padded, false, "padding bit set"},
      {with_u, false, "a U"},
      {symbols, false, "no prefix"},
      {code.substr(0, 60) + "\n" + code, true, "damaged code, then the intact one"},
      {"QNBCQNBC" + symbols, true, "prefix typed twice"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) {
    auto got = read_reset_code(c.typed);
    EXPECT_EQ(got.has_value(), c.reads) << c.what;
    // The signature is compared only where a reading was expected; an unexpected one is already
    // reported by the line above.
    if (got && c.reads) {
      EXPECT_EQ(*got, sig) << c.what;
    }
  }
}

// ---- keys and signatures ----

TEST(ResetKeys, ListLinesTable) {
  TestSigner a(1), b(2);
  std::string ha = vault::hex_lower(a.pk), hb = vault::hex_lower(b.pk);
  std::string upper = vault::hex_upper(a.pk);
  // This encodes the curve's identity element, a valid encoding that must not serve as a signing
  // key.
  std::string neutral = "01" + std::string(62, '0');
  // RFC 8032's first test key: its private half is published.
  std::string refused = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  std::string not_a_point = "02" + std::string(62, '0');
  // Proves that the published key is a proper curve point, so the table's refusal of it has to
  // come from a rule about that key and not from the point check.
  ASSERT_EQ(crypto_core_ed25519_is_valid_point(vault::hex_decode(refused)->data()), 1);
  std::string header = escrow::kResetKeyListHeader;
  // A bad line is dropped without an error and the others are kept. The keys come out in line
  // order, and a repeated key appears once, at its first place. Blanks, tabs and a CR are
  // tolerated at the end of a line, but not before the word or doubled after it.
  struct Case {
    std::string list;
    std::vector<ResetKey> keys;
    const char* what;
  } cases[] = {
      {header, {}, "comments only"},
      {header + "key " + ha + "\n", {a.pk}, "one key"},
      {header + "key " + upper + "\n", {}, "upper-case digits"},
      {header + " key " + ha + "\n", {}, "leading blank"},
      {header + "key " + ha + " \t\r\n", {a.pk}, "trailing blanks, tab, CR LF"},
      {header + "key " + ha, {a.pk}, "no final LF"},
      {header + "key  " + ha + "\n", {}, "two blanks"},
      {header + "key " + ha + " x\n", {}, "more text"},
      {header + "key " + refused + "\n", {}, "refused key"},
      {header + "key " + neutral + "\n", {}, "neutral point"},
      {header + "key " + not_a_point + "\n", {}, "not a point"},
      {header + "key " + ha + "\nkey " + hb + "\nkey " + ha + "\n", {a.pk, b.pk}, "repeat"},
      {"key " + hb + "\r\nkey " + ha + "\r\n", {b.pk, a.pk}, "line order"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_reset_keys(c.list), c.keys) << c.what;
}

TEST(ResetKeys, StrictSignatureCheck) {
  TestSigner a(1), b(2);
  std::vector<ResetKey> keys = {a.pk, b.pk};
  PendingResetRequest r{"x", 42, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  Signature sig = b.sign(r);
  // The answer is the key that fits, here the second of the list. The audit row of a reset names
  // that key by its id.
  EXPECT_EQ(verify_reset_signature(keys, r, sig), b.pk);
  EXPECT_EQ(verify_reset_signature({a.pk}, r, sig), std::nullopt);
  EXPECT_EQ(reset_key_id(b.pk).size(), 8u);
  EXPECT_NE(reset_key_id(a.pk), reset_key_id(b.pk));
  EXPECT_EQ(reset_key_id(a.pk).find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // Another user or nonce is another message.
  PendingResetRequest other = r;
  other.user = 43;
  EXPECT_EQ(verify_reset_signature(keys, other, sig), std::nullopt);
  other = r;
  // Flips a single bit in the last nonce byte.
  other.nonce[9] ^= 1;
  EXPECT_EQ(verify_reset_signature(keys, other, sig), std::nullopt);

  // S + L satisfies the equation but is not canonical.
  const std::uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // The second half of an Ed25519 signature is the number S, lowest byte first. Adding the group
  // order L to it leaves the verification equation true, so a check without the range rule S < L
  // would accept two signatures for one request.
  Signature malleated = sig;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Adds byte by byte with a carry: 0xff + 0xed + 0 is 0x1ec, which stores 0xec and carries 1
    // into the next byte.
    unsigned s = malleated[32 + i] + L[i] + carry;
    malleated[32 + i] = static_cast<std::uint8_t>(s);
    carry = s >> 8;
  }
  // S is below L and L is just over 2^252, so the sum fits 32 bytes. A carry here would mean that
  // the altered signature is not S + L at all.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify_reset_signature(keys, r, malleated), std::nullopt);
  EXPECT_EQ(verify_reset_signature(keys, r, Signature{}), std::nullopt);
}

// ---- pending files ----

class PendingFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  // Declared before key, which is derived from it while the fixture is being built.
  platform::SecretKey db_key = test::test_key(3);
  std::optional<platform::SecretKey> key = reset_sealing_key(&db_key);
  PendingResetRequest request{"2024-05-01", 7, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
};

TEST_F(PendingFiles, SealedFileRoundTripsAndRefusesTampering) {
  ASSERT_TRUE(key);
  // Without a database key there is no sealing key, which is the case of a plain database.
  EXPECT_FALSE(reset_sealing_key(nullptr));
  ASSERT_TRUE(write_pending_request(folder, &*key, request));
  auto path = folder / "owner-reset-7.pending";
  std::string text = read_all(path);
  // Only the file's owner may read or write it.
  EXPECT_EQ(test::mode_of(path), 0600u);
  EXPECT_EQ(load_pending_request(folder, &*key, 7), request);
  // Plain database: the mac line is ignored.
  EXPECT_EQ(load_pending_request(folder, nullptr, 7), request);

  // Cuts the text at its last "mac ", so body is everything the seal covers and the rest is the
  // word, 64 digits and a line end.
  std::string body = text.substr(0, text.rfind("mac "));
  std::string upper_mac = body + "MAC" + text.substr(body.size() + 3);
  std::string mac_hex = text.substr(body.size() + 4, 64);
  std::string upper_digits = body + "mac " + vault::hex_upper(*vault::hex_decode(mac_hex)) + "\n";
  std::string one_char = text;
  // Turns the year 2024 into 3024. The line stays readable, so only the seal can notice the
  // change.
  one_char[body.find("2024")] = '3';
  struct Case {
    std::string text;
    const char* what;
  } refused[] = {
      {body, "no mac line"},
      {upper_digits, "upper-case mac"},
      {upper_mac, "MAC word"},
      {one_char, "body changed"},
      {"", "empty"},
      {"\xff\xfe" + text, "not UTF-8"},
  };
  for (const auto& c : refused) {
    write_all(path, c.text);
    EXPECT_EQ(load_pending_request(folder, &*key, 7), std::nullopt) << c.what;
  }
  // The same file under another owner's name is no request.
  write_all(folder / "owner-reset-8.pending", text);
  // With a key the file is refused under the other name, and the next check shows that the user
  // line alone is reason enough when there is no key.
  EXPECT_EQ(load_pending_request(folder, &*key, 8), std::nullopt);
  EXPECT_EQ(load_pending_request(folder, nullptr, 8), std::nullopt);  // "user" line differs

  // CR LF line ends load alike when the mac was made over them.
  std::string crlf_body;
  for (char c : body) crlf_body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The seal takes the file name as well as the body, so text sealed for one name is not meant to
  // pass under another.
  write_all(path, seal_local_file(&*key, "owner-reset-7.pending", crlf_body));
  EXPECT_EQ(load_pending_request(folder, &*key, 7), request);
  // Without a key a file that has no mac line at all is accepted, though the same text was refused
  // above when a key was given.
  write_all(path, body);
  EXPECT_EQ(load_pending_request(folder, nullptr, 7), request);
}

TEST_F(PendingFiles, LineReadingTable) {
  std::string header = "Quenby pending owner PIN reset request, version 1\n";
  // Ten bytes as 20 digits, the same nonce as in the fixture's request.
  std::string nonce = "nonce 09080706050403020100\n";
  // Lines are read one by one under a required header. A repeated user line replaces the earlier
  // one, and a nonce that does not decode is passed over, so a good one after it still counts.
  // 4294967296 is 2^32, one more than a 32-bit user number can hold.
  struct Case {
    std::string body;
    std::optional<std::uint32_t> user;  // none: no request
    const char* what;
  } cases[] = {
      {header + "user 7\n" + nonce + "made 2024-05-01\n", 7, "plain"},
      {"  " + header.substr(0, header.size() - 1) + " \nuser 7\n" + nonce, 7, "header trimmed"},
      {header + "user +7\n" + nonce, 7, "plus sign"},
      {header + "user  7 \n" + nonce, 7, "value trimmed"},
      {header + "user 7x\n" + nonce, std::nullopt, "letter"},
      {header + "user -7\n" + nonce, std::nullopt, "minus"},
      {header + "user +\n" + nonce, std::nullopt, "lone plus"},
      {header + "user \n" + nonce, std::nullopt, "no value"},
      {header + "user 4294967296\n" + nonce, std::nullopt, "above 32 bits"},
      {header + "user 3\nuser 7\n" + nonce, 7, "later user line wins"},
      {header + "user 7\nnonce 090807060504030201\n", std::nullopt, "19 digits"},
      {header + "user 7\nnonce 0908070605040302010000\n", std::nullopt, "21+ digits"},
      {header + "user 7\nnonce 090807060504030201f\n" + nonce, 7, "bad then good nonce"},
      {header + "User 7\n" + nonce, std::nullopt, "case matters"},
      {header + "user 7\n", std::nullopt, "no nonce"},
      {"user 7\n" + nonce, std::nullopt, "no header"},
  };
  for (const auto& c : cases) {
    // No key is passed when loading, so these bodies need no mac line and only the line rules
    // decide.
    write_all(folder / "owner-reset-7.pending", c.body);
    auto got = load_pending_request(folder, nullptr, 7);
    EXPECT_EQ(got.has_value(), c.user.has_value()) << c.what;
    if (got && c.user) {
      EXPECT_EQ(got->user, *c.user);
      EXPECT_EQ(got->nonce, request.nonce) << c.what;
    }
  }
}

TEST_F(PendingFiles, SmallReaders) {
  EXPECT_EQ(reduce_made_text("2024-05-01"), "2024-05-01");
  EXPECT_EQ(reduce_made_text(" 01/05/2024 "), "01052024");
  // Letters, digits, blanks, dots, colons and dashes stay; slashes, commas and angle brackets go.
  // The result is cut at 32 characters.
  EXPECT_EQ(reduce_made_text("Mon 1 May 2024, 10:30 <script>"), "Mon 1 May 2024 10:30 script");
  EXPECT_EQ(reduce_made_text(std::string(40, 'a')), std::string(32, 'a'));
  // The three bytes are one non-ASCII digit. Once it is dropped the blank behind it stands first,
  // and it is gone from the result, so trimming has to follow the dropping.
  EXPECT_EQ(reduce_made_text("\xe1\x9f\xa1 9.5"), "9.5");

  EXPECT_EQ(hex_decode_exact("aB0f", 2), (std::vector<std::uint8_t>{0xab, 0x0f}));
  // The length must be exactly two digits per byte. A sign is refused even where the total length
  // is right, as in "+abc".
  for (const char* bad : {"abc", "abcdef", "abcg", "+abc", "+1ab"}) EXPECT_FALSE(hex_decode_exact(bad, 2)) << bad;
}

TEST_F(PendingFiles, EraseAndSweep) {
  erase_file(folder / "missing.pending");  // nothing happens
  for (const char* n : {"owner-reset-3.pending", "owner-reset-.pending", "owner-reset-3.pending.bak",
                        "Owner-reset-4.pending", "owner-reset-9.pending"})
    write_all(folder / n, "x");
  // Removes one user's file by number, while the sweep below goes by the start and end of the
  // name. It therefore takes a name without a number, but not one with another case or a further
  // ending.
  erase_pending_request(folder, 9);
  EXPECT_FALSE(fs::exists(folder / "owner-reset-9.pending"));
  sweep_pending_requests(folder);
  EXPECT_FALSE(fs::exists(folder / "owner-reset-3.pending"));
  EXPECT_FALSE(fs::exists(folder / "owner-reset-.pending"));
  EXPECT_TRUE(fs::exists(folder / "owner-reset-3.pending.bak"));
  EXPECT_TRUE(fs::exists(folder / "Owner-reset-4.pending"));
  // A missing folder is no error for the sweep.
  sweep_pending_requests(folder / "no-such-folder");

  // A file in a folder that forbids removal is emptied instead.
  if (::geteuid() != 0) {
    // Removing a file needs write permission on its folder, but emptying it needs only permission
    // on the file itself. Root passes both checks regardless, so the case is skipped for root.
    fs::path locked = folder / "locked";
    fs::create_directories(locked);
    write_all(locked / "owner-reset-5.pending", "x");
    ::chmod(locked.c_str(), 0500);
    erase_pending_request(locked, 5);
    ::chmod(locked.c_str(), 0700);
    // An empty file holds no request, so the old one cannot be loaded again.
    EXPECT_EQ(fs::file_size(locked / "owner-reset-5.pending"), 0u);
  }
}

// ---- new PIN ----

TEST(NewPin, OwnerPinRuleAndTimeStamps) {
  // Runs are counted around the end of the digits: 789012 and 901234 go up through 9 to 0, and
  // 109876 goes down through 0 to 9. 123457 is allowed because its last step is 2. Only ASCII
  // digits count, so the Arabic-Indic ones are refused.
  struct Case {
    const char* pin;
    bool ok;
  } cases[] = {{"135792", true}, {"123457", true}, {"24681357", true}, {"000000", false}, {"77777777", false},
               {"789012", false}, {"3210987", false}, {"12345", false},  {"123456789", false}, {"12 456", false},
               {"12a456", false}, {"", false},        {"٠١٢٣٤٥", false}, {"901234", false},   {"109876", false}};
  for (const auto& c : cases) EXPECT_EQ(owner_pin_ok(c.pin), c.ok) << c.pin;

  EXPECT_TRUE(is_iso_timestamp("2024-05-01T10:30:00.123Z"));
  // Only the shape is checked, digits and marks in their 24 places, so impossible months and hours
  // pass.
  EXPECT_TRUE(is_iso_timestamp("9999-99-99T99:99:99.999Z"));
  for (const char* bad : {"2024-05-01T10:30:00Z", "2024-05-01T10:30:00.123+", "2024-05-01 10:30:00.123Z",
                          "2024/05/01T10:30:00.123Z", "2024-05-01T10:30:00.12aZ", "2024-05-01T10:30:00.1234Z"})
    EXPECT_FALSE(is_iso_timestamp(bad)) << bad;
}

// ---- commands through the dispatcher ----

constexpr const char* kAt = "2024-05-01T10:30:00.123Z";
const std::string kWrongCode = "WRONG_CODE: this code does not fit the request shown here";

// The page's few tables the reset touches, and their users: 1 an owner
// with a lockout and an approval guard, 2 a cashier, 3 an inactive owner,
// 4 and 5 owners without a PIN.
const char* const kResetSchema[] = {
    "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT NOT NULL, role TEXT NOT NULL, active INTEGER "
    "NOT NULL, pin_hash TEXT, failed_pins INTEGER NOT NULL DEFAULT 0, locked_until TEXT)",
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE audit_log(id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, user_id INTEGER, "
    "action TEXT NOT NULL, entity TEXT, entity_id INTEGER, detail TEXT, note TEXT, prev_hash TEXT, hash TEXT)",
    "INSERT INTO users VALUES(1, 'Sokha', 'owner', 1, 'v1:00:00', 4, '2024-05-01T11:00:00.000Z')",
    "INSERT INTO users VALUES(2, 'Dara', 'cashier', 1, 'v1:00:00', 0, NULL)",
    "INSERT INTO users VALUES(3, 'Old', 'owner', 0, 'v1:00:00', 0, NULL)",
    "INSERT INTO users VALUES(4, 'Nopin', 'owner', 1, NULL, 0, NULL)",
    "INSERT INTO users VALUES(5, 'Blank', 'owner', 1, '', 0, NULL)",
    "INSERT INTO settings VALUES('approval_guard:1', '{}'), ('approval_guard:2', '{}')",
};

// The page's PIN check, by hand with OpenSSL: "v1:", 16-byte salt, ":",
// PBKDF2-HMAC-SHA256 at 60000 iterations, all lower-case hex.
bool page_accepts_pin(const std::string& stored, const std::string& pin) {
  // 3 characters of version, 32 salt digits, a colon and 64 hash digits make 100, with the colon
  // at index 35.
  if (stored.size() != 100 || !stored.starts_with("v1:") || stored[35] != ':') return false;
  auto salt = vault::hex_decode(stored.substr(3, 32));
  if (!salt) return false;
  std::uint8_t derived[32];
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt->data(), static_cast<int>(salt->size()),
                        60000, EVP_sha256(), 32, derived) != 1)
    return false;
  // Rebuilds the whole string in lower case and compares it, so upper-case digits in the stored
  // value fail as well.
  return stored == "v1:" + vault::hex_lower(*salt) + ":" + vault::hex_lower(std::span(derived));
}

// An open encrypted database with the page's few tables, a key
// configuration naming `desk` as the only reset key, and a hand-moved clock.
class ResetCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts in milliseconds so a test can stop half a second before a wait ends and see how the
    // rest is rounded.
    platform::set_clock_for_test(
        [this] { return platform::Instant(std::chrono::hours(1000) + std::chrono::milliseconds(ms_.load())); });
    configure_keys(desk.key_line());
    // The database must be open before the schema goes in, because each statement is sent as a
    // db_execute command.
    open_database();
    for (const char* sql : kResetSchema) ASSERT_TRUE(exec(sql)) << sql;
  }
  void TearDown() override {
    // Clock and key configuration belong to the whole process. Left in place, they would reach the
    // next test, and the clock would still point into this fixture.
    platform::set_clock_for_test({});
    escrow::install_key_config(escrow::default_key_config());
  }

  // Through a key configuration file, as the program reads it.
  void configure_keys(const std::string& key_lines) {
    fs::path conf = home.base() / "keys.conf";
    write_all(conf, "# test keys\n" + key_lines);
    ::chmod(conf.c_str(), 0600);
    // Replaces the whole configuration. Reset keys from an earlier call are gone unless they are
    // listed again.
    auto loaded = escrow::read_key_config(conf);
    ASSERT_FALSE(loaded.problem) << *loaded.problem;
    escrow::install_key_config(loaded.config);
  }
  // Uses number 4, the same as db_key below. The two must stay alike, or pending() would derive a
  // sealing key that does not fit the files the commands write.
  void open_database() { test::seat_keyed_test_database(app, home.base() / "t.db", 4); }
  Answer call(const std::string& name, Json args = Json::object(), std::string window = "main") {
    return test::call_and_wait(dispatcher, name, std::move(args), std::move(window));
  }
  // Reports the failing statement here and also returns the outcome, so callers can stop with
  // ASSERT_TRUE.
  bool exec(const std::string& sql, Json params = Json::array()) {
    auto a = call("db_execute", {{"sql", sql}, {"params", params}});
    EXPECT_TRUE(a.ok) << sql << ": " << a.text;
    return a.ok;
  }
  Json rows(const std::string& sql) { return Json::parse(call("db_select", {{"sql", sql}, {"params", Json::array()}}).text); }
  // The argument is the text of a WHERE condition; passing "1" counts all audit rows.
  std::int64_t count(const std::string& where) {
    return rows("SELECT COUNT(*) AS n FROM audit_log WHERE " + where)[0]["n"].get<std::int64_t>();
  }
  Answer request(std::int64_t user, const std::string& made = "2024-05-01", const std::string& at = kAt) {
    return call("owner_reset_request", {{"userId", user}, {"made", made}, {"at", at}});
  }
  std::string apply(std::int64_t user, const std::string& code, const std::string& pin = "135792",
                    const std::string& at = kAt) {
    // "null" after success, else the error text.
    return call("owner_reset_apply", {{"userId", user}, {"code", code}, {"newPin", pin}, {"at", at}}).text;
  }
  // Reads the file as the program would, with the sealing key derived from the database key, so a
  // wrongly sealed file shows up as no request.
  std::optional<PendingResetRequest> pending(std::uint32_t user) {
    auto key = reset_sealing_key(&db_key);
    return load_pending_request(folder(), &*key, user);
  }
  // Signs whatever request is open for the user at this moment. When there is none the test is
  // marked as failed and the code is empty.
  std::string code_for(std::uint32_t user, const TestSigner& signer) {
    auto p = pending(user);
    EXPECT_TRUE(p);
    return p ? reset_code_for(signer.sign(*p)) : "";
  }
  fs::path folder() const { return home.data_folder(); }
  void advance_ms(std::int64_t ms) { ms_ += ms; }

  std::atomic<std::int64_t> ms_{0};
  test::TempDataHome home;
  platform::SecretKey db_key = test::test_key(4);
  TestSigner desk{0x51}, stranger{0x52};
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

// The support desk's side: the payload and check group of a support code.
std::optional<Payload> decode_support_code(const std::string& code) {
  if (!code.starts_with("QNBP ")) return std::nullopt;
  std::string symbols;
  for (char c : code.substr(5))
    if (c != ' ') symbols += c;
  // 32 symbols for the 20 payload bytes and 4 check symbols.
  if (symbols.size() != 36) return std::nullopt;
  Payload p{};
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Each symbol pushes five bits in, and a byte is taken out as soon as eight are there. For
    // "04" acc becomes 4 with ten bits held: 4 >> 2 gives the byte 1, and two bits remain. 32 * 5
    // = 20 * 8, so nothing is left over at the end.
    acc = (acc << 5) | static_cast<std::uint32_t>(vault::kCrockfordAlphabet.find(symbols[i]));
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      p[out++] = static_cast<std::uint8_t>(acc >> bits);
      // Keeps just the bits not yet used, so acc stays small and the next byte has no stray high
      // bits.
      acc &= (1u << bits) - 1;
    }
  }
  // The shift leaves 20 bits of the checksum, four symbols.
  if (symbols.substr(32) != value_symbols(vault::crc32_ieee(p) >> 12, 4)) return std::nullopt;
  return p;
}

TEST_F(ResetCommands, RequestThenSignedCodeSetsTheNewPin) {
  EXPECT_EQ(call("owner_reset_available").text, "true");
  auto first = request(1, "2024-05-01");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_TRUE(first.text.starts_with("{\"text\":\"QNBP 0400 0000 0")) << first.text;
  Json answer = Json::parse(first.text);
  EXPECT_EQ(answer["made"], "2024-05-01");
  auto p = pending(1);
  ASSERT_TRUE(p);
  // The desk sees only the printed code, so that code must give back the very payload the program
  // builds for the stored request.
  EXPECT_EQ(decode_support_code(answer["text"]), request_payload(*p));

  // Asked again: the same code and made, no new file, no new row.
  auto second = request(1, "2024-06-30");
  // The new date is ignored: the answer still shows the made text of the first request.
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(count("action = 'RESET_REQUESTED'"), 1);
  Json row = rows("SELECT at, user_id, entity, entity_id, detail FROM audit_log WHERE action = 'RESET_REQUESTED'")[0];
  EXPECT_EQ(row["detail"], "Forgot PIN was opened at the sign-in screen for Sokha (#1): a new reset request was made");
  EXPECT_EQ(row["at"], kAt);
  // Nobody is signed in at this point, so the row names no acting user; the owner concerned stands
  // in entity_id.
  EXPECT_TRUE(row["user_id"].is_null());
  EXPECT_EQ(row["entity"], "users");
  EXPECT_EQ(row["entity_id"], 1);

  // Kept so that the used request can be put back later, as a restored folder would do.
  std::string old_file = read_all(folder() / "owner-reset-1.pending");
  std::string code = code_for(1, desk);
  EXPECT_EQ(apply(1, code, "135792"), "null");

  Json user = rows("SELECT pin_hash, failed_pins, locked_until FROM users WHERE id = 1")[0];
  std::string hash = user["pin_hash"];
  EXPECT_TRUE(page_accepts_pin(hash, "135792")) << hash;
  EXPECT_FALSE(page_accepts_pin(hash, "135793"));
  EXPECT_EQ(user["failed_pins"], 0);
  EXPECT_TRUE(user["locked_until"].is_null());
  // Only the guard of user 1 is lifted; the one for user 2 has to survive.
  EXPECT_EQ(rows("SELECT key FROM settings"), Json::parse(R"([{"key":"approval_guard:2"}])"));
  Json reset = rows("SELECT at, user_id, entity, entity_id, detail FROM audit_log WHERE action = 'RESET_PIN'")[0];
  // The row carries the key id and the request's nonce, so a reset can be traced to one request
  // and one signer.
  EXPECT_EQ(reset["detail"], "owner PIN for Sokha (#1) reset at the sign-in screen: support code, key " +
                                 reset_key_id(desk.pk) + ", request " + vault::hex_lower(p->nonce));
  EXPECT_TRUE(reset["user_id"].is_null());
  EXPECT_EQ(reset["entity_id"], 1);
  EXPECT_FALSE(fs::exists(folder() / "owner-reset-1.pending"));
  // The owner gate takes the new PIN at once.
  EXPECT_EQ(call("owner_confirm", {{"userId", 1}, {"pin", "135792"}}).text, "null");

  EXPECT_EQ(apply(1, code, "246801"), "NO_REQUEST: there is no open reset request for this owner");
  write_all(folder() / "owner-reset-1.pending", old_file);
  // The restored file is still correctly sealed, so the use has to be known from somewhere other
  // than the file. The refused attempt also removes it.
  EXPECT_EQ(apply(1, code, "246801"), "USED: this request was already used; a new one is needed");
  EXPECT_FALSE(fs::exists(folder() / "owner-reset-1.pending"));
  // A used request that comes back is replaced by a new one.
  write_all(folder() / "owner-reset-1.pending", old_file);
  auto third = request(1);
  EXPECT_NE(third.text, first.text);
  EXPECT_EQ(count("action = 'RESET_REQUESTED'"), 2);
}

TEST_F(ResetCommands, WrongCodesAreThrottledPerUser) {
  ASSERT_TRUE(request(1).ok);
  // Well formed and correct in its check symbols, but signed by a key that is not configured. It
  // thus counts as a wrong code and not as a typing error.
  std::string wrong = code_for(1, stranger);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(apply(1, wrong), kWrongCode) << i;
  EXPECT_EQ(count("action = 'RESET_PIN_FAILED' AND entity_id = 1 AND detail = 'a reset code that does not fit the "
                  "open request was typed at the sign-in screen'"),
            5);
  // During the wait even the right code is refused.
  EXPECT_EQ(apply(1, code_for(1, desk)), "WAIT 30");
  advance_ms(29'500);
  // Half a second is left and is rounded up to 1, so the answer never tells the user to wait 0
  // seconds. The PIN "1" would be refused too, but the wait comes first.
  EXPECT_EQ(apply(1, "rubbish", "1"), "WAIT 1");  // before every other check
  EXPECT_EQ(call("db_close").text, "null");
  // The count is kept outside the database, so closing it neither ends the wait nor hides it.
  EXPECT_EQ(apply(1, "rubbish"), "WAIT 1");
  EXPECT_EQ(apply(2, "rubbish"), "the database is not open");  // another user is not held
  open_database();
  advance_ms(500);

  // Other refusals neither count nor clear the count.
  EXPECT_EQ(apply(1, "QNBC 0000"), "TYPO: check each group against the code that was sent to you");
  // This code is wrong as well, but the PIN rule answers first, so the attempt does not count and
  // the next one is the 6th.
  EXPECT_EQ(apply(1, wrong, "111111").substr(0, 8), "BAD_PIN:");
  EXPECT_EQ(apply(1, wrong), kWrongCode);  // the 6th: 60 s
  EXPECT_EQ(apply(1, wrong), "WAIT 60");
  // 7th..9th: 120, 240, 480 s; then 900 s from the 10th on.
  for (const char* wait : {"WAIT 120", "WAIT 240", "WAIT 480", "WAIT 900", "WAIT 900"}) {
    // 900 seconds is the longest wait, so each step is past the one before it.
    advance_ms(900'000);
    EXPECT_EQ(apply(1, wrong), kWrongCode);
    EXPECT_EQ(apply(1, wrong), wait);
  }
  advance_ms(900'000);
  EXPECT_EQ(apply(1, code_for(1, desk)), "null");
  // Success removes the user's entry altogether instead of setting it to zero.
  EXPECT_TRUE((*app.state().reset_gate.lock())->attempts.empty());
}

TEST_F(ResetCommands, RefusalsInTheirOrder) {
  const std::string not_owner = "NOT_AN_OWNER: this is not an active owner with a PIN";
  const std::string bad_pin = "BAD_PIN: an owner PIN is 6 to 8 digits, not one digit repeated and not a straight run";
  // User 2 is no owner, yet the answer is about the PIN: the PIN rule comes before any look at the
  // user.
  for (const char* weak : {"000000", "890123", "2109876", "12345", "123456789", "12 4567", "12a456"})
    EXPECT_EQ(apply(2, "x", weak), bad_pin) << weak;

  // A cashier, an inactive owner, two owners without a PIN and an unknown id share one answer. A
  // pending file lying there for such a user is removed by the attempt.
  for (std::int64_t id : {2, 3, 4, 5, 99}) {
    EXPECT_EQ(request(id).text, not_owner) << id;
    write_all(folder() / ("owner-reset-" + std::to_string(id) + ".pending"), "x");
    EXPECT_EQ(apply(id, "x"), not_owner) << id;
    EXPECT_FALSE(fs::exists(folder() / ("owner-reset-" + std::to_string(id) + ".pending"))) << id;
  }
  // Cut to 32 bits these ids would become 0 and 4294967295 and could mean another user, so they
  // must be refused as they are.
  for (std::int64_t id : {std::int64_t{4294967296}, std::int64_t{-1}}) {
    EXPECT_EQ(request(id).text, not_owner);
    EXPECT_EQ(apply(id, "x", "1"), bad_pin);
    EXPECT_EQ(apply(id, "x"), not_owner);
  }
  EXPECT_EQ(apply(1, "x"), "NO_REQUEST: there is no open reset request for this owner");
  // None of the refusals so far has written an audit row.
  EXPECT_EQ(count("1"), 0);

  EXPECT_EQ(call("owner_reset_apply", {{"userId", 1}, {"code", "x"}, {"newPin", "135792"}, {"at", kAt}}, "customer").text,
            "not allowed from this window");
  EXPECT_EQ(call("owner_reset_request", {{"userId", 1}, {"made", "x"}}).text,
            "invalid args `at` for command `owner_reset_request`: command owner_reset_request missing required key at");
  EXPECT_EQ(call("owner_reset_available", Json::object(), "customer").text, "not allowed from this window");
}

TEST_F(ResetCommands, OpenTransactionAndBadTimeStamps) {
  ASSERT_TRUE(request(1).ok);
  std::string good = code_for(1, desk);
  // Swaps the last check symbol for a different one, whatever it was.
  std::string damaged = good.substr(0, good.size() - 1) + (good.back() == '0' ? "1" : "0");
  ASSERT_TRUE(exec("BEGIN"));
  // A typing error is found before the transaction matters; only a good code gets as far as BUSY.
  EXPECT_EQ(apply(1, damaged), "TYPO: check each group against the code that was sent to you");
  EXPECT_EQ(apply(1, good), "BUSY: the database is in the middle of something; try again");
  // A new request is made and answered, but no row is written inside the page's transaction.
  fs::remove(folder() / "owner-reset-1.pending");
  EXPECT_TRUE(request(1).ok);
  ASSERT_TRUE(exec("ROLLBACK"));
  // This is the row from before BEGIN, so the request made inside the transaction left none.
  EXPECT_EQ(count("action = 'RESET_REQUESTED'"), 1);

  fs::remove(folder() / "owner-reset-1.pending");
  // A bad time does not stop a request, because the owner needs the code, but no row is written
  // with it.
  EXPECT_TRUE(request(1, "2024-05-01", "2024-05-01 10:30").ok);
  EXPECT_EQ(count("action = 'RESET_REQUESTED'"), 1);
  good = code_for(1, desk);
  EXPECT_EQ(apply(1, good, "135792", "2024-05-01"), "bad time");
  // A wrong code is still answered as wrong when the time is bad, but its row is left out. With a
  // good code the bad time itself is the refusal, since a reset must not go unrecorded.
  EXPECT_EQ(apply(1, code_for(1, stranger), "135792", "2024-05-01"), kWrongCode);
  EXPECT_EQ(count("action = 'RESET_PIN_FAILED'"), 0);
  EXPECT_EQ(rows("SELECT pin_hash FROM users WHERE id = 1")[0]["pin_hash"], "v1:00:00");
  // Neither BUSY nor the bad time used up the request.
  EXPECT_EQ(apply(1, good), "null");
}

TEST_F(ResetCommands, AFailedWriteLeavesNoTraceAndTheCodeStillWorks) {
  ASSERT_TRUE(request(1).ok);
  std::string code = code_for(1, desk);
  ASSERT_TRUE(exec("ALTER TABLE audit_log RENAME TO audit_log_real"));
  // The new table refuses just the row of a successful reset, so the failure strikes while the PIN
  // change is under way.
  ASSERT_TRUE(exec("CREATE TABLE audit_log(id INTEGER PRIMARY KEY, at TEXT, user_id INTEGER, action TEXT, entity "
                   "TEXT, entity_id INTEGER, detail TEXT CHECK (detail NOT LIKE 'owner PIN for%'))"));
  std::string refused = apply(1, code);
  EXPECT_TRUE(refused.starts_with("CHECK constraint failed")) << refused;
  // Hash, failure count and guards are all as before, which shows that they change together with
  // the audit row or not at all.
  Json user = rows("SELECT pin_hash, failed_pins FROM users WHERE id = 1")[0];
  EXPECT_EQ(user["pin_hash"], "v1:00:00");
  EXPECT_EQ(user["failed_pins"], 4);
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM settings")[0]["n"], 2);
  // The file has to outlive a failed write, otherwise the owner's code would be lost with it.
  EXPECT_TRUE(fs::exists(folder() / "owner-reset-1.pending"));
  ASSERT_TRUE(exec("DROP TABLE audit_log"));
  ASSERT_TRUE(exec("ALTER TABLE audit_log_real RENAME TO audit_log"));
  EXPECT_EQ(apply(1, code), "null");
}

TEST_F(ResetCommands, SealingFollowsTheDatabaseKey) {
  // A request kept while the database was plain has no mac line: once the
  // database is encrypted it is no request, and a new one is made.
  PendingResetRequest plain{"2024-01-01", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  fs::create_directories(folder());
  // Passing no key writes the file without a mac line, as for a plain database.
  ASSERT_TRUE(write_pending_request(folder(), nullptr, plain));
  auto a = request(1);
  ASSERT_TRUE(a.ok);
  EXPECT_NE(Json::parse(a.text)["text"], format_support_code(plain));
  EXPECT_NE(pending(1)->nonce, plain.nonce);
}

TEST_F(ResetCommands, NoConfiguredKeyMeansNoReset) {
  ASSERT_TRUE(request(1).ok);
  // No line at all, a key in upper-case digits and a line with a leading blank: each leaves the
  // list without a usable key.
  for (const std::string& lines : {std::string(), "key " + std::string(64, 'A') + "\n",
                                   " " + desk.key_line()}) {
    configure_keys(lines);
    EXPECT_EQ(call("owner_reset_available").text, "false");
    EXPECT_EQ(request(1).text, "NO_RESET_KEY: this build cannot reset an owner PIN");
    // The pending file is still there and the code fits it, so the missing key alone decides.
    // These refusals leave the request open, and it is used further down.
    EXPECT_EQ(apply(1, code_for(1, desk)), "NO_RESET_KEY: this build cannot reset an owner PIN");
  }
  // The default configuration holds no usable reset key either.
  escrow::install_key_config(escrow::default_key_config());
  EXPECT_EQ(call("owner_reset_available").text, "false");
  // A second key signs as well as the first.
  configure_keys(stranger.key_line() + desk.key_line());
  EXPECT_EQ(apply(1, code_for(1, desk)), "null");
  // The audit row must name the key that really signed, not the first one listed.
  EXPECT_EQ(count("action = 'RESET_PIN' AND detail LIKE '%key " + reset_key_id(desk.pk) + ",%'"), 1);
}

TEST(ResetHost, ReadsTheResetKeysFromTheInstalledConfiguration) {
  test::TempDataHome home;
  fs::path conf = home.base() / "keys.conf";
  // Writes the configuration, starts the host with it and takes the variable away again, so that
  // nothing else in this process sees it.
  auto host = [&](const std::string& key_lines) {
    write_all(conf, key_lines);
    ::chmod(conf.c_str(), 0600);
    ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", conf.c_str(), 1);
    auto answers = test::run_host(
        home.base(), {R"({"window":"main","cmd":"owner_reset_available"})",
                      R"({"window":"main","cmd":"owner_reset_request","args":{"userId":1,"made":"x","at":"y"}})"});
    ::unsetenv("QUENBY_KEYS_CONFIG_FOR_TESTS");
    return answers;
  };
  // No database was opened. With a key the request gets as far as that refusal; without one the
  // missing key is reported first, as the second run shows.
  EXPECT_EQ(host(TestSigner(7).key_line()),
            (std::vector<std::string>{R"({"ok":true})", R"({"err":"the database is not open"})"}));
  EXPECT_EQ(host("# nothing\n"),
            (std::vector<std::string>{R"({"ok":false})",
                                      R"({"err":"NO_RESET_KEY: this build cannot reset an owner PIN"})"}));
}

// The whole exchange through quenby-host, one line at a time, on a
// database the host opened and encrypted itself. The desk signs only what
// it decodes from the support code, as the real desk does.
TEST(ResetHost, TheExchangeOneLineAtATime) {
  test::TempDataHome home;
  TestSigner desk(0x61), stranger(0x62);
  fs::path conf = home.base() / "keys.conf";
  write_all(conf, "# test keys\n" + desk.key_line());
  ::chmod(conf.c_str(), 0600);
  ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", conf.c_str(), 1);
  test::HostSession host(home.base());  // the child keeps the variable
  ::unsetenv("QUENBY_KEYS_CONFIG_FOR_TESTS");

  auto call = [&](const char* cmd, Json args) {
    // Returns the host's raw answer line, an object with either "ok" or "err", so the checks below
    // compare the exact text.
    return host.call(Json{{"window", "main"}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
  };
  auto err = [](const std::string& text) { return Json{{"err", text}}.dump(); };
  auto select = [&](const std::string& sql) {
    return Json::parse(call("db_select", {{"sql", sql}, {"params", Json::array()}}))["ok"];
  };
  auto request = [&](std::int64_t user, const char* made) {
    return call("owner_reset_request", {{"userId", user}, {"made", made}, {"at", kAt}});
  };
  auto apply = [&](std::int64_t user, const std::string& code, const char* pin) {
    return call("owner_reset_apply", {{"userId", user}, {"code", code}, {"newPin", pin}, {"at", kAt}});
  };
  // Plays the desk without reading the pending file: it takes the user number from payload bytes 6
  // to 9, highest first, and the nonce from bytes 10 to 19. The made text stays empty, and the
  // code is still accepted because that text is not signed.
  auto desk_code = [](const std::string& request_answer, const TestSigner& signer) {
    auto payload = decode_support_code(Json::parse(request_answer)["ok"]["text"]);
    EXPECT_TRUE(payload) << request_answer;
    if (!payload) return std::string();
    PendingResetRequest r{"", 0, {}};
    for (int i = 6; i < 10; ++i) r.user = (r.user << 8) | (*payload)[i];
    std::copy(payload->begin() + 10, payload->end(), r.nonce.begin());
    return reset_code_for(signer.sign(r));
  };
  auto count = [&](const std::string& action) {
    return select("SELECT COUNT(*) AS n FROM audit_log WHERE action = '" + action + "'")[0]["n"].get<int>();
  };
  const fs::path pending_file = home.data_folder() / "owner-reset-1.pending";
  const std::string not_owner = "NOT_AN_OWNER: this is not an active owner with a PIN";

  ASSERT_TRUE(call("db_open", Json::object()).starts_with("{\"ok\":{"));
  for (const char* sql : kResetSchema)
    ASSERT_TRUE(call("db_execute", {{"sql", sql}, {"params", Json::array()}}).starts_with("{\"ok\":")) << sql;

  // Asked twice: one request, one code, one row.
  std::string first = request(1, "2024-05-01");
  ASSERT_TRUE(first.starts_with(R"({"ok":{"text":"QNBP 0400 0000 0)")) << first;
  EXPECT_EQ(Json::parse(first)["ok"]["made"], "2024-05-01");
  EXPECT_EQ(request(1, "2024-06-30"), first);
  EXPECT_EQ(count("RESET_REQUESTED"), 1);
  EXPECT_TRUE(fs::exists(pending_file));
  EXPECT_EQ(request(2, "2024-05-01"), err(not_owner));

  // Refusals that neither use the request nor count as wrong codes.
  std::string code = desk_code(first, desk);
  std::string typo = code;
  // Moves the last symbol one place on in the alphabet, with the remainder bringing the end back
  // to the start, so it differs from the right one in every case.
  typo.back() = vault::kCrockfordAlphabet[(vault::kCrockfordAlphabet.find(typo.back()) + 1) % 32];
  EXPECT_EQ(apply(1, typo, "135792"), err("TYPO: check each group against the code that was sent to you"));
  EXPECT_EQ(apply(1, code, "123456"),
            err("BAD_PIN: an owner PIN is 6 to 8 digits, not one digit repeated and not a straight run"));
  EXPECT_EQ(apply(2, code, "135792"), err(not_owner));

  EXPECT_EQ(apply(1, code, "135792"), R"({"ok":null})");
  Json user = select("SELECT pin_hash, failed_pins, locked_until FROM users WHERE id = 1")[0];
  EXPECT_TRUE(page_accepts_pin(user["pin_hash"], "135792")) << user;
  EXPECT_EQ(user["failed_pins"], 0);
  EXPECT_TRUE(user["locked_until"].is_null());
  EXPECT_EQ(select("SELECT key FROM settings"), Json::parse(R"([{"key":"approval_guard:2"}])"));
  Json reset = select("SELECT at, user_id, entity, entity_id, detail FROM audit_log WHERE action = 'RESET_PIN'");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(reset[0]["at"], kAt);
  EXPECT_TRUE(reset[0]["user_id"].is_null());
  EXPECT_EQ(reset[0]["entity"], "users");
  EXPECT_EQ(reset[0]["entity_id"], 1);
  auto payload = decode_support_code(Json::parse(first)["ok"]["text"]);
  // From byte 10 on the payload is the nonce, so the row can be matched with the code the desk
  // received.
  EXPECT_EQ(reset[0]["detail"], "owner PIN for Sokha (#1) reset at the sign-in screen: support code, key " +
                                    reset_key_id(desk.pk) + ", request " +
                                    vault::hex_lower(std::span(*payload).subspan(10)));
  EXPECT_FALSE(fs::exists(pending_file));
  EXPECT_EQ(call("owner_confirm", {{"userId", 1}, {"pin", "135792"}}), R"({"ok":null})");
  EXPECT_EQ(apply(1, code, "246801"), err("NO_REQUEST: there is no open reset request for this owner"));

  // A new request; five codes from a key the host does not hold, then a wait.
  std::string second = request(1, "2024-05-02");
  // The answer must differ, or the code already used would fit again.
  ASSERT_NE(second, first);
  std::string wrong = desk_code(second, stranger);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(apply(1, wrong, "246801"), err(kWrongCode)) << i;
  EXPECT_EQ(count("RESET_PIN_FAILED"), 5);
  // The code is right this time, but five wrong ones came before it.
  std::string waiting = Json::parse(apply(1, desk_code(second, desk), "246801"))["err"];
  ASSERT_TRUE(waiting.starts_with("WAIT ")) << waiting;
  int seconds = std::stoi(waiting.substr(5));
  // stoi stops at the first character that is not a digit, so the text is rebuilt to make sure
  // that nothing follows the number.
  EXPECT_EQ(waiting, "WAIT " + std::to_string(seconds));
  // The host runs on the real clock, so the exact second is not known, only that it lies within
  // the first wait of 30.
  EXPECT_TRUE(seconds >= 1 && seconds <= 30) << waiting;
  // The action is compared as a whole, so the RESET_PIN_FAILED rows do not count here and the one
  // row is the earlier success.
  EXPECT_EQ(count("RESET_PIN"), 1);
}

}  // namespace
}  // namespace quenby
