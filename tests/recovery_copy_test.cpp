/*
 * Checks the sealed copy of the database key that support can open: how a refresh puts it into the
 * key file and into a request file in the backups folder, how such a file is read back, and which
 * copies the listing shows. RecoveryCopy builds a support key pair and a temporary data folder,
 * and switches the process-wide key configuration. Tests choose that configuration before writing
 * a key file, because it decides whether the file gets a sealed line. RecoveryListing adds helpers
 * that plant request files and key files that cannot be unlocked, and its last test goes through
 * the host.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/commands.h"
#include "escrow/config.h"
#include "escrow/recovery_copy.h"
#include "escrow/sealed_copy.h"
#include "helpers/hex.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/key_file.h"
#include "vault/key_file_escrow.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using escrow::SealedCopy;

using test::read_all;
using test::write_all;

// Cuts only at the CR LF pair; a lone CR or LF stays inside its piece, where the test looks for
// it. Text of n ended lines gives n + 1 pieces: "a CR LF b CR LF" becomes a, b and an empty piece.
std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  lines.push_back(text.substr(start));  // what follows the last CR LF
  return lines;
}

// Tells whether a file was touched: replacing it by a rename changes the inode, writing in place
// changes the time, and equal stamps mean neither was seen.
struct Stamp {
  ino_t ino;
  std::int64_t mtime_ns;
  bool operator==(const Stamp&) const = default;
};
Stamp stamp_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

class RecoveryCopy : public ::testing::Test {
 protected:
  RecoveryCopy() {
    // Bytes run from 0x3C (60) to 60 + 31 * 5 = 215, so the cast loses nothing. A fixed secret
    // gives the same public key, and so the same ids, on each run.
    for (std::size_t i = 0; i < 32; ++i) desk_secret_[i] = static_cast<std::uint8_t>(0x3C + i * 5);
    crypto_scalarmult_base(desk_.data(), desk_secret_.data());
    folder_ = home_.data_folder();
    fs::create_directories(folder_);
    // Only a path so far: some tests need the refresh to create this folder, and one puts a plain
    // file in its place.
    backups_ = folder_ / "backups";
  }
  // The key configuration is shared by the whole process, so the desk key must not remain for
  // tests that run later.
  ~RecoveryCopy() override { escrow::install_key_config(escrow::default_key_config()); }

  void use_desk_key() {
    escrow::KeyConfig cfg = escrow::default_key_config();
    cfg.support_key = vault::hex_lower(desk_);
    cfg.support_key_check = escrow::support_key_id_text(escrow::support_key_id(desk_));
    escrow::install_key_config(cfg);
    ASSERT_TRUE(escrow::usable_support_key());
  }
  void use_no_key() { escrow::install_key_config(escrow::default_key_config()); }

  vault::KeyFile key_file() { return vault::parse_key_file(folder_ / "quenby.key"); }
  // Writes quenby.key and its .bak. The sealed line goes in only when a support key is installed
  // at that moment, so call use_desk_key or use_no_key first.
  void write_key_file(const platform::SecretKey& key) {
    auto w = vault::write_key_file(folder_, key, false, false);
    ASSERT_TRUE(w) << w.error();
  }
  // Sealing one key for one support key gives the same copy each time; the tests rely on that when
  // they compare a stored copy with a fresh one. It takes desk_ directly, so it works with no
  // support key installed.
  SealedCopy copy_of(const platform::SecretKey& key) { return *escrow::seal_key(key, desk_); }
  fs::path request_of(const platform::SecretKey& key) {
    return escrow::recovery_request_path(backups_, escrow::key_id(key));
  }

  test::TempDataHome home_;
  std::array<std::uint8_t, 32> desk_secret_{};
  escrow::PublicKey desk_{};
  fs::path folder_, backups_;
  platform::SecretKey key_ = test::test_key(21);
};

TEST_F(RecoveryCopy, RequestFileHasThirteenCrLfLinesAndASecondRefreshWritesNothing) {
  use_desk_key();
  write_key_file(key_);
  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(status.escrowed);
  EXPECT_TRUE(status.escrow_full);
  // write_key_file already put the line into the key file, so what was made here is the request
  // file.
  EXPECT_TRUE(status.escrow_made);
  EXPECT_FALSE(status.escrow_error) << *status.escrow_error;

  SealedCopy copy = copy_of(key_);
  std::string id = escrow::key_id_text(copy.key_id());
  // The name is the id without its separator at position 4: ABCD-EFGH gives
  // quenby-recovery-ABCDEFGH.txt.
  fs::path path = backups_ / ("quenby-recovery-" + id.substr(0, 4) + id.substr(5) + ".txt");
  ASSERT_EQ(path, request_of(key_));
  std::string text = read_all(path);
  ASSERT_FALSE(text.empty());
  auto lines = split_crlf(text);
  ASSERT_EQ(lines.size(), 14u);  // 13 lines, each ended by CR LF
  EXPECT_EQ(lines[13], "");
  for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(lines[0], "Quenby support recovery request");
  EXPECT_EQ(lines[1], "Key " + id + ", support key " + escrow::support_key_id_text(escrow::support_key_id(desk_)));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "This is a sealed copy of this pharmacy's database key. Only Quenby");
  EXPECT_EQ(lines[4], "support (Brackmoor) can open it, to help get the data back if this computer");
  EXPECT_EQ(lines[5], "loses its own copy of the key. On its own it opens nothing. Keep it with");
  EXPECT_EQ(lines[6], "the backups: if you copy backups to a USB stick, copy this file too.");
  EXPECT_EQ(lines[7],
            "ឯកសារនេះសម្រាប់តែក្រុមគាំទ្រ Quenby ប៉ុណ្ណោះ។ សូមរក្សាវាទុកជាមួយឯកសារបម្រុងទុក។");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9].substr(0, 5), "QNB2 ");
  EXPECT_EQ(lines[9].size(), 49u);
  EXPECT_EQ(lines[10].size(), 49u);
  EXPECT_EQ(lines[11].size(), 49u);
  EXPECT_EQ(lines[12].size(), 44u);
  // Three lines of 49 and one of 44, joined by 3 spaces, give back the 194 characters of the
  // copy's text.
  EXPECT_EQ(lines[9] + " " + lines[10] + " " + lines[11] + " " + lines[12], escrow::sealed_copy_text(copy));
  EXPECT_EQ(test::mode_of(path), 0600u);

  Stamp key_before = stamp_of(folder_ / "quenby.key"), bak_before = stamp_of(folder_ / "quenby.key.bak"),
        request_before = stamp_of(path);
  auto again = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(again.escrowed);
  EXPECT_TRUE(again.escrow_full);
  EXPECT_FALSE(again.escrow_made);
  EXPECT_FALSE(again.escrow_error);
  EXPECT_EQ(stamp_of(folder_ / "quenby.key"), key_before);
  EXPECT_EQ(stamp_of(folder_ / "quenby.key.bak"), bak_before);
  EXPECT_EQ(stamp_of(path), request_before);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  // Deleted, or spoiled by hand: the next refresh writes it again.
  for (std::string spoil : {std::string("deleted"), std::string("appended"), std::string("lower-cased")}) {
    // Each round starts from the right file, because the round before ended with it restored.
    if (spoil == "deleted") fs::remove(path);
    if (spoil == "appended") write_all(path, text + "thanks\r\n");
    if (spoil == "lower-cased") {
      // Lower-cases from the first QNB2 to the end, so only the copy itself is spoilt and the text
      // above it stays.
      std::string lower = text;
      for (std::size_t i = lower.find("QNB2"); i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
      write_all(path, lower);
    }
    auto status3 = escrow::refresh_recovery_copy(folder_, key_file());
    EXPECT_TRUE(status3.escrow_made) << spoil;
    EXPECT_TRUE(status3.escrow_full) << spoil;
    EXPECT_EQ(read_all(path), text) << spoil;
  }
}

TEST_F(RecoveryCopy, KeyFileWithoutTheLineGetsItEvenWhenTheRequestFileExists) {
  use_no_key();
  write_key_file(key_);
  ASSERT_FALSE(key_file().sealed_copy);
  use_desk_key();
  fs::create_directories(backups_);
  // With the request file in place, the key file's line is the only part missing, so escrow_made
  // must come from that.
  ASSERT_TRUE(escrow::write_recovery_request(backups_, copy_of(key_)));

  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(status.escrowed && status.escrow_full && status.escrow_made);
  ASSERT_TRUE(key_file().sealed_copy);
  EXPECT_EQ(*key_file().sealed_copy, copy_of(key_));
  auto bak = vault::parse_key_file(folder_ / "quenby.key.bak");
  ASSERT_TRUE(bak.sealed_copy);
  EXPECT_EQ(*bak.sealed_copy, copy_of(key_));
}

TEST_F(RecoveryCopy, AKeyFileCopyWithoutTheLineIsRepairedQuietly) {
  use_desk_key();
  write_key_file(key_);
  ASSERT_TRUE(escrow::refresh_recovery_copy(folder_, key_file()).escrow_full);
  // key_file_text adds the sealed line when a support key is installed, so the key is taken away
  // for a moment to get a text without one.
  use_no_key();
  auto plain = vault::key_file_text(key_, false);
  ASSERT_TRUE(plain);
  write_all(folder_ / "quenby.key.bak", *plain);
  use_desk_key();

  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(status.escrowed && status.escrow_full);
  // The main key file and the request file were complete; mending the .bak alone does not count as
  // making a copy.
  EXPECT_FALSE(status.escrow_made);
  auto bak = vault::parse_key_file(folder_ / "quenby.key.bak");
  ASSERT_TRUE(bak.holds(key_));
  ASSERT_TRUE(bak.sealed_copy);
  EXPECT_EQ(*bak.sealed_copy, copy_of(key_));
}

TEST_F(RecoveryCopy, NoSupportKeyWritesNothingButTheBackupsFolder) {
  use_no_key();
  write_key_file(key_);
  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  // Having no support key is not a failure: the flags stay false and no error is set.
  EXPECT_FALSE(status.escrowed || status.escrow_full || status.escrow_made);
  EXPECT_FALSE(status.escrow_error);
  ASSERT_TRUE(fs::is_directory(backups_));
  EXPECT_TRUE(fs::is_empty(backups_));
}

TEST_F(RecoveryCopy, AnUnwritableBackupsFolderFallsShortWithTheWritingText) {
  use_desk_key();
  write_key_file(key_);
  // A plain file at this path keeps the folder from being created, even when the tests run as
  // root, whom file permissions would not stop.
  write_all(backups_, "not a folder");
  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(status.escrowed);
  EXPECT_FALSE(status.escrow_full);
  EXPECT_FALSE(status.escrow_made);  // the key file already had its line
  ASSERT_TRUE(status.escrow_error);
  EXPECT_EQ(status.escrow_error->rfind("writing the recovery file: ", 0), 0u) << *status.escrow_error;
}

TEST_F(RecoveryCopy, OlderKeysInMovedAsideFilesGetTheirOwnRequestFiles) {
  use_desk_key();
  platform::SecretKey old_key = test::test_key(99);
  auto old_text = vault::key_file_text(old_key, true);
  ASSERT_TRUE(old_text);
  write_all(folder_ / "quenby.key.other-1-0", *old_text);
  write_key_file(key_);

  auto status = escrow::refresh_recovery_copy(folder_, key_file());
  EXPECT_TRUE(status.escrow_full);
  EXPECT_TRUE(escrow::request_file_holds(request_of(key_), copy_of(key_)));
  EXPECT_TRUE(escrow::request_file_holds(request_of(old_key), copy_of(old_key)));
  // Three key files hold two different keys, so two request files are expected; each true adds 1.
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(backups_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // the ".bak" of the current key adds none
}

TEST_F(RecoveryCopy, ReadingARequestTakesTheCopyAtTheStartOfALine) {
  use_desk_key();
  SealedCopy copy = copy_of(key_);
  std::string text = escrow::recovery_request_text(copy);
  std::string spaced = escrow::sealed_copy_text(copy);
  // An empty error stands for a case that must give back the copy. The last case shows that
  // everything from QNB2 to the end of the text is read as part of the copy: the letters of
  // "signed" raise no complaint, and the colon is the first character refused. In the three before
  // it, QNB2 is not at the start of a line or is in lower case.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {text, ""},
      {"note\n \t" + spaced + "\n\n", ""},
      {spaced, ""},
      {"Key QNB2-ABCD\r\n", "no recovery request in this file"},
      {"x " + spaced, "no recovery request in this file"},
      {"qnb2" + spaced.substr(4), "no recovery request in this file"},
      {text + "signed: Sam\r\n", "\":\" is not a character used in recovery requests"},
  };
  for (const auto& c : cases) {
    auto read = escrow::read_recovery_request(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, copy);
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST_F(RecoveryCopy, RefreshCommandWorksOnlyForTheOpenDatabasesKey) {
  use_desk_key();
  App app{"com.brackmoor.quenby"};
  auto run = [&app] {
    Call call{"recovery_copy_refresh", "main", Json::object()};
    CommandContext ctx{app, call, Args(call.command, call.body)};
    auto r = commands::recovery_copy_refresh(ctx);
    return r ? *r : "error: " + r.error();
  };
  // Replaces the open database's record with a new one, so flags from the case before do not carry
  // over. The key is cloned because a move would empty the caller's. The text "earlier" is a
  // marker that later shows whether the command touched these fields. The lock is held until the
  // lambda ends, so run() can take it afterwards.
  auto open_with = [&app](const platform::SecretKey* key) {
    auto db = app.state().db.lock().take();
    db->emplace();
    if (key) (*db)->db_key = key->clone();
    (*db)->escrow_error = "earlier";
  };
  auto flags = [&app] {
    auto db = app.state().db.lock().take();
    return std::make_tuple((*db)->escrowed, (*db)->escrow_full, (*db)->escrow_error);
  };
  using Flags = std::tuple<bool, bool, std::optional<std::string>>;

  EXPECT_EQ(run(), "error: database is not open");
  write_key_file(key_);
  open_with(nullptr);  // a plain database
  EXPECT_EQ(run(), "false");
  platform::SecretKey other = test::test_key(22);
  // Key 22 is open while the file holds 21: the command changes no flag, keeps the marker and
  // writes no request file.
  open_with(&other);  // the key file holds another key
  EXPECT_EQ(run(), "false");
  EXPECT_EQ(flags(), (Flags{false, false, "earlier"}));
  EXPECT_FALSE(fs::exists(request_of(key_)));

  open_with(&key_);
  EXPECT_EQ(run(), "true");  // the request file was missing
  EXPECT_EQ(flags(), (Flags{true, true, std::nullopt}));
  // The answer says whether this run made something, not whether a copy exists, so a repeat gives
  // false.
  EXPECT_EQ(run(), "false");
  EXPECT_TRUE(escrow::request_file_holds(request_of(key_), copy_of(key_)));
}

class RecoveryListing : public RecoveryCopy {
 protected:
  // Plants a request file without a refresh, so its key need not be in a key file; a given name
  // may disagree with the key id inside.
  void request_for(const platform::SecretKey& key, const std::string& name = "") {
    fs::create_directories(backups_);
    SealedCopy copy = copy_of(key);
    fs::path p = name.empty() ? request_of(key) : backups_ / name;
    write_all(p, escrow::recovery_request_text(copy));
  }
  // A key file this computer cannot unlock, with an intact escrow line.
  void foreign_key_file(const fs::path& path, const platform::SecretKey& key) {
    // Only the escrow line is built from the key, so the listing has to take the key id from that
    // line; the five-byte blob does not hold the key.
    write_all(path, "tillwright-key 1\nscheme dpapi-user\nrecovery-saved no\nblob 0011223344\nescrow " +
                        escrow::sealed_copy_compact_text(copy_of(key)) + "\n");
  }
  std::vector<escrow::RecoveryRequestEntry> list() {
    std::vector<escrow::RecoveryRequestEntry> out;
    for (const auto& f : escrow::list_recovery_requests(folder_, backups_)) out.push_back(escrow::recovery_request_entry(f));
    return out;
  }
};

// backups_ has not been created here, so a missing folder has to count as an empty one.
TEST_F(RecoveryListing, EmptyFoldersGiveAnEmptyList) { EXPECT_TRUE(list().empty()); }

TEST_F(RecoveryListing, CopiesOfHeldKeysAreLeftOutAndOthersListed) {
  use_desk_key();
  write_key_file(key_);
  platform::SecretKey other = test::test_key(60);
  platform::SecretKey aside = test::test_key(61);
  auto aside_text = vault::key_file_text(aside, false);
  ASSERT_TRUE(aside_text);
  write_all(folder_ / "quenby.key.replaced-1-0", *aside_text);
  // Six files, one listed: key_ and aside are held by readable key files, the two planted after
  // other have names that do not fit the pattern, and the last has text that cannot be parsed.
  request_for(key_);
  request_for(aside);
  request_for(other);
  request_for(test::test_key(62), "Quenby-recovery-ABCDEFGH.txt");  // other letter case
  request_for(test::test_key(63), "quenby-recovery-ABCDEFGH.txt.tmp");
  write_all(backups_ / "quenby-recovery-DAMAGED0.txt", "QNB2 ZZZZ\r\n");

  auto entries = list();
  ASSERT_EQ(entries.size(), 1u);
  const auto& e = entries[0];
  SealedCopy copy = copy_of(other);
  EXPECT_EQ(e.key_id, escrow::key_id_text(escrow::key_id(other)));
  EXPECT_EQ(e.support_key, escrow::support_key_id_text(escrow::support_key_id(desk_)));
  EXPECT_EQ(e.text, escrow::sealed_copy_text(copy));
  EXPECT_FALSE(e.current);
  auto back = escrow::parse_sealed_copy_text(e.text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, copy);
}

TEST_F(RecoveryListing, AnUnreadableKeyFileListsItsOwnCopyFirstAndOnce) {
  use_desk_key();
  platform::SecretKey lost = test::test_key(70);
  platform::SecretKey older = test::test_key(71);
  // In the end lost is in quenby.key and in a request file, and older is in two request files. One
  // entry per key id leaves two, the key file's own first and marked current.
  request_for(older);
  request_for(lost);                                    // same key id as the key file's line
  request_for(older, "quenby-recovery-SECOND00.txt");   // same key id, another name
  foreign_key_file(folder_ / "quenby.key", lost);
  foreign_key_file(folder_ / "quenby.key.tmp", test::test_key(72));  // never read

  auto entries = list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key_id, escrow::key_id_text(escrow::key_id(lost)));
  EXPECT_TRUE(entries[0].current);
  EXPECT_EQ(entries[1].key_id, escrow::key_id_text(escrow::key_id(older)));
  EXPECT_FALSE(entries[1].current);
}

TEST_F(RecoveryListing, CommandsThroughTheHost) {
  use_desk_key();
  request_for(test::test_key(80));
  auto answers = test::run_host(home_.base(), {
                                                  R"({"window":"main","cmd":"db_recovery_requests"})",
                                                  R"({"window":"other","cmd":"db_recovery_requests"})",
                                                  R"({"window":"main","cmd":"recovery_copy_refresh"})",
                                                  R"({"window":"other","cmd":"recovery_copy_refresh"})",
                                              });
  ASSERT_EQ(answers.size(), 4u);
  // ordered_json keeps the keys as they were sent; the default json type sorts them and would put
  // current first, hiding the real order.
  auto first = nlohmann::ordered_json::parse(answers[0]);
  ASSERT_TRUE(first.contains("ok")) << answers[0];
  ASSERT_EQ(first["ok"].size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : first["ok"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"keyId", "supportKey", "text", "current"}));
  EXPECT_EQ(first["ok"][0]["keyId"], escrow::key_id_text(escrow::key_id(test::test_key(80))));
  EXPECT_EQ(answers[1], R"({"err":"not allowed from this window"})");
  EXPECT_EQ(answers[2], R"({"err":"database is not open"})");
  // The window is checked before the database: the same command from main hears that no database
  // is open.
  EXPECT_EQ(answers[3], R"({"err":"not allowed from this window"})");
}

}  // namespace
}  // namespace quenby
