/*
 * Checks how a copy of a key is sealed to a support desk's X25519 public key, and how that public
 * key reaches the program. A config file supplies the key with its check text, validation decides
 * whether the pair is usable, and sealing turns it into a copy that also has a text form for
 * retyping. The tests play the desk's side themselves by repeating the derivation with the private
 * key, so a one-sided change to the sealing fails here. The installed config and the environment
 * belong to the whole process, so the config tests must put both back.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "escrow/config.h"
#include "escrow/labels.h"
#include "escrow/sealed_copy.h"
#include "helpers/crockford.h"
#include "helpers/hex.h"
#include "support/test_support.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using escrow::PublicKey;
using escrow::SealedCopy;

// The span borrows the characters and copies nothing, so the string must outlive it. For a literal
// the length stops before the terminating zero, which therefore never enters a hash or a
// derivation.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The support desk's key pair for these tests (not an RFC 7748 vector).
struct DeskKeys {
  std::array<std::uint8_t, 32> secret{};
  PublicKey pub{};
  DeskKeys() {
    // A fixed pattern keeps the key pair the same on each run. The cast keeps the low eight bits:
    // i = 1 gives 0xA5 ^ 0x0D = 0xA8, and i = 20 gives 0xA5 ^ 0x104 = 0x1A1, stored as 0xA1.
    for (std::size_t i = 0; i < 32; ++i) secret[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 13));
    // X25519 clamps the scalar inside the call, so the raw pattern serves as a private key without
    // adjusting its bits first.
    crypto_scalarmult_base(pub.data(), secret.data());
  }
  std::string hex() const { return vault::hex_lower(pub); }
  // Derived from the public key itself, so a config built from hex() and check() is a matching
  // pair by construction.
  std::string check() const { return escrow::support_key_id_text(escrow::support_key_id(pub)); }
};

// What the support desk's own tool does: open the copy with the private key.
std::optional<platform::SecretKey> open_copy(const SealedCopy& copy, const DeskKeys& desk) {
  std::array<std::uint8_t, 32> shared{};
  // The desk's secret times the ephemeral public key is the same shared secret the sealer got from
  // the ephemeral secret and the desk's public key. The call returns non-zero when the result is
  // all zeros, as with a weak point.
  if (crypto_scalarmult(shared.data(), desk.secret.data(), copy.ephemeral_public().data()) != 0) return std::nullopt;
  std::array<std::uint8_t, 64> salt{};
  // The salt is the ephemeral public key followed by the desk's public key, 32 bytes each.
  // Swapping the halves gives another pad, and no existing copy would open.
  std::copy_n(copy.ephemeral_public().begin(), 32, salt.begin());
  std::copy(desk.pub.begin(), desk.pub.end(), salt.begin() + 32);
  // One derivation yields two keys: bytes 0 to 31 mask the sealed key, bytes 32 to 63 key the
  // HMAC.
  std::array<std::uint8_t, 64> pad{};
  if (!escrow::hkdf_sha256(shared, salt, bytes_of(labels::kSealing), pad)) return std::nullopt;
  // The tag covers the label and the first 79 bytes of the copy. The copy is 95 bytes long, so the
  // header and both 32-byte fields are covered.
  auto tag = escrow::hmac_sha256_parts(std::span(pad).subspan(32), {bytes_of(labels::kSealing), std::span(copy.bytes).first(79)});
  // The comparison runs over the length of the stored tag, so only the front of the 32-byte HMAC
  // has to match. It comes before the unmasking: a wrong private key ends here instead of
  // returning a wrong key.
  if (!std::equal(copy.tag().begin(), copy.tag().end(), tag.begin())) return std::nullopt;
  platform::SecretKey key;
  // XOR with the same pad undoes the masking, so no separate decryption step exists.
  for (std::size_t i = 0; i < 32; ++i) key.data()[i] = copy.sealed_key()[i] ^ pad[i];
  return key;
}

// Gives each test its own data home and a desk key pair, and undoes the process-wide state a test
// may have set.
class KeyConfigFile : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("QUENBY_KEYS_CONFIG_FOR_TESTS");
    // load_key_config installs what it reads for the whole process. Without this reset a later
    // test would start with this desk's key, and the check that nothing is installed yet would
    // fail.
    escrow::install_key_config(escrow::default_key_config());
  }
  // Each call rewrites the same keys.conf. The unnamed stream closes at the end of its statement,
  // so the text is on file before the path is returned. Binary mode keeps "\r\n" as given, and a
  // rewritten file keeps the permissions it had.
  fs::path write_config(const std::string& text) {
    fs::path p = home_.base() / "keys.conf";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  test::TempDataHome home_;
  DeskKeys desk_;
};

// The variable the test programs take their keys from changes nothing in
// the core the program ships with: whoever starts the program (a cashier at
// the till) must not be able to hand it keys of their own.
TEST_F(KeyConfigFile, TheCoreReadsOnlyTheInstalledPathWhateverTheEnvironment) {
  // The file holds a valid key with its right check text, so if the core did read it, the key
  // would be taken and the last expectation would fail.
  fs::path p = write_config("support-key " + desk_.hex() + "\nsupport-key-check " + desk_.check() + "\n");
  ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", p.c_str(), 1);
  EXPECT_EQ(escrow::key_config_path(), fs::path(QUENBY_INSTALLED_KEYS_CONFIG));
  auto loaded = escrow::load_key_config(escrow::key_config_path());
  EXPECT_EQ(loaded.path, fs::path(QUENBY_INSTALLED_KEYS_CONFIG));
  // An empty optional also compares unequal to the text, so this holds whether the installed file
  // is absent or names another key.
  EXPECT_NE(escrow::key_config().support_key, desk_.hex());
}

TEST_F(KeyConfigFile, ReadsEveryFieldAndInstallsFromTheGivenPath) {
  // Mixes the forms the parser must accept: a comment, blank lines, both line endings, extra
  // blanks before and after a value, an indented line and a setting it does not know, which must
  // not count as a problem.
  std::string text = "# keys of this installation\r\n\n"
                     "support-key  " + desk_.hex() + "  \r\n"
                     "support-key-check " + desk_.check() + "\n"
                     "updater-key RWQabc+def/ghi=\n"
                     "key " + std::string(64, 'a') + "\r\n"
                     "  key " + std::string(64, 'b') + "\n"
                     "future-setting 1\n";
  fs::path p = write_config(text);
  EXPECT_FALSE(escrow::usable_support_key());  // nothing installed yet
  // Unlike read_key_config, which hands back what it read, this call also installs it:
  // key_config() below returns the new values without being given a path.
  auto loaded = escrow::load_key_config(p);
  // The message after << is evaluated only when the expectation fails, so the empty optional is
  // not dereferenced on success.
  EXPECT_FALSE(loaded.problem) << *loaded.problem;
  auto cfg = escrow::key_config();
  EXPECT_EQ(cfg.support_key, desk_.hex());
  EXPECT_EQ(cfg.support_key_check, desk_.check());
  EXPECT_EQ(cfg.updater_key, "RWQabc+def/ghi=");
  // Key lines go on as they stand, behind the built-in comment lines.
  EXPECT_EQ(cfg.reset_key_list, std::string(escrow::kResetKeyListHeader) + "key " + std::string(64, 'a') + "\n" +
                                    "  key " + std::string(64, 'b') + "\n");
  auto key = escrow::usable_support_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, desk_.pub);
}

TEST_F(KeyConfigFile, MissingUnsafeOrNonUtf8FilesGiveTheBuiltInDefault) {
  // An absent file is a normal state: the defaults come back and no problem is reported. The
  // folder at the end of this test is the contrast, as it exists but cannot be read as a config.
  auto missing = escrow::read_key_config(home_.base() / "absent.conf");
  EXPECT_FALSE(missing.problem);
  EXPECT_FALSE(missing.config.support_key);
  EXPECT_FALSE(missing.config.updater_key);
  EXPECT_EQ(missing.config.reset_key_list, escrow::kResetKeyListHeader);

  fs::path p = write_config("support-key " + desk_.hex() + "\nsupport-key-check " + desk_.check() + "\n");
  // The text is valid, so the group's write permission in 0664 is the one thing left that can
  // cause the refusal.
  ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
  auto writable = escrow::read_key_config(p);
  ASSERT_TRUE(writable.problem);
  EXPECT_NE(writable.problem->find("may be changed by other users"), std::string::npos);
  EXPECT_FALSE(writable.config.support_key);

  // The byte 0xFF occurs nowhere in valid UTF-8. The file still has mode 0664 from the step
  // before, so the mode is set back below; otherwise the permissions could explain the problem
  // instead of the text.
  p = write_config("support-key \xff\n");
  ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  auto bad = escrow::read_key_config(p);
  ASSERT_TRUE(bad.problem);
  EXPECT_FALSE(bad.config.support_key);

  auto folder = escrow::read_key_config(home_.base());
  EXPECT_TRUE(folder.problem);
}

TEST_F(KeyConfigFile, TheHostSealsForTheConfiguredKeyAndTheDeskOpensIt) {
  fs::path p = write_config("support-key " + desk_.hex() + "\nsupport-key-check " + desk_.check() + "\n");
  ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", p.c_str(), 1);
  // Here the variable must take effect, in contrast to the core test above: supportBuild is true
  // because the host found a usable support key.
  auto answers = test::run_host(home_.base(), {R"({"window":"main","cmd":"db_open"})"});
  ASSERT_EQ(answers.size(), 1u);
  auto info = nlohmann::json::parse(answers[0]);
  ASSERT_TRUE(info.contains("ok")) << answers[0];
  EXPECT_EQ(info["ok"]["supportBuild"], true) << answers[0];
  EXPECT_EQ(info["ok"]["escrowFull"], true) << answers[0];

  auto key_file = vault::parse_key_file(home_.data_folder() / "quenby.key");
  ASSERT_TRUE(key_file.is_ok()) << key_file.error;
  ASSERT_TRUE(key_file.sealed_copy);
  // The config held just the public key. The copy in the key file is opened with the private half
  // and compared with the plain key stored in the same file, which checks the whole path from
  // config to disk.
  auto opened = open_copy(*key_file.sealed_copy, desk_);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(key_file.key));
}

TEST(SupportKey, UsableOnlyWithAValidKeyAndItsCheckText) {
  DeskKeys desk;
  std::string good = desk.hex();
  std::string check = desk.check();
  std::string lower_check = check;
  // tolower is undefined for negative values, so the character goes through unsigned char first.
  for (char& c : lower_check) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(escrow::usable_support_key(good, check), desk.pub);
  EXPECT_EQ(escrow::usable_support_key("  " + good + "\n", " " + lower_check + " "), desk.pub);

  // Keeps 62 digits, or 31 bytes, and replaces the last byte. Keys are little-endian, so that byte
  // is the most significant one and "80" sets bit 255.
  auto with_last = [&](std::string_view last_two) { return good.substr(0, 62) + std::string(last_two); };
  std::string top_bit = with_last("80");
  // The field prime 2^255 - 19 in little-endian hex: ed, then thirty bytes of ff, then 7f. The
  // neighbouring values change just the first byte, so ee is the prime plus one and eb the prime
  // minus two.
  std::string at_prime = "ed" + std::string(60, 'f') + "7f";
  std::string above_prime = "ee" + std::string(60, 'f') + "7f";
  std::string minus_one = "ec" + std::string(60, 'f') + "7f";  // order 2
  std::string below_prime = "eb" + std::string(60, 'f') + "7f";
  // An empty check asks the loop below to compute the matching text, except in the "no check text"
  // case, where the emptiness is what is tested.
  struct Case {
    const char* what;
    std::string key;
    std::string check;
  } refused[] = {
      {"63 digits", good.substr(0, 63), check},
      {"65 digits", good + "0", check},
      {"not hex", "g" + good.substr(1), check},
      {"top bit set", top_bit, ""},
      {"at the prime", at_prime, ""},
      {"above the prime", above_prime, ""},
      {"zero point", std::string(64, '0'), ""},
      {"order 2 point", minus_one, ""},
      {"order 4 point", "01" + std::string(62, '0'), ""},
      {"order 8 point", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800", ""},
      {"wrong check text", good, "00000000"},
      {"check text too long", good, check + "0"},
      {"no check text", good, ""},
  };
  for (auto& c : refused) {
    // Give each defective key its own right check text, so the defect is
    // what refuses it.
    if (c.check.empty() && std::string(c.what) != "no check text") {
      // The size test also keeps the copy within the 32 bytes of k. The text is written back into
      // the case, which is why the loop takes it by non-const reference.
      if (auto raw = vault::hex_decode(c.key); raw && raw->size() == 32) {
        PublicKey k{};
        std::copy(raw->begin(), raw->end(), k.begin());
        c.check = escrow::support_key_id_text(escrow::support_key_id(k));
      }
    }
    EXPECT_FALSE(escrow::usable_support_key(c.key, c.check)) << c.what;
  }
  // Just below the prime is an ordinary key.
  EXPECT_TRUE(escrow::parse_support_key_hex(below_prime));
}

TEST(SupportKey, RefusesTheRfc7748VectorsAndTheBasePoint) {
  // RFC 7748 section 6.1: the public keys follow from the published secrets.
  const char* secrets[] = {"7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb",
                           "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"};
  for (const char* s : secrets) {
    auto secret = *vault::hex_decode(s);
    PublicKey pub{};
    crypto_scalarmult_base(pub.data(), secret.data());
    // The keys parse, so the refusal below comes from the further checks in usable_support_key and
    // not from their form. Their private halves are published, so a copy sealed to one could be
    // opened by anybody.
    ASSERT_TRUE(escrow::parse_support_key_hex(vault::hex_lower(pub)));
    EXPECT_FALSE(escrow::usable_support_key(vault::hex_upper(pub),
                                            escrow::support_key_id_text(escrow::support_key_id(pub))));
  }
  PublicKey base{};
  // The base point has the coordinate 9, which in little-endian order is a first byte of 9 and
  // zeros after it.
  base[0] = 9;
  EXPECT_FALSE(escrow::usable_support_key(vault::hex_lower(base), escrow::support_key_id_text(escrow::support_key_id(base))));
}

TEST(KeyId, TextFormIsTwoCrockfordGroups) {
  for (unsigned char seed : {0, 1, 77, 200}) {
    auto id = escrow::key_id(test::test_key(seed));
    std::string text = escrow::key_id_text(id);
    // An id of 5 bytes is 40 bits, or 8 symbols of 5 bits each. With the dash between two groups
    // of four that makes 9 characters.
    ASSERT_EQ(text.size(), 9u);
    EXPECT_EQ(text[4], '-');
    for (std::size_t i = 0; i < 9; ++i) {
      if (i != 4) {
        EXPECT_NE(vault::kCrockfordAlphabet.find(text[i]), std::string_view::npos) << text;
      }
    }
    EXPECT_EQ(text.substr(0, 4) + text.substr(5), vault::crockford_encode(id));
    EXPECT_EQ(escrow::key_id_name(id), vault::crockford_encode(id));
  }
  // The id is SHA-256 over the label and the key, cut to 5 bytes.
  auto key = test::test_key(3);
  std::array<std::uint8_t, 32> digest{};
  std::string msg(labels::kKeyId);
  // The label comes first and the 32 raw key bytes follow directly, with no separator. A different
  // order or a terminating zero would change each id.
  msg.append(reinterpret_cast<const char*>(key.data()), 32);
  crypto_hash_sha256(digest.data(), bytes_of(msg).data(), msg.size());
  auto id = escrow::key_id(key);
  // The range is as long as the id, so this compares the id with the front of the digest.
  EXPECT_TRUE(std::equal(id.begin(), id.end(), digest.begin()));
}

TEST(Primitives, HmacOverPartsAndHkdfMatchTheirRfcs) {
  // RFC 4231 test case 2, the message cut into three parts.
  auto mac = escrow::hmac_sha256_parts(bytes_of("Jefe"), {bytes_of("what do ya"), bytes_of(" want "), bytes_of("for nothing?")});
  EXPECT_EQ(vault::hex_lower(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 5869 test case 1.
  std::vector<std::uint8_t> ikm(22, 0x0b), salt, info;
  for (int i = 0; i <= 0x0c; ++i) salt.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0xf0; i <= 0xf9; ++i) info.push_back(static_cast<std::uint8_t>(i));
  // The size of the buffer decides how much is derived. 42 bytes exceed one 32-byte SHA-256 block,
  // so the expansion has to chain into a second one.
  std::vector<std::uint8_t> okm(42);
  ASSERT_TRUE(escrow::hkdf_sha256(ikm, salt, info, okm));
  EXPECT_EQ(vault::hex_lower(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(SealKey, TheDeskOpensTheCopyAndGetsTheKeyBack) {
  DeskKeys desk;
  auto key = test::test_key(42);
  auto sealed = escrow::seal_key(key, desk.pub);
  ASSERT_TRUE(sealed) << sealed.error();
  const SealedCopy& copy = *sealed;

  EXPECT_EQ(copy.version(), 2);
  EXPECT_EQ(copy.support_key_id(), escrow::support_key_id(desk.pub));
  EXPECT_EQ(copy.key_id(), escrow::key_id(key));
  // These header bytes lie within the 79 that the tag covers, so a value written here would also
  // change the tag.
  for (std::size_t i = 10; i < 15; ++i) EXPECT_EQ(copy.bytes[i], 0);

  // The ephemeral key follows from the key and the support key alone.
  std::array<std::uint8_t, 32> scalar{};
  // The key is the input material, the support key the salt and the label the info. No random
  // input takes part, which is why sealing the same key again below gives an equal copy.
  ASSERT_TRUE(escrow::hkdf_sha256(key.span(), desk.pub, bytes_of(labels::kEphemeral), scalar));
  PublicKey eph{};
  crypto_scalarmult_base(eph.data(), scalar.data());
  EXPECT_TRUE(std::equal(eph.begin(), eph.end(), copy.ephemeral_public().begin()));

  auto opened = open_copy(copy, desk);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(key));

  // Deterministic for the same key; another key, another ephemeral key.
  auto again = escrow::seal_key(key, desk.pub);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, copy);
  EXPECT_EQ(escrow::sealed_copy_text(*again), escrow::sealed_copy_text(copy));
  auto other = escrow::seal_key(test::test_key(43), desk.pub);
  ASSERT_TRUE(other);
  EXPECT_FALSE(std::equal(other->ephemeral_public().begin(), other->ephemeral_public().end(),
                          copy.ephemeral_public().begin()));

  // Another desk's private key opens nothing.
  DeskKeys stranger;
  // Clamping clears the three lowest bits of the first byte, so flipping one of those would leave
  // the same private key. 0x40 survives it. The public key stays as it was, so the salt is
  // unchanged and the differing shared secret alone makes the tag fail.
  stranger.secret[0] ^= 0x40;
  EXPECT_FALSE(open_copy(copy, stranger));
}

TEST(SealKey, AWeakPointIsRefused) {
  PublicKey zero{};
  // The point goes to seal_key directly, without usable_support_key before it, so sealing has to
  // refuse a weak point by itself.
  auto sealed = escrow::seal_key(test::test_key(1), zero);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "the support key in this build cannot be used (a weak point)");
}

class SealedText : public ::testing::Test {
 protected:
  // Sealing is deterministic, so each test in this group works on the same bytes. The temporary
  // DeskKeys lives until the whole initialiser is done, long enough for its public key to be read.
  SealedText() : copy_(*escrow::seal_key(test::test_key(7), DeskKeys().pub)) {}
  SealedCopy copy_;
};

TEST_F(SealedText, BothLayoutsHaveTheirShape) {
  std::string spaced = escrow::sealed_copy_text(copy_);
  std::string compact = escrow::sealed_copy_compact_text(copy_);
  // 95 bytes are 760 bits, or 152 symbols. With the four characters of "QNB2" that is 156, or 39
  // groups of four, and the 38 blanks between them make 194.
  ASSERT_EQ(spaced.size(), 194u);
  ASSERT_EQ(compact.size(), 156u);
  EXPECT_EQ(spaced.substr(0, 5), "QNB2 ");
  for (std::size_t i = 4; i < spaced.size(); i += 5) EXPECT_EQ(spaced[i], ' ') << i;
  EXPECT_EQ(compact, "QNB2" + vault::crockford_encode(copy_.bytes));
  std::string joined;
  for (char c : spaced)
    if (c != ' ') joined += c;
  EXPECT_EQ(joined, compact);
}

TEST_F(SealedText, ReaderTakesEveryHarmlessVariation) {
  std::string spaced = escrow::sealed_copy_text(copy_);
  std::string compact = escrow::sealed_copy_compact_text(copy_);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto replace_blanks = [&](std::string with) {
    std::string out;
    for (char c : spaced) {
      if (c == ' ') out += with;
      else out += c;
    }
    return out;
  };
  std::string lines = spaced;
  // Turns every tenth blank into a line break. A group and its blank take five characters, so the
  // breaks fall at 49, 99 and 149 and leave lines of ten, ten, ten and nine groups.
  for (std::size_t i = 49; i < lines.size(); i += 50) lines[i] = '\n';
  // Symbols that read as 1 and 0 in either case.
  std::string look_alikes = compact;
  // Starts behind the prefix, which has to stay readable as it is. The position picks the
  // look-alike, so upper and lower case both get their turn.
  for (std::size_t i = 4; i < look_alikes.size(); ++i) {
    if (look_alikes[i] == '1') look_alikes[i] = "ILil"[i % 4];
    if (look_alikes[i] == '0') look_alikes[i] = "Oo"[i % 2];
  }
  const std::string variants[] = {
      spaced, compact, lower(spaced), lower(compact), lines,
      replace_blanks("-"), replace_blanks("."), replace_blanks("\r\n\t"),
      replace_blanks("\xC2\xA0"),  // no-break space
      "Q N\tB 2" + compact.substr(4), "  " + spaced + "\r\n", look_alikes,
  };
  for (const auto& v : variants) {
    auto read = escrow::parse_sealed_copy_text(v);
    ASSERT_TRUE(read) << read.error() << " for " << v;
    EXPECT_EQ(*read, copy_) << v;
  }
}

TEST_F(SealedText, ReaderFailsWithTheFirstDefectInItsOrder) {
  std::string symbols = escrow::sealed_copy_compact_text(copy_).substr(4);
  SealedCopy newer = copy_;
  // Byte 0 holds the version. The text form of this copy is well formed, so the reader gets past
  // the prefix, the characters and the count before it objects.
  newer.bytes[0] = 3;
  SealedCopy wrong_tag = copy_;
  // Flipping all bits guarantees a different value. Byte 90 lies behind the 79 covered bytes, in
  // the tag, which the reader cannot check because the HMAC key comes from the shared secret.
  wrong_tag.bytes[90] ^= 0xFF;
  const std::string kTag = "a recovery request starts with QNB2";
  const std::string kU = "\"U\" is not a character used in recovery requests";
  auto count = [](int n) { return "a recovery request has 152 letters and digits after QNB2; this has " + std::to_string(n); };
  const std::string kDamaged =
      "this recovery request is damaged (check the first groups), or comes from a newer Quenby";
  // The cases fix the order of the checks: prefix, characters, count, version. Three symbols and
  // "*" are also far too few, yet the character is reported. A lower-case "u" is quoted as "U",
  // and a character of two bytes is quoted whole.
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  } cases[] = {
      {"", kTag},
      {"QNB", kTag},
      {"QNB3" + symbols, kTag},
      {"XQNB2" + symbols, kTag},
      {"QNB2" + symbols.substr(0, 10) + "U" + symbols.substr(11), kU},
      {"qnb2" + symbols.substr(0, 10) + "u" + symbols.substr(11), kU},
      {"QNB2" + symbols + "U", kU},                      // characters before the count
      {"QNB2" + symbols.substr(0, 3) + "*", "\"*\" is not a character used in recovery requests"},
      {"QNB2" + symbols + "\xC3\xA9", "\"\xC3\xA9\" is not a character used in recovery requests"},
      {"QNB2" + symbols.substr(0, 151), count(151)},
      {"QNB2" + symbols + "0", count(153)},
      {"QNB2", count(0)},
      {"QNB2" + std::string(151, 'Z'), count(151)},      // the count before the version
      {escrow::sealed_copy_text(newer), kDamaged},
      {escrow::sealed_copy_text(wrong_tag), ""},          // the tag field is not checked
  };
  for (const auto& c : cases) {
    auto read = escrow::parse_sealed_copy_text(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace quenby
