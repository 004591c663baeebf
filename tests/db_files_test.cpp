/*
 * Checks the helpers that handle database files as files, on real ones in a temporary folder:
 * telling what lies at a path, removing a database with its side files, flushing and listing. A
 * path where nothing exists is an ordinary case for file_kind and for the removals, but an error
 * for flushing and listing. Asking about or flushing a missing file must not create it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "helpers/db_files.h"
#include "support/test_support.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// The seed is fixed, so each run writes the same bytes and a failure can be repeated. n must be at
// least 1, because the first byte is overwritten.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  // Never the plain header by chance.
  s[0] = 'x';
  return s;
}

TEST(FileKind, ClassifiesBySizeAndHeader) {
  test::TempDataHome home;
  // The length is passed because the header's 16th byte is a zero, at which the literal would
  // otherwise end.
  const std::string header("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::string content;
    FileKind kind;
  };
  // Differs from the header only in its 16th byte, so it shows that all 16 are compared. Its 8192
  // bytes are two whole pages of 4096, which makes it Encrypted.
  std::string not_header = "SQLite format 3X" + random_bytes(8192 - 16);
  // The header outweighs the size: 100 bytes that begin with it are Plain, though no whole page.
  // Without it the size decides, 4096 being Encrypted and 4097 not. Fifteen bytes are one too few
  // to hold the header.
  std::vector<Case> cases = {
      {"empty", "", FileKind::Empty},
      {"ten", "0123456789", FileKind::NotADatabase},
      {"random4096", random_bytes(4096), FileKind::Encrypted},
      {"random4097", random_bytes(4097), FileKind::NotADatabase},
      {"plain100", header + std::string(84, 'a'), FileKind::Plain},
      {"nearly-plain8192", not_header, FileKind::Encrypted},
      {"fifteen", header.substr(0, 15), FileKind::NotADatabase},
  };
  for (const auto& c : cases) {
    fs::path p = home.base() / c.name;
    write_file(p, c.content);
    auto k = file_kind(p);
    ASSERT_TRUE(k) << c.name << ": " << k.error();
    EXPECT_EQ(*k, c.kind) << c.name;
  }
  EXPECT_EQ(*file_kind(home.base() / "none"), FileKind::Missing);
  EXPECT_EQ(*file_kind(home.base() / "no-folder" / "none"), FileKind::Missing);
  EXPECT_FALSE(fs::exists(home.base() / "none"));
}

// A folder exists but cannot be read as a file, and that must not pass for Missing or Empty.
TEST(FileKind, UnreadablePathIsAnErrorNamingIt) {
  test::TempDataHome home;
  fs::path dir = home.base() / "a-folder";
  fs::create_directory(dir);
  auto k = file_kind(dir);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().rfind("reading " + dir.string() + ": ", 0), 0u) << k.error();
  EXPECT_NE(k.error().find("(os error "), std::string::npos);
}

TEST(DbFiles, RemovesTheFileAndEverySideFileThatExists) {
  test::TempDataHome home;
  fs::path db = home.base() / "quenby.db";
  write_file(path_with_suffix(db, "-shm"), "x");
  remove_database_file(db);  // only -shm exists: no complaint
  EXPECT_FALSE(fs::exists(path_with_suffix(db, "-shm")));

  for (const char* s : {"", "-wal", "-shm", "-journal"}) write_file(path_with_suffix(db, s), "x");
  // Begins with the database's name but is no side file; it must survive, so removal has to go by
  // exact names and not by a prefix.
  write_file(home.base() / "quenby.db-other", "x");
  remove_side_files(db);
  EXPECT_TRUE(fs::exists(db));
  for (const char* s : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path_with_suffix(db, s))) << s;
  remove_database_file(db);
  EXPECT_FALSE(fs::exists(db));
  EXPECT_TRUE(fs::exists(home.base() / "quenby.db-other"));
  EXPECT_EQ(path_with_suffix(db, "-wal").filename(), "quenby.db-wal");
}

TEST(DbFiles, FlushNeedsAnExistingFileAndCreatesNothing) {
  test::TempDataHome home;
  fs::path p = home.base() / "f";
  auto missing = flush_file(p);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("flushing " + p.string() + " to disk: ", 0), 0u) << missing.error();
  EXPECT_FALSE(fs::exists(p));
  write_file(p, "content");
  EXPECT_TRUE(flush_file(p));
  // Still the 7 bytes of "content": flushing opened the file without cutting it short.
  EXPECT_EQ(fs::file_size(p), 7u);
}

TEST(DbFiles, ListsEveryEntryOnceAndReportsAMissingFolder) {
  test::TempDataHome home;
  for (const char* n : {"a", "b", "c"}) write_file(home.base() / n, n);
  fs::create_directory(home.base() / "d");
  // A plain set would hide an entry that was reported twice.
  std::multiset<std::string> seen;
  ASSERT_TRUE(read_dir_entries(home.base(), [&](const fs::directory_entry& e) { seen.insert(e.path().filename()); }));
  EXPECT_EQ(seen, (std::multiset<std::string>{"a", "b", "c", "d"}));
  auto r = read_dir_entries(home.base() / "gone", [](const fs::directory_entry&) {});
  ASSERT_FALSE(r);
  // Error 2 is ENOENT, no such file or directory.
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos);
}

}  // namespace
}  // namespace quenby
