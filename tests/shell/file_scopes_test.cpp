// The file scopes and the file operations behind them, through the shell's
// operation entry as the main window.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "operations_fixture.h"
#include "shell/file_ops.h"
#include "shell/file_scopes.h"
#include "platform/files.h"

#include <set>

namespace quenby::shell {
namespace {

namespace fs = std::filesystem;
using namespace quenby::shell::testing;
using Json = nlohmann::json;

// Follows links, and returns an empty string for a file that cannot be opened. Comparing with
// non-empty text therefore also proves that the file is there.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a small data folder with key, database, backups and exports, plus links that lead out of
// the permitted folders, and sends requests to the operations as the main window would.
class FileScopes : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = built_context();
    root = fresh_folder("fs");
    data = root / "com.brackmoor.quenby";
    fs::create_directories(data / "backups" / "old");
    fs::create_directories(data / "exports");
    fs::create_directories(root / "outside");
    // Each unnamed stream closes at the end of its statement, so the contents are written before a
    // test looks at them. The short texts serve as marks that show whether a refused operation
    // touched a file.
    std::ofstream(data / "quenby.key") << "KEY";
    std::ofstream(data / "quenby.db") << "DB";
    std::ofstream(data / "backups" / "quenby-backup-2025-01-01-0900.db") << "B";
    std::ofstream(data / "backups" / "old" / "deep.db") << "D";
    // Links inside "exports" that lead out of it.
    fs::create_symlink(data / "quenby.key", data / "exports" / "key.csv");
    // "outside" starts empty, so anything found there after a test must have gone through this
    // link.
    fs::create_symlink(root / "outside", data / "exports" / "out");
    // Leads from backups back to the data folder, which makes backups/up/quenby.key a second path
    // to the key file.
    fs::create_symlink(data, data / "backups" / "up");
    ops = std::make_unique<Operations>(
        *ctx, [this]() -> Result<fs::path> { return data; }, host, UpdaterSettings{});
  }
  void TearDown() override {
    // The operations go while the tree and the context still exist. remove_all then deletes the
    // links themselves and does not follow them.
    ops.reset();
    fs::remove_all(root);
  }
  // Adds the plugin prefix, so op("remove", ...) asks for "plugin:fs|remove". Requests from
  // another window or to another plugin use call directly.
  Result<Json> op(const std::string& name, Json args) { return call(*ops, from("main"), "plugin:fs|" + name, args); }
  std::string at(const std::string& rel) const { return (data / rel).string(); }

  // Members are destroyed in reverse order, so ops, declared last, goes before the host and the
  // context it was built with.
  std::unique_ptr<ShellContext> ctx;
  fs::path root, data;
  RecordingHost host;
  std::unique_ptr<Operations> ops;
};

TEST_F(FileScopes, EachScopeAdmitsOnlyItsPaths) {
  // The scopes are set per operation, not per folder: exports may be made and asked about but not
  // listed, and backups may be listed while its subfolder may not. A trailing slash does not
  // change the answer.
  struct Case {
    const char* op;
    std::string path;
    bool admitted;
  } cases[] = {
      {"mkdir", at("exports"), true},
      {"mkdir", at("backups"), true},
      {"mkdir", at("exports/sub"), false},
      {"mkdir", at("keys"), false},
      {"read_dir", at("backups"), true},
      {"read_dir", at("backups/"), true},
      {"read_dir", at("exports"), false},
      {"read_dir", data.string(), false},
      {"read_dir", at("backups/old"), false},
      {"read_dir", at("backups/up"), false},
      {"remove", at("backups"), false},
      {"remove", at("quenby.db"), false},
      {"remove", at("backups/up/quenby.key"), false},
      {"remove", at("exports/sales.csv"), false},  // a finished export stays
      {"remove", at("exports/out/x.part"), false},
      {"exists", at("exports"), true},
      {"exists", at("backups"), true},
      {"exists", at("backups/quenby-backup-2025-01-01-0900.db"), false},
      {"exists", "/etc/passwd", false},
      {"write_file", at("backups/x.csv"), false},
      {"write_file", at("x.csv"), false},
      {"write_file", at("exports/out/x.csv"), false},  // a link out of "exports"
      {"write_file", at("exports/key.csv"), false},    // a link onto the key file
      {"write_file", "/tmp/x.csv", false},
      {"open", at("quenby.key"), false},
  };
  for (const auto& c : cases) {
    // One set of arguments serves all the operations. "recursive" matters for mkdir: both folders
    // exist already, and without it an admitted mkdir would fail for that reason.
    Json args{{"path", c.path}, {"data", "a,b\n"}, {"options", {{"write", true}, {"recursive", true}}}};
    auto r = op(c.op, args);
    if (c.admitted) {
      EXPECT_TRUE(r) << c.op << " " << c.path << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.op << " " << c.path;
      // The message repeats the path as it was asked for. For a link such as exports/key.csv it
      // does not name the place the link leads to.
      EXPECT_EQ(r.error(), "forbidden path: " + c.path) << c.op;
    }
  }
  // An error reply alone does not prove that nothing happened, so the files that the refused paths
  // aimed at are checked as well.
  EXPECT_EQ(read(data / "quenby.key"), "KEY");
  EXPECT_TRUE(fs::exists(data / "quenby.db"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(FileScopes, ParentStepsAreRefusedFirst) {
  for (const char* op : {"write_file", "remove", "exists", "mkdir"}) {
    // Joining paths does not resolve "..", so the steps reach the operation as written. The last
    // path is relative and must be refused in the same way.
    for (const std::string& path : {at("exports/../quenby.key"), at("backups/../../x"), std::string("../quenby.db")}) {
      // The loop variable hides the fixture's method of the same name, hence this->op. Just
      // write_file is given data to write.
      auto r = op == std::string("write_file") ? this->op(op, {{"path", path}, {"data", "x"}})
                                               : this->op(op, {{"path", path}});
      ASSERT_FALSE(r) << op << " " << path;
      EXPECT_NE(r.error().find("cannot traverse directory, rewrite the path without the use of `../`"),
                std::string::npos)
          << r.error();
    }
  }
  EXPECT_EQ(read(data / "quenby.key"), "KEY");
}

TEST_F(FileScopes, TheOperationsDoTheirWork) {
  // exports: written whole, and in pieces through an open handle.
  ASSERT_TRUE(op("write_file", {{"path", at("exports/sales.csv")}, {"data", "a,b\n"}}));
  EXPECT_EQ(read(data / "exports" / "sales.csv"), "a,b\n");
  // A relative path is taken from the data folder, and the data may come as a list of byte values:
  // 104 and 105 are "hi".
  auto rel = op("write_file", {{"path", "exports/rel.csv"}, {"data", Json::array({104, 105})}});
  ASSERT_TRUE(rel) << rel.error();
  EXPECT_EQ(read(data / "exports" / "rel.csv"), "hi");
  // Made directly, because the mkdir scope refuses folders below exports. Opening a file inside
  // such a folder is permitted all the same.
  fs::create_directories(data / "exports" / "2025");
  auto rid = op("open", {{"path", at("exports/2025/stock.csv")}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(rid) << rid.error();
  // Both writes use the same handle, so the second continues where the first ended and the file
  // reads "x;y".
  ASSERT_TRUE(op("write", {{"rid", rid.value()}, {"data", "x;"}}));
  ASSERT_TRUE(op("write", {{"rid", rid.value()}, {"data", "y"}}));
  ASSERT_TRUE(call(*ops, from("main"), "plugin:resources|close", {{"rid", rid.value()}}));
  EXPECT_EQ(read(data / "exports" / "2025" / "stock.csv"), "x;y");
  // Closing ends the handle, so its old number must not reach the file any more.
  EXPECT_FALSE(op("write", {{"rid", rid.value()}, {"data", "z"}}));

  // backups: listed, and cleaned at any depth, but never removed itself.
  auto list = op("read_dir", {{"path", at("backups")}});
  ASSERT_TRUE(list) << list.error();
  // A folder is listed in no fixed order, so the names are compared as a set. The link "up"
  // appears as one entry, without what lies behind it.
  std::set<std::string> names;
  for (const auto& e : list.value()) names.insert(e.at("name").get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"quenby-backup-2025-01-01-0900.db", "old", "up"}));
  EXPECT_TRUE(op("remove", {{"path", at("backups/quenby-backup-2025-01-01-0900.db")}}));
  // The file goes before the folder that holds it, since neither request asks for a recursive
  // removal.
  EXPECT_TRUE(op("remove", {{"path", at("backups/old/deep.db")}}));
  EXPECT_TRUE(op("remove", {{"path", at("backups/old")}}));
  EXPECT_FALSE(fs::exists(data / "backups" / "old"));
  EXPECT_TRUE(fs::is_directory(data / "backups"));

  // exports made afresh, with or without its parents.
  fs::remove_all(data / "exports");
  // A missing folder within the scope is answered with false. It is not an error, so value() may
  // be read.
  EXPECT_EQ(op("exists", {{"path", at("exports")}}).value(), false);
  ASSERT_TRUE(op("mkdir", {{"path", at("exports")}}));
  EXPECT_EQ(op("exists", {{"path", at("exports")}}).value(), true);
  EXPECT_TRUE(op("mkdir", {{"path", at("exports")}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(op("mkdir", {{"path", at("exports")}}));  // already there
}

TEST_F(FileScopes, ASelectsTextGoesToTheEndOfAnOpenFileAndTheRestOfItsRowToThePage) {
  struct Case {
    Answer answer;
    std::string written;
    Result<Json> reply;
  } cases[] = {
      {{true, R"([{"csv":"1,\"a, b\"\r\n2,ឱសថ\r\n","k0":"2025-03-01","n":2}])"}, "1,\"a, b\"\r\n2,ឱសថ\r\n",
       Json{{"k0", "2025-03-01"}, {"n", 2}}},
      {{true, R"([{"csv":"\\ \/ \b\f\t \u0001\u001f","n":1}])"}, "\\ / \b\f\t \x01\x1f", Json{{"n", 1}}},
      {{true, R"([{"csv":"x"}])"}, "x", Json::object()},
      // Not as the bridge writes it: read whole all the same.
      {{true, R"([{"a":1,"csv":"y"}])"}, "y", Json{{"a", 1}}},
      {{true, R"([{"csv":"\u00e9\ud83d\udc8a","n":1}])"}, "é💊", Json{{"n", 1}}},
      {{true, R"([{"csv":null,"k0":null,"n":0}])"}, "", Json{{"k0", nullptr}, {"n", 0}}},
      {{true, "[]"}, "", Json(nullptr)},
      {{false, "no such table: sales"}, "", fail("no such table: sales")},
  };
  for (const auto& c : cases) {
    host.answer = [&](const Call&) { return c.answer; };
    // Each round opens the same file again. The comparison with the whole contents below therefore
    // also shows that opening emptied it.
    auto rid = op("open", {{"path", at("exports/sales.csv.part")}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_TRUE(rid) << rid.error();
    // The head goes in first, so a select that wrote from the start of the file instead of its end
    // would be noticed.
    ASSERT_TRUE(op("write", {{"rid", rid.value()}, {"data", "head\r\n"}}));
    auto got = op("write_select", {{"rid", rid.value()}, {"sql", "SELECT ?"}, {"params", {7}}, {"column", "csv"}});
    // Both results are turned into plain bools: first they must agree on success or failure, and
    // only then is the value or the error read.
    ASSERT_EQ(bool(got), bool(c.reply)) << c.answer.text;
    if (got) EXPECT_EQ(got.value(), c.reply.value()) << c.answer.text;
    else EXPECT_EQ(got.error(), c.reply.error());
    ASSERT_TRUE(call(*ops, from("main"), "plugin:resources|close", {{"rid", rid.value()}}));
    EXPECT_EQ(read(data / "exports" / "sales.csv.part"), "head\r\n" + c.written) << c.answer.text;
    // The handle is closed by now. The count of host calls after the loop shows that this request
    // was refused before any select was run.
    EXPECT_FALSE(op("write_select", {{"rid", rid.value()}, {"sql", "SELECT 1"}, {"params", Json::array()}, {"column", "csv"}}));
  }
  // The page's own select, from the window that asked; never without the column, from another window or on a closed file.
  EXPECT_EQ(host.calls.at(0), R"(db_select from main {"params":[7],"sql":"SELECT ?"})");
  // One call for each of the eight cases, although each round sent two requests.
  EXPECT_EQ(host.calls.size(), std::size(cases));
  auto rid = op("open", {{"path", at("exports/sales.csv.part")}, {"options", {{"write", true}, {"create", true}}}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(op("write_select", {{"rid", rid.value()}, {"sql", "SELECT 1"}, {"params", Json::array()}}).error(),
            "invalid args `column`: expected a text");
  // The handle is open and valid, but the window's permission is looked at first. The request
  // carries no sql, and the reply still names the ACL and not the argument.
  EXPECT_EQ(call(*ops, from("customer"), "plugin:fs|write_select", {{"rid", rid.value()}, {"column", "csv"}}).error(),
            "Command plugin:fs|write_select not allowed by ACL");
  // The count has not moved, so neither the missing column nor the other window led to a select.
  EXPECT_EQ(host.calls.size(), std::size(cases));
}

TEST_F(FileScopes, ARenameStaysInsideExportsAndReplacesTheTargetWhole) {
  auto rename = [this](const std::string& from, const std::string& to) {
    return op("rename", {{"oldPath", from}, {"newPath", to}});
  };
  // Writes to the disk directly, without the scopes, to set up the state a test starts from. An
  // existing file is replaced.
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  const fs::path done = data / "exports" / "quenby-sales-2025-03-02.csv";
  write(done, "old");
  write(data / "exports" / "quenby-sales.csv.part", "new,whole");
  // A reader of the old file keeps what it opened: the name moved, nothing was rewritten in place.
  std::ifstream old_reader(done, std::ios::binary);
  // The target exists already, so this also shows that a rename may replace a finished export.
  auto moved = rename(at("exports/quenby-sales.csv.part"), at("exports/quenby-sales-2025-03-02.csv"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(read(done), "new,whole");
  EXPECT_FALSE(fs::exists(data / "exports" / "quenby-sales.csv.part"));
  std::stringstream before;
  // The reading happens after the rename. The open stream still refers to the old file, which
  // lives on without a name, so it yields "old"; an overwrite in place would have shown the new
  // text here.
  before << old_reader.rdbuf();
  EXPECT_EQ(before.str(), "old");

  write(data / "exports" / "c.part", "c");
  // The name ends in .part and lies in exports, so just the link behind it can be the reason for
  // the refusal.
  fs::create_symlink(data / "quenby.db", data / "exports" / "db.part");
  // Either end of a rename can be refused, and the message names the end at fault: exports/db.part
  // is a link, so the source is reported though the target is fine. An empty refusal means that
  // any error will do.
  struct Case {
    std::string from, to, refusal;
  } refused[] = {
      {at("quenby.key"), at("exports/k.csv"), "forbidden path: " + at("quenby.key")},
      {at("exports/c.part"), at("backups/c.db"), "forbidden path: " + at("backups/c.db")},
      {at("exports/c.part"), at("quenby.db"), "forbidden path: " + at("quenby.db")},
      {at("exports/c.part"), at("exports/out/c.csv"), "forbidden path: " + at("exports/out/c.csv")},
      {at("exports/c.part"), at("exports/key.csv"), "forbidden path: " + at("exports/key.csv")},
      {at("exports/c.part"), (root / "outside" / "c.csv").string(), "forbidden path: " + (root / "outside" / "c.csv").string()},
      {at("exports/db.part"), at("exports/db.csv"), "forbidden path: " + at("exports/db.part")},
      {at("exports/c.part"), at("exports/../c.csv"), "cannot traverse directory, rewrite the path without the use of `../`"},
      {at("exports/none.part"), at("exports/none.csv"), ""},
  };
  for (const auto& c : refused) {
    auto r = rename(c.from, c.to);
    ASSERT_FALSE(r) << c.from << " -> " << c.to;
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.error(), c.refusal);
    }
  }
  // One source served several refused renames, so it must still be in place with its contents. The
  // files named as targets must be as they were.
  EXPECT_EQ(read(data / "exports" / "c.part"), "c");
  EXPECT_EQ(read(data / "quenby.key"), "KEY");
  EXPECT_EQ(read(data / "quenby.db"), "DB");
  EXPECT_TRUE(fs::is_empty(root / "outside"));
  EXPECT_FALSE(fs::exists(data / "backups" / "c.db"));

  // A full disk that shows only when the bytes are flushed leaves the finished file as it was.
  {
    // Replaces fsync until the end of this block, so the steps after it flush normally again.
    platform::FsyncStandIn full([](int) {
      errno = ENOSPC;
      return -1;
    });
    // The flush has to come before the name moves. In the other order the finished export would
    // already be replaced when the error appears, and the check after this block would fail.
    auto r = rename(at("exports/c.part"), at("exports/quenby-sales-2025-03-02.csv"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No space left on device"), std::string::npos) << r.error();
  }
  EXPECT_EQ(read(done), "new,whole");

  // Temporaries in exports may be removed; finished files may not.
  EXPECT_TRUE(op("remove", {{"path", at("exports/c.part")}}));
  EXPECT_FALSE(fs::exists(data / "exports" / "c.part"));
}

TEST_F(FileScopes, ALinkSwappedInAfterTheCheckStillCannotRenameThroughIt) {
  // The scope check passes for plain paths; the rename then walks the
  // folders without following links, and a source that became a link is
  // not moved.
  fs::create_directories(data / "exports" / "sub");
  // The file is made inside "sub", and the whole folder then moves to "real". That frees the name
  // "sub" for a link to the outside, as if it had been swapped after the check.
  std::ofstream(data / "exports" / "sub" / "a.part") << "a";
  fs::rename(data / "exports" / "sub", data / "exports" / "real");
  fs::create_symlink(root / "outside", data / "exports" / "sub");
  // Calls rename_file directly, since the scope check would already refuse these links. What is
  // tested is that the rename holds by itself when a folder on the target's path is a link.
  EXPECT_FALSE(rename_file(data, data / "exports" / "real" / "a.part", data / "exports" / "sub" / "a.csv"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
  fs::create_symlink(data / "quenby.key", data / "exports" / "late.part");
  EXPECT_FALSE(rename_file(data, data / "exports" / "late.part", data / "exports" / "late.csv"));
  // The refused rename must leave the link where it was. Moving it would put a name for the key
  // file among the finished exports.
  EXPECT_TRUE(fs::is_symlink(data / "exports" / "late.part"));
  // A link that became the target is replaced itself, never what it points at.
  std::ofstream(data / "exports" / "b.part") << "b";
  fs::create_symlink(data / "quenby.key", data / "exports" / "b.csv");
  // A target that is a link does not stop the rename: the name b.csv now belongs to the moved
  // file, and the key file it used to lead to keeps its contents.
  ASSERT_TRUE(rename_file(data, data / "exports" / "b.part", data / "exports" / "b.csv"));
  EXPECT_FALSE(fs::is_symlink(data / "exports" / "b.csv"));
  EXPECT_EQ(read(data / "exports" / "b.csv"), "b");
  EXPECT_EQ(read(data / "quenby.key"), "KEY");
}

TEST_F(FileScopes, ALinkSwappedInAfterTheCheckStillCannotRedirectAWrite) {
  // The scope check passes for a plain path; the write itself opens without
  // following links, so a link placed where the file goes is not followed.
  const fs::path full = data / "exports" / "late.csv";
  // Holds pointers into the access lists of ctx and no copies, which is why the loop below takes
  // each grant by reference. The lists must stay unchanged while the grants are in use.
  Grants grants;
  for (const auto& g : ctx->access_lists.allowed.at("plugin:fs|write_file")) grants.push_back(&g);
  // Checked while no file of this name exists yet. With the link already in place the scope would
  // refuse the path, as it does for exports/key.csv, and the write would not be tested.
  auto checked = scoped_path(ctx->access_lists, grants, "fs", data, full.string());
  ASSERT_TRUE(checked) << checked.error();
  fs::create_symlink(data / "quenby.key", full);
  OpenOptions o;
  // Uses the path the check handed back, just as an admitted request would. Following the link
  // here would open the key file for writing and could empty it, so its contents are compared
  // afterwards.
  EXPECT_FALSE(open_for_write(data, checked.value(), o));
  EXPECT_EQ(read(data / "quenby.key"), "KEY");
}

}  // namespace
}  // namespace quenby::shell
