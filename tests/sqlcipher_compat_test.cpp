// The carried SQLCipher patch changes how pages are encrypted and checked,
// never the file: the patched and the package's pristine build must read and
// write each other's files. Pages carry random IVs, so contents are compared,
// never bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers/hex.h"
#include "support/test_support.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;
const char* const kKeyA = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
const char* const kKeyB = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0";

struct Ran {
  int status = -1;
  std::string out;
};

Ran run(const std::string& tool, const std::vector<std::string>& args) {
  std::string line = "'" + tool + "'";
  for (const auto& a : args) line += " '" + a + "'";
  Ran r;
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string kPatched = QUENBY_SQLCIPHER_PATCHED;
const std::string kPristine = QUENBY_SQLCIPHER_PRISTINE;

std::vector<unsigned char> bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::array<unsigned char, 32> key_bytes(const char* hex) {
  std::array<unsigned char, 32> k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  return k;
}

// Each build writes a file, rekeys it and adds rows; the other build then
// reads it whole, adds rows of its own, and both read the result alike.
TEST(SqlcipherCompat, PatchedAndPristineBuildsReadAndWriteEachOthersFiles) {
  test::TempDataHome home;
  const std::vector<std::pair<std::string, std::string>> pairs = {{kPatched, kPristine}, {kPristine, kPatched}};
  for (const auto& [writer, reader] : pairs) {
    SCOPED_TRACE(writer + " writes, " + reader + " reads");
    const fs::path db = home.base() / "compat.db";
    fs::remove(db);
    ASSERT_EQ(run(writer, {"write", db, kKeyA, "1", "600"}).status, 0);
    Ran rekeyed = run(writer, {"rekey", db, kKeyA, kKeyB});
    ASSERT_EQ(rekeyed.status, 0) << rekeyed.out;
    ASSERT_EQ(run(writer, {"write", db, kKeyB, "601", "200"}).status, 0);

    Ran by_writer = run(writer, {"read", db, kKeyB});
    Ran by_reader = run(reader, {"read", db, kKeyB});
    ASSERT_EQ(by_writer.status, 0) << by_writer.out;
    ASSERT_EQ(by_reader.status, 0) << by_reader.out;
    EXPECT_EQ(by_reader.out, by_writer.out);
    // No cipher_integrity_check row means every page passed.
    EXPECT_EQ(by_reader.out.find("cipher_integrity_check"), std::string::npos) << by_reader.out.substr(0, 300);
    EXPECT_EQ(by_reader.out.rfind("integrity_check ok\nrow 1|item 1|", 0), 0u) << by_reader.out.substr(0, 300);
    EXPECT_NE(by_reader.out.find("\nrow 800|item 800|"), std::string::npos);

    // The reader writes and rekeys the other's file; the writer reads it back.
    ASSERT_EQ(run(reader, {"write", db, kKeyB, "801", "100"}).status, 0);
    ASSERT_EQ(run(reader, {"rekey", db, kKeyB, kKeyA}).status, 0);
    Ran back = run(writer, {"read", db, kKeyA});
    ASSERT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(back.out, run(reader, {"read", db, kKeyA}).out);
    EXPECT_NE(back.out.find("\nrow 900|item 900|"), std::string::npos);
    EXPECT_EQ(back.out.find("cipher_integrity_check"), std::string::npos);
    EXPECT_EQ(run(writer, {"read", db, kKeyB}).status, 1) << "the old key still opens the file";
  }
}

// The MAC the patched build stores on each page is HMAC-SHA512, under the key
// derived from the database key and the file's salt, of the page's
// ciphertext and IV and its number (little-endian), computed here with
// OpenSSL alone.
TEST(SqlcipherCompat, StoredPageMacsMatchOpenSslsOwn) {
  test::TempDataHome home;
  const fs::path db = home.base() / "macs.db";
  ASSERT_EQ(run(kPatched, {"write", db, kKeyA, "1", "300"}).status, 0);
  const auto file = bytes_of(db);
  ASSERT_EQ(file.size() % kPage, 0u);
  ASSERT_GT(file.size() / kPage, 20u);

  std::array<unsigned char, 16> salt{};
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = file[i] ^ 0x3a;
  const auto key = key_bytes(kKeyA);
  std::array<unsigned char, 32> mac_key{};
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), key.size(), salt.data(), salt.size(), 2,
                              EVP_sha512(), mac_key.size(), mac_key.data()),
            1);
  for (std::uint32_t page = 1; page <= file.size() / kPage; ++page) {
    const unsigned char* p = file.data() + (page - 1) * kPage;
    const size_t start = page == 1 ? 16 : 0;
    std::vector<unsigned char> in(p + start, p + kPage - 64);
    for (int b = 0; b < 4; ++b) in.push_back(static_cast<unsigned char>(page >> (8 * b)));
    std::array<unsigned char, 64> mac{};
    unsigned len = 0;
    ASSERT_TRUE(HMAC(EVP_sha512(), mac_key.data(), mac_key.size(), in.data(), in.size(), mac.data(), &len));
    ASSERT_EQ(std::vector<unsigned char>(mac.begin(), mac.end()), std::vector<unsigned char>(p + kPage - 64, p + kPage))
        << "page " << page;
  }
}

// A flipped byte anywhere in a page's ciphertext, IV or MAC is refused by
// both builds, which name the same page.
TEST(SqlcipherCompat, AFlippedByteIsRefusedByBothBuilds) {
  test::TempDataHome home;
  const fs::path db = home.base() / "flip.db";
  ASSERT_EQ(run(kPatched, {"write", db, kKeyA, "1", "300"}).status, 0);
  const auto pristine_file = bytes_of(db);
  for (size_t at : {7 * kPage + 100, 7 * kPage + kPage - 70, 7 * kPage + kPage - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    auto file = pristine_file;
    file[at] ^= 0x01;
    std::ofstream(db, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file.data()), file.size());
    for (const auto& tool : {kPatched, kPristine}) {
      Ran r = run(tool, {"read", db, kKeyA});
      EXPECT_NE(r.out.find("cipher_integrity_check HMAC verification failed for page 8"), std::string::npos)
          << tool << ": " << r.out.substr(0, 300);
    }
  }
}

// The backup's count reads its copy without checking HMACs and then sets the
// copy's journal mode, which rewrites page 1 on that same connection: the
// package's own build still finds every page of the backup authentic.
TEST(SqlcipherCompat, ABackupReadsWholeInThePristineBuild) {
  test::TempDataHome home;
  auto line = [](const char* cmd, nlohmann::json args) {
    return nlohmann::json{{"window", "main"}, {"cmd", cmd}, {"args", args}}.dump();
  };
  auto sql = [&](const std::string& s) { return line("db_execute", {{"sql", s}, {"params", nlohmann::json::array()}}); };
  auto a = test::run_host_in_turn(
      home.base(), {line("db_open", nlohmann::json::object()), sql("CREATE TABLE t(x, y)"), sql("CREATE INDEX t_y ON t(y)"),
                    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                        " INSERT INTO t SELECT randomblob(200), i FROM n"),
                    line("db_backup", {{"name", "quenby-backup-1.db"}})});
  ASSERT_EQ(a.size(), 5u);
  ASSERT_EQ(a[4], R"({"ok":null})");
  vault::KeyFile kf = vault::read_key_file(home.data_folder());
  ASSERT_TRUE(kf.is_ok());
  std::string hex = vault::hex_lower(std::span<const std::uint8_t>(kf.key.data(), kf.key.size()));
  Ran r = run(kPristine, {"check", home.data_folder() / "backups" / "quenby-backup-1.db", hex});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "integrity_check ok\njournal_mode delete\n");
}

}  // namespace
}  // namespace quenby
