#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "escrow/config.h"
#include "escrow/sealed_copy.h"
#include "helpers/hex.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "support/test_support.h"
#include "vault/key_file.h"

namespace quenby::vault {
namespace {

namespace fs = std::filesystem;
using platform::SecretKey;

// Binary mode keeps "\r\n" and odd bytes as given. The temporary stream closes at the end of the
// statement, so the text can be read back as soon as this returns. An existing file is truncated.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
// A set, because directory order is unspecified: two snapshots compare equal exactly when the same
// names are present.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}
// Uses the real protection, so the blob unlocks and the parser gets as far as checking the key's
// size. EXPECT rather than ASSERT, since ASSERT can only return from a void function.
std::string blob_line_for(std::span<const std::uint8_t> plain) {
  auto blob = dpapi_protect(plain);
  EXPECT_TRUE(blob) << blob.error();
  return "blob " + hex_upper(*blob) + "\n";
}

// The paths are initialised from `home`, so it must stay declared first. SetUp makes the folder,
// because the tests write into it directly.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::path main = folder / "quenby.key";
  fs::path copy = folder / "quenby.key.bak";
};

TEST_F(KeyFileTest, ParserAnswersEachProblemWithItsText) {
  const std::string head = "tillwright-key 1\nscheme dpapi-user\n";
  // Sixty equal bytes are valid hex but nothing dpapi_protect made, so parsing gets past the hex
  // checks and fails at unlocking.
  std::string fake_blob = "blob " + hex_upper(std::vector<std::uint8_t>(60, 7)) + "\n";
  std::vector<std::uint8_t> sixteen(16, 1), thirty_three(33, 2);
  struct Case {
    std::string content;
    std::string text;  // the whole text, or its beginning when it ends in ": "
  };
  const std::string not_ours = "not an Quenby key file";
  // The cases follow the parser's steps: first line, scheme, presence of a blob, hex, unlocking,
  // key size. "ABC" has three digits and fails on length; "AG" has an even count and fails on the
  // letter G. A byte that is not UTF-8 is reported as a reading error.
  std::vector<Case> cases = {
      {"", not_ours},
      {"\n", not_ours},
      {"tillwright-key 2\nscheme dpapi-user\n", not_ours},
      {"\xEF\xBB\xBF" + head, not_ours},
      {"tillwright-key 1\n", "unknown key scheme \"\""},
      {"tillwright-key 1\nscheme DPAPI-USER\nblob 00\n", "unknown key scheme \"DPAPI-USER\""},
      {head + "blob\n", "the key file has no key in it"},
      {head + "recovery-saved yes\n", "the key file has no key in it"},
      {head + "blob ABC\n", "the key file is damaged (odd-length hex)"},
      {head + "blob AG\n", "the key file is damaged (not hex)"},
      {head + fake_blob,
       "this user account cannot unlock the key (it was made for another user, computer or system installation): "},
      {head + blob_line_for(sixteen), "the key file holds a key of the wrong size"},
      {head + blob_line_for(thirty_three), "the key file holds a key of the wrong size"},
      {"tillwright-key 1\n\xFF\n", "reading " + main.string() + ": "},
  };
  for (const auto& c : cases) {
    write_text(main, c.content);
    KeyFile kf = parse_key_file(main);
    ASSERT_TRUE(kf.is_unreadable()) << c.content;
    // After ": " comes a reason from a lower layer, so just the beginning is fixed; the size check
    // makes sure some reason does follow.
    if (c.text.ends_with(": ")) {
      EXPECT_EQ(kf.error.rfind(c.text, 0), 0u) << kf.error;
      EXPECT_GT(kf.error.size(), c.text.size());
    } else {
      EXPECT_EQ(kf.error, c.text) << c.content;
    }
  }
  // Missing and unreadable are separate answers, and read_key_file's callers depend on the
  // difference. A folder in the file's place counts as unreadable.
  EXPECT_TRUE(parse_key_file(folder / "none").is_missing());
  EXPECT_EQ(parse_key_file(folder).error.rfind("reading " + folder.string() + ": ", 0), 0u);
}

TEST_F(KeyFileTest, WrittenTextHasTheLineFormatAndReadsLeniently) {
  SecretKey key = test::test_key(1);
  auto text = key_file_text(key, true);
  ASSERT_TRUE(text) << text.error();
  // The lines before the blob are compared literally; the blob itself is checked below by reading
  // it back.
  auto lines = text->substr(0, text->find("blob "));
  EXPECT_EQ(lines, "tillwright-key 1\nscheme dpapi-user\nrecovery-saved yes\n");
  EXPECT_TRUE(text->ends_with("\n"));
  EXPECT_EQ(text->find('\r'), std::string::npos);
  EXPECT_EQ(text->find("escrow"), std::string::npos);  // no support key configured

  std::string blob = text->substr(text->find("blob "));
  // Drops the 5 characters of "blob " and the final newline: "blob AB\n" has 8 characters, and
  // substr(5, 2) leaves "AB". This works because the blob is the last line when no escrow line is
  // written.
  std::string blob_value = blob.substr(5, blob.size() - 6);
  struct Case {
    std::string content;
    bool saved;
  };
  // Blanks around and between words, "\r\n", unknown lines and the order after the first line do
  // not matter, but case does: "Recovery-saved" or "Yes" leaves the key readable and the flag
  // false. In the "00GG" case the earlier, invalid blob causes no error because the later one
  // replaces it.
  std::vector<Case> cases = {
      {*text, true},
      {"tillwright-key 1\r\nscheme dpapi-user\r\nrecovery-saved yes\r\n" + blob.substr(0, blob.size() - 1) + "\r\n",
       true},
      {"  tillwright-key 1 \n\t" + blob + "\n\nsomething else\nscheme   dpapi-user  \nrecovery-saved  yes", true},
      {"tillwright-key 1\nscheme dpapi-user\nRecovery-saved yes\n" + blob, false},
      {"tillwright-key 1\nscheme dpapi-user\nrecovery-saved Yes\n" + blob, false},
      // The last blob line wins.
      {"tillwright-key 1\nscheme dpapi-user\nblob 00GG\nblob " + blob_value, false},
      {"tillwright-key 1\xC2\xA0\nscheme dpapi-user\n" + blob, false},
  };
  for (const auto& c : cases) {
    write_text(main, c.content);
    KeyFile kf = parse_key_file(main);
    ASSERT_TRUE(kf.is_ok()) << c.content << ": " << kf.error;
    EXPECT_TRUE(kf.key.equals(key));
    EXPECT_EQ(kf.recovery_saved, c.saved) << c.content;
    EXPECT_FALSE(kf.sealed_copy);
  }
}

TEST_F(KeyFileTest, EscrowLineIsWrittenForAConfiguredSupportKeyAndReadBack) {
  escrow::PublicKey pk;
  std::uint8_t sk[32];
  crypto_box_keypair(pk.data(), sk);
  escrow::KeyConfig config = escrow::default_key_config();
  config.support_key = hex_lower(pk);
  config.support_key_check = escrow::support_key_id_text(escrow::support_key_id(pk));
  // key_file_text takes no configuration argument; it finds the support key through this installed
  // one. The default goes back in before the first ASSERT, so a failure cannot leave this test's
  // key installed for later tests.
  escrow::install_key_config(config);
  SecretKey key = test::test_key(4);
  auto text = key_file_text(key, false);
  escrow::install_key_config(escrow::default_key_config());
  ASSERT_TRUE(text) << text.error();
  // Sealed a second time here and compared with the file's line, which holds only if the same key
  // and public key give the same sealed copy each time.
  auto sealed = escrow::seal_key(key, pk);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_NE(text->find("\nescrow " + escrow::sealed_copy_compact_text(*sealed) + "\n"), std::string::npos);
  write_text(main, *text);
  KeyFile kf = parse_key_file(main);
  ASSERT_TRUE(kf.is_ok()) << kf.error;
  ASSERT_TRUE(kf.sealed_copy);
  EXPECT_EQ(*kf.sealed_copy, *sealed);
  // A damaged escrow line is no error: the key still reads.
  std::string damaged = *text;
  // Changes one character beyond the four of "QNB2" and keeps the length, so the line is still
  // recognised as an escrow line but its content is wrong.
  damaged[damaged.find("QNB2") + 10] = 'U';
  write_text(main, damaged);
  kf = parse_key_file(main);
  ASSERT_TRUE(kf.is_ok()) << kf.error;
  EXPECT_FALSE(kf.sealed_copy);
  sodium_memzero(sk, sizeof sk);
}

TEST_F(KeyFileTest, AnotherUsersProtectionDoesNotOpen) {
  SecretKey key = test::test_key(2);
  ASSERT_TRUE(write_key_file(folder, key, false, true));
  fs::path secret = home.state_base() / "com.brackmoor.quenby" / "user-protection.secret";
  // Nobody created this file explicitly: the first protection of a key makes it, in a folder only
  // the owner can enter.
  ASSERT_TRUE(fs::exists(secret));
  EXPECT_EQ(test::mode_of(secret), 0600u);
  EXPECT_EQ(test::mode_of(secret.parent_path()), 0700u);
  EXPECT_EQ(read_text(main), read_text(copy));

  // Another user: another master secret.
  test::TempDataHome other;
  // `main` and `copy` still name files in the first home, while the protection now works with the
  // second home's secret. The files are intact, and just the unlocking fails.
  for (const fs::path& p : {main, copy}) {
    KeyFile kf = parse_key_file(p);
    ASSERT_TRUE(kf.is_unreadable());
    EXPECT_EQ(kf.error.rfind("this user account cannot unlock the key (it was made for another user, computer or system installation): ", 0),
              0u)
        << kf.error;
  }
}

TEST_F(KeyFileTest, ProtectionSecretIsNeverRemadeAndNeedsAMachineId) {
  SecretKey key = test::test_key(3);
  ASSERT_TRUE(key_file_text(key, false));
  fs::path secret = home.state_base() / "com.brackmoor.quenby" / "user-protection.secret";
  // Five bytes in place of the secret. Making a new one would lock out every key sealed under the
  // old, so the call must fail and leave the file as found.
  write_text(secret, "short");
  auto text = key_file_text(key, false);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().rfind("this computer could not protect the database key: ", 0), 0u) << text.error();
  EXPECT_EQ(read_text(secret), "short");

  // Removed so that the short secret cannot be what makes the next call fail; the blank machine id
  // has to be.
  fs::remove(secret);
  write_text(home.base() / "machine-id", " \n");
  platform::set_machine_id_file_for_test(home.base() / "machine-id");
  auto no_id = key_file_text(key, false);
  // Reset ahead of the ASSERT, which would otherwise return with the override still in force.
  platform::set_machine_id_file_for_test({});
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error().rfind("this computer could not protect the database key: ", 0), 0u);
}

TEST_F(KeyFileTest, ReadingRepairsFromTheCopy) {
  SecretKey key = test::test_key(5);
  ASSERT_TRUE(write_key_file(folder, key, true, true));
  // Taken from the copy, yet compared with the main file below: a repair must reproduce the copy's
  // text exactly, including its recovery-saved line.
  std::string good = read_text(copy);
  auto before = names_in(folder);

  // A good file is read once and nothing changes.
  KeyFile kf = read_key_file(folder);
  ASSERT_TRUE(kf.holds(key));
  EXPECT_TRUE(kf.recovery_saved);
  EXPECT_EQ(names_in(folder), before);

  // Missing main file: recreated from the copy, nothing moved aside.
  fs::remove(main);
  ASSERT_TRUE(read_key_file(folder).holds(key));
  EXPECT_EQ(read_text(main), good);
  EXPECT_EQ(names_in(folder), before);

  // Unreadable main file: moved aside as damaged, then rewritten.
  write_text(main, "garbage");
  ASSERT_TRUE(read_key_file(folder).holds(key));
  EXPECT_EQ(read_text(main), good);
  // The damaged text must survive under its new name, since it might still be of use for
  // recovering a key.
  int damaged = 0;
  for (const auto& n : names_in(folder))
    if (n.rfind("quenby.key.damaged-", 0) == 0) {
      ++damaged;
      EXPECT_EQ(read_text(folder / n), "garbage");
    }
  EXPECT_EQ(damaged, 1);

  // Both unreadable: the main file's text; nothing moved or written.
  write_text(main, "tillwright-key 1\n");
  write_text(copy, "garbage");
  auto now = names_in(folder);
  // With no good copy to repair from, the answer is the main file's error, not the copy's, and the
  // evidence stays where it is.
  kf = read_key_file(folder);
  ASSERT_TRUE(kf.is_unreadable());
  EXPECT_EQ(kf.error, "unknown key scheme \"\"");
  EXPECT_EQ(names_in(folder), now);
  EXPECT_EQ(read_text(main), "tillwright-key 1\n");
}

// When the damaged main file cannot be moved aside it may be the only copy
// of some key: it must stay as it is, and the copy's key is still answered.
TEST(KeyFileRepair, UnmovableDamagedFileIsNotOverwritten) {
  test::TempDataHome home;
  // A folder so deep that "quenby.key.bak" fits in a path but the longer
  // moved-aside name does not.
  fs::path folder = home.base();
  // Linux allows 4095 characters in a path. 4070 plus "/quenby.key.bak" makes 4085 and fits; 4070
  // plus "/quenby.key.damaged-" makes 4090, leaving 5 for the rest of the name, which is not
  // enough.
  while (folder.string().size() < 4070) {
    // The 1 is for the separator: at 4000 characters the room is 69, and 4000 + 1 + 69 = 4070.
    // Parts stop at 200 because a single name may have at most 255 bytes.
    std::size_t room = 4070 - folder.string().size() - 1;
    folder /= std::string(std::min<std::size_t>(room, 200), 'd');
  }
  ASSERT_EQ(folder.string().size(), 4070u);
  fs::create_directories(folder);
  SecretKey key = test::test_key(6);
  ASSERT_TRUE(write_key_file(folder, key, false, true));
  write_text(folder / "quenby.key", "tillwright-key 1\nscheme dpapi-user\nblob ABC\n");
  KeyFile kf = read_key_file(folder);
  EXPECT_TRUE(kf.holds(key));
  EXPECT_EQ(read_text(folder / "quenby.key"), "tillwright-key 1\nscheme dpapi-user\nblob ABC\n");
}

TEST_F(KeyFileTest, FreshWriteNeverOverwritesAndReplaceMovesOtherKeysAside) {
  SecretKey a = test::test_key(7), b = test::test_key(8);
  ASSERT_TRUE(write_key_file(folder, a, false, true));
  std::string a_text = read_text(main);
  // The last argument asks for a fresh write, which must fail on an existing file, even though a
  // different key is being offered.
  auto again = write_key_file(folder, b, false, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "writing the key file: File exists (os error 17)");
  EXPECT_EQ(read_text(main), a_text);

  // Same key: replaced in place, nothing aside.
  auto same = write_key_file(folder, a, true, false);
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->recovery_saved);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"quenby.key", "quenby.key.bak"}));

  // Another key: both old files aside with the tag "other".
  ASSERT_TRUE(write_key_file(folder, b, false, false));
  int main_aside = 0, copy_aside = 0;
  for (const auto& n : names_in(folder)) {
    // The longer prefix has to be tested first, since "quenby.key.other-bak-" also begins with
    // "quenby.key.other-".
    if (n.rfind("quenby.key.other-bak-", 0) == 0) ++copy_aside;
    else if (n.rfind("quenby.key.other-", 0) == 0) ++main_aside;
  }
  EXPECT_EQ(main_aside, 1);
  EXPECT_EQ(copy_aside, 1);
  EXPECT_TRUE(parse_key_file(main).holds(b));

  // A text that does not read back with the key replaces nothing.
  std::string before = read_text(main);
  // The text holds key a while b is expected. The replacement is read back from its temporary file
  // before it takes the real name, so the mismatch is caught while the old file is still in place.
  auto wrong = replace_key_file(folder, main, "", *key_file_text(a, false), b);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "the new quenby.key did not read back the same key, so nothing was replaced");
  auto garbage = replace_key_file(folder, copy, "-bak", "junk", b);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "the new quenby.key.bak did not read back, so nothing was replaced: not an Quenby key file");
  EXPECT_EQ(read_text(main), before);
  EXPECT_FALSE(fs::exists(folder / "quenby.key.tmp"));
  EXPECT_FALSE(fs::exists(folder / "quenby.key.bak.tmp"));
}

// A disk that takes the bytes but will not flush them: no key file is taken
// for written, neither a new one nor one replacing the key in use.
TEST_F(KeyFileTest, ARefusedFlushLeavesTheKeyInUse) {
  SecretKey a = test::test_key(13), b = test::test_key(14);
  ASSERT_TRUE(write_key_file(folder, a, false, true));
  const std::string before = read_text(main);
  // Every fsync through the platform layer fails until `refused` goes out of scope, so both the
  // replacement and the fresh write below meet it. EIO is error 5 in the expected texts.
  platform::FsyncStandIn refused([](int) {
    errno = EIO;
    return -1;
  });
  auto replaced = write_key_file(folder, b, false, false);
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().find("Input/output error (os error 5)"), std::string::npos) << replaced.error();
  EXPECT_EQ(read_text(main), before);
  EXPECT_FALSE(fs::exists(folder / "quenby.key.tmp"));

  // An empty folder, so an existing key file cannot be the reason for the failure.
  fs::path other = home.base() / "other";
  fs::create_directories(other);
  auto fresh = write_key_file(other, b, false, true);
  ASSERT_FALSE(fresh);
  EXPECT_NE(fresh.error().find("Input/output error (os error 5)"), std::string::npos) << fresh.error();
}

// The protection secret on a disk that will not flush it: it is never linked
// into place, or a power cut could leave a short secret that every key sealed
// under it then fails against. It is made once and never replaced, so only
// its first making meets the refusal; one already made goes on serving.
TEST_F(KeyFileTest, ARefusedFlushOfTheProtectionSecretLinksNoSecret) {
  const fs::path state = home.state_base() / "com.brackmoor.quenby";
  const fs::path secret = state / "user-protection.secret";
  const SecretKey key = test::test_key(15);
  // Optional, so one test can switch the refusal on with emplace and off with reset.
  std::optional<platform::FsyncStandIn> refused;
  auto refuse = [&] {
    refused.emplace([](int) {
      errno = EIO;
      return -1;
    });
  };

  refuse();
  auto first = key_file_text(key, false);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(),
            "this computer could not protect the database key: creating " + secret.string() +
                ": Input/output error (os error 5)");
  EXPECT_FALSE(fs::exists(secret));
  // The state folder may or may not have been made before the failure; if it was, it must be
  // empty.
  if (fs::exists(state)) {
    EXPECT_EQ(names_in(state), std::set<std::string>{});  // nor its private name
  }
  refused.reset();

  auto made = key_file_text(key, false);
  ASSERT_TRUE(made) << made.error();
  const std::string secret_bytes = read_text(secret);
  ASSERT_EQ(secret_bytes.size(), 32u);

  refuse();
  // Succeeds under the same refusal because the secret already exists and protecting a key with it
  // needs no flush.
  auto again = key_file_text(key, false);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_text(secret), secret_bytes);
  EXPECT_EQ(names_in(state), std::set<std::string>{"user-protection.secret"});
  // Both texts must open, which shows that the second was sealed under the secret made for the
  // first.
  for (const std::string& text : {*made, *again}) {
    write_text(main, text);
    EXPECT_TRUE(parse_key_file(main).holds(key));
  }
}

TEST_F(KeyFileTest, InstallingANewKeyKeepsTheOldOneFindable) {
  SecretKey old_key = test::test_key(9), new_key = test::test_key(10);
  ASSERT_TRUE(write_key_file(folder, old_key, true, true));
  // The call takes the key over, so it gets a clone and new_key stays usable for the comparisons
  // below.
  auto installed = install_new_key_file(folder, new_key.clone(), false);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->holds(new_key));
  EXPECT_FALSE(installed->recovery_saved);
  EXPECT_TRUE(parse_key_file(copy).holds(new_key));
  int replaced = 0;
  for (const auto& n : names_in(folder))
    if (n.rfind("quenby.key.replaced-", 0) == 0) ++replaced;
  EXPECT_EQ(replaced, 2);  // the file and its copy ("-bak")
  // Three files beside the main one hold keys: the new copy and two replaced files with the old
  // key. Equal keys are reported once, which gives two. Their order is left open, so either
  // position is accepted.
  auto orphans = find_orphan_keys(folder);
  // The new key's copy and the old key, each once.
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_TRUE(orphans[0].equals(old_key) || orphans[1].equals(old_key));
  EXPECT_TRUE(orphans[0].equals(new_key) || orphans[1].equals(new_key));
}

TEST_F(KeyFileTest, CreateKeyKeepsALoneCopyAsAnOrphan) {
  SecretKey old_key = test::test_key(11);
  ASSERT_TRUE(write_key_file(folder, old_key, false, true));
  // Leaves just the copy, which now holds the sole trace of old_key. create_key will write a new
  // copy under that name and must move this one aside first.
  fs::remove(main);
  auto made = create_key(folder);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(made->key.equals(old_key));
  EXPECT_FALSE(made->recovery_saved);
  bool orphan_bak = false;
  for (const auto& n : names_in(folder)) orphan_bak |= n.rfind("quenby.key.orphan-bak-", 0) == 0;
  EXPECT_TRUE(orphan_bak);
  EXPECT_EQ(read_text(main), read_text(copy));
  auto orphans = find_orphan_keys(folder);
  bool found = false;
  for (const auto& k : orphans) found |= k.equals(old_key);
  EXPECT_TRUE(found);
}

TEST_F(KeyFileTest, OrphanSearchSkipsTemporaryFiles) {
  SecretKey a = test::test_key(12);
  auto text = *key_file_text(a, false);
  write_text(folder / "quenby.key.tmp", text);
  write_text(folder / "quenby.key.bak.tmp", text);
  write_text(folder / "quenby.key", text);
  // Neither the temporary files nor the main file count, although all three hold a readable key.
  EXPECT_TRUE(find_orphan_keys(folder).empty());
  write_text(folder / "quenby.key.other-1-0", text);
  write_text(folder / "quenby.key.other-2-1", text);
  write_text(folder / "quenby.key.junk", "junk");
  // Two files with one key count once, and the junk file is passed over without ending the search.
  EXPECT_EQ(find_orphan_keys(folder).size(), 1u);
  EXPECT_TRUE(find_orphan_keys(folder / "missing").empty());
}

}  // namespace
}  // namespace quenby::vault
