// The permission lists, checked through the shell's operation entry with
// the caller's window label and page origin.
#include <gtest/gtest.h>

#include <unistd.h>

#include "operations_fixture.h"
#include "shell/permissions.h"

namespace quenby::shell {
namespace {

using namespace quenby::shell::testing;

// Gives each test its own context, data folder and recording host, with the operations built over
// them. No window or display is involved: what the operations pass on ends up as text in
// host.calls.
class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = built_context();
    root = fresh_folder("acl");
    // Needs ctx and root to be set already. The folder is given as a function that reads root when
    // it is called, not as a fixed path.
    ops = std::make_unique<Operations>(
        *ctx, [this]() -> Result<std::filesystem::path> { return root / "com.brackmoor.quenby"; }, host,
        UpdaterSettings{});
  }
  void TearDown() override {
    // The operations go first, so nothing of theirs is left to use the folder when it is deleted.
    ops.reset();
    std::filesystem::remove_all(root);
  }
  std::unique_ptr<ShellContext> ctx;
  std::filesystem::path root;
  RecordingHost host;
  std::unique_ptr<Operations> ops;
};

TEST_F(Permissions, TheListsAsBuilt) {
  const AccessLists& lists = ctx->access_lists;
  EXPECT_EQ(lists.allowed.size(), 113u);
  EXPECT_TRUE(lists.denied.empty());
  EXPECT_TRUE(lists.global_scopes.empty());
  EXPECT_FALSE(lists.app_commands_checked);
  ASSERT_EQ(lists.command_scopes.size(), 5u);

  // The only keys here with two grants, and their order counts: customer is at index 0 and main at
  // index 1.
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    const auto& grants = lists.allowed.at(key);
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].windows.at(0).text(), "customer");
    EXPECT_EQ(grants[1].windows.at(0).text(), "main");
  }
  // The scope id expected for each file operation. Keys may share one: open, rename and the three
  // write keys all carry 5.
  const std::map<std::string, std::uint64_t> scopes{{"plugin:fs|exists", 4}, {"plugin:fs|mkdir", 1},
                                                    {"plugin:fs|open", 5},   {"plugin:fs|read_dir", 2},
                                                    {"plugin:fs|remove", 3}, {"plugin:fs|rename", 5},
                                                    {"plugin:fs|write", 5},  {"plugin:fs|write_file", 5},
                                                    {"plugin:fs|write_select", 5}};
  for (const auto& [key, grants] : lists.allowed) {
    for (const auto& g : grants) {
      EXPECT_EQ(g.page_source.kind, PageSource::Local) << key;
      EXPECT_TRUE(g.webviews.empty()) << key;
      ASSERT_EQ(g.windows.size(), 1u) << key;
    }
    // A key missing from the table must carry no scope id, so giving a further key a scope fails
    // here until the table lists it.
    auto s = scopes.find(key);
    if (s == scopes.end()) EXPECT_FALSE(grants[0].scope_id) << key;
    else EXPECT_EQ(grants[0].scope_id, s->second) << key;
  }
  EXPECT_EQ(lists.command_scopes.at(3).allow.at(0).at("path"), "$APPDATA/backups/**");
}

// Walks every allowed key twice, once for each window, with empty arguments.
TEST_F(Permissions, MainMayCallEveryKeyTheCustomerDisplayOnlyListens) {
  for (const auto& [key, grants] : ctx->access_lists.allowed) {
    auto as_main = call(*ops, from("main"), key);
    // Many operations may fail for want of arguments, and that is accepted. Only the refusal text
    // would show that the list turned main away, so the error is compared with it instead of
    // asking for success.
    if (!as_main) {
      EXPECT_NE(as_main.error(), acl_refusal(key)) << key;
    }

    auto as_customer = call(*ops, from("customer"), key);
    if (key == "plugin:event|listen" || key == "plugin:event|unlisten") {
      EXPECT_TRUE(as_customer) << key;
    } else {
      ASSERT_FALSE(as_customer) << key;
      // The wording is spelled out, so a changed text fails here even if acl_refusal changes with
      // it.
      EXPECT_EQ(as_customer.error(), "Command " + key + " not allowed by ACL");
    }
  }
  // Only main's admitted calls reached the host.
  for (const auto& c : host.calls) {
    // The host writes the caller's label after "from". A customer line must start with "event|",
    // as rfind with position 0 matches only at the start.
    if (c.find(" from customer") != std::string::npos) {
      EXPECT_TRUE(c.rfind("event|", 0) == 0) << c;
    }
  }
}

// Near misses as well as plain refusals: a trailing space, a plural plugin name and a capital in
// the label must all fail, since names are matched exactly. A false second argument to from()
// keeps the label but gives the page a remote origin.
TEST_F(Permissions, RefusedCalls) {
  struct Case {
    CallOrigin origin;
    std::string key;
  } cases[] = {
      {from("main"), "plugin:window|set_title"},
      {from("main"), "plugin:fs|read_file"},
      {from("main"), "plugin:fs|copy_file"},
      {from("main"), "plugin:windows|close"},
      {from("main"), "plugin:window|close "},
      {from("Main"), "plugin:window|close"},
      {from("Customer"), "plugin:event|listen"},
      {from("other"), "plugin:event|listen"},
      {from(""), "plugin:app|version"},
      {from("main", false), "plugin:app|version"},
      {from("main", false), "plugin:event|listen"},
      {from("customer", false), "plugin:event|listen"},
      {from("customer"), "plugin:event|emit"},
      {from("customer"), "plugin:window|close"},
  };
  for (const auto& c : cases) {
    auto r = call(*ops, c.origin, c.key);
    ASSERT_FALSE(r) << c.origin.window << " " << c.key;
    EXPECT_EQ(r.error(), "Command " + c.key + " not allowed by ACL");
  }
  // A refusal must come before the host is reached, not after the work is done.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Permissions, TheProgramsOwnCommandsOnlyFromOurPages) {
  EXPECT_TRUE(ops->admit_app_command(from("main"), "db_open"));
  // Each command checks the window itself; the lists do not.
  EXPECT_TRUE(ops->admit_app_command(from("customer"), "db_open"));
  // Same label and command as the first check; only the page's origin differs, and that alone
  // turns the answer.
  auto remote = ops->admit_app_command(from("main", false), "db_open");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error(), "Command db_open not allowed by ACL");
}

TEST_F(Permissions, WhatTheOperationsAnswer) {
  EXPECT_EQ(call(*ops, from("main"), "plugin:app|version").value(), "2.1.5");
  EXPECT_EQ(call(*ops, from("main"), "plugin:app|name").value(), "Quenby");
  EXPECT_EQ(call(*ops, from("main"), "plugin:app|identifier").value(), "com.brackmoor.quenby");
  auto dir = call(*ops, from("main"), "plugin:path|resolve_directory", {{"directory", "AppData"}, {"path", "backups"}});
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(dir.value(), (root / "com.brackmoor.quenby" / "backups").string());
  EXPECT_EQ(call(*ops, from("main"), "plugin:path|join", {{"paths", {"/a", "b", "c.csv"}}}).value(), "/a/b/c.csv");
  // The extension is given without its dot, yet the dot goes too: "b.db" with "db" leaves "b".
  EXPECT_EQ(call(*ops, from("main"), "plugin:path|basename", {{"path", "/a/b.db"}, {"ext", "db"}}).value(), "b");
  for (const char* key : {"plugin:tray|new", "plugin:menu|popup", "plugin:image|new", "plugin:app|register_listener"}) {
    auto r = call(*ops, from("main"), key);
    ASSERT_FALSE(r);
    // This is not the list's refusal text, so these keys were admitted and then answered as
    // unavailable.
    EXPECT_EQ(r.error(), std::string(key) + " is not available on this platform");
  }
  EXPECT_TRUE(call(*ops, from("main"), "plugin:process|restart"));
  // The recording host only notes the request, so the test process itself is not restarted.
  EXPECT_EQ(host.calls.back(), "restart");
  // A wrongly typed argument is an error, not a crash.
  EXPECT_FALSE(call(*ops, from("main"), "plugin:process|exit", {{"code", "x"}}));
}

}  // namespace
}  // namespace quenby::shell
