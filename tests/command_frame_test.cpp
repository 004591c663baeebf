/*
 * Checks how a command call is answered, from the reading of its arguments through the window
 * guard to the database, first with a Dispatcher inside the test process and then through a host
 * that takes one JSON request per line. The fixture's tests share the database slot in the App's
 * state, which is empty until a test seats a database there. The order of refusals is part of what
 * is pinned: a bad argument is reported before a wrong window, and a wrong window before a closed
 * database. Many error texts are compared in full, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "commands/command.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

// Calls a command through the dispatcher and waits for its single answer.
class Frame : public ::testing::Test {
 protected:
  // The defaults make a plain call one from the main window with an empty argument object, so a
  // test names a window only where the window matters.
  Answer call(const std::string& name, Json args = Json::object(), std::string window = "main") {
    return test::call_and_wait(dispatcher, name, std::move(args), std::move(window));
  }
  // Seats a database straight into the App's state, without db_open, and fills its report by hand
  // so that db_open_reported has something to clear. If the seating fails, the macro leaves the
  // helper before the slot is dereferenced.
  void open_test_database() {
    ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, home.base() / "t.db", 5));
    (**app.state().db.lock())->report = OpenReport{std::string("/x"), true, true};
  }
  // Built in this order and destroyed in reverse: the home is there before the App, and the
  // Dispatcher, which is made from the App, goes before it.
  test::TempDataHome home;
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

// Each text names the first argument that fails, sql before params: with `{}` both are missing and
// only sql is reported, and with sql 3 and params 5 it is sql again.
TEST_F(Frame, ArgumentReadersWordTheirFailures) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* error;
  } cases[] = {
      {"db_execute", "{\"sql\":\"SELECT 1\"}",
       "invalid args `params` for command `db_execute`: command db_execute missing required key params"},
      {"db_execute", "{}",
       "invalid args `sql` for command `db_execute`: command db_execute missing required key sql"},
      {"db_select", "{\"sql\":3,\"params\":5}",
       "invalid args `sql` for command `db_select`: invalid type: integer `3`, expected a string"},
      {"db_select", "{\"sql\":\"x\",\"params\":{}}",
       "invalid args `params` for command `db_select`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    // Argument failures come before the window guard.
    auto a = call(c.cmd, Json::parse(c.args), "customer");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.error);
  }
  // A payload of raw bytes has no keys at all, so asking it for one gives a text of its own
  // instead of the missing-key one.
  Args bytes_args("restore_stage_key", Bytes{1, 2});
  EXPECT_EQ(bytes_args.text("code").error(),
            "invalid args `code` for command `restore_stage_key`: command restore_stage_key expected a "
            "value for key code but the IPC call used a bytes payload");
}

// Integers are signed 64-bit: the lowest, -9223372036854775808, is read, while
// 9223372036854775808, one above the highest, is an invalid value and not an invalid type. 1e2 is
// a wrong type although it equals 100, because a number written with an exponent is parsed as
// floating point.
TEST_F(Frame, IntegerAndOptionalTextReaders) {
  auto read_int = [](const char* json) {
    Json body = Json::parse(json);
    return Args("owner_confirm", body).integer("userId");
  };
  EXPECT_EQ(*read_int("{\"userId\":3}"), 3);
  EXPECT_EQ(*read_int("{\"userId\":-9223372036854775808}"), INT64_MIN);
  // rfind with position 0 can match only at the start, so this compares the beginning of the text
  // and leaves the rest open.
  EXPECT_EQ(read_int("{\"userId\":3.5}").error().rfind(
                "invalid args `userId` for command `owner_confirm`: invalid type: ", 0),
            0u);
  EXPECT_EQ(read_int("{\"userId\":\"3\"}").error(),
            "invalid args `userId` for command `owner_confirm`: invalid type: string \"3\", expected i64");
  EXPECT_NE(read_int("{\"userId\":9223372036854775808}").error().find("invalid value: "), std::string::npos);
  EXPECT_NE(read_int("{\"userId\":1e2}").error().find("invalid type: "), std::string::npos);

  auto read_stamp = [](const char* json) {
    Json body = Json::parse(json);
    return Args("db_open", body).optional_text("stamp");
  };
  // The result and the optional inside it are separate layers: a missing key and a null both
  // succeed with no stamp, while a value of the wrong type, such as 5 below, is an error.
  EXPECT_FALSE(read_stamp("{}")->has_value());
  EXPECT_FALSE(read_stamp("{\"stamp\":null}")->has_value());
  EXPECT_EQ(**read_stamp("{\"stamp\":\"2024-01-31-090500\"}"), "2024-01-31-090500");
  EXPECT_NE(read_stamp("{\"stamp\":5}").error().find("`stamp`"), std::string::npos);
}

// The same select is sent from the wrong window, with nothing open, with a database open and after
// closing, so only the state differs between its four answers.
TEST_F(Frame, DatabaseCommandsNeedTheMainWindowAndAnOpenDatabase) {
  for (const char* cmd : {"db_close", "db_open_reported"}) {
    auto a = call(cmd, Json::object(), "customer");
    EXPECT_EQ(a.text, "not allowed from this window") << cmd;
    EXPECT_TRUE(call(cmd).ok);  // nothing open: answers null
  }
  Json sql_args = {{"sql", "SELECT 1 AS one"}, {"params", Json::array()}};
  EXPECT_EQ(call("db_select", sql_args, "customer").text, "not allowed from this window");
  EXPECT_EQ(call("db_select", sql_args).text, "database is not open");
  EXPECT_EQ(call("db_execute", sql_args).text, "database is not open");

  open_test_database();
  auto rows = call("db_select", sql_args);
  EXPECT_TRUE(rows.ok);
  EXPECT_EQ(rows.text, "[{\"one\":1}]");
  EXPECT_EQ(call("db_open_reported").text, "null");
  {
    // The answer null looks the same whether or not there was a report, so the state itself is
    // read to show that it was cleared. The braces end the lock before db_close needs it.
    auto db = app.state().db.lock();
    EXPECT_FALSE((**db)->report.has_value());
  }
  EXPECT_EQ(call("db_close").text, "null");
  // A second close finds nothing open and still answers null, so closing twice is no error.
  EXPECT_EQ(call("db_close").text, "null");
  EXPECT_EQ(call("db_select", sql_args).text, "database is not open");
  // Nothing was created by calls from the wrong window or with nothing open.
  EXPECT_FALSE(fs::exists(home.data_folder() / "quenby.db"));
}

TEST_F(Frame, TheCustomerWindowIsRefusedEveryCommand) {
  // The customer display only listens for the register's events: no
  // command of the program's own is for it, whatever the arguments.
  open_test_database();
  // Arguments are read before the window is checked, so every command needs fitting ones to get as
  // far as the guard. A new command with another argument name needs it added here, or it will
  // answer with an argument error instead of the refusal.
  const Json every_argument = {{"sql", "SELECT 1"}, {"params", Json::array()}, {"userId", 1},
                               {"stamp", "2024-01-31-090500"}, {"at", "2024-01-31-090500"},
                               {"beforeName", "x"}, {"code", "x"}, {"made", "x"}, {"name", "x"},
                               {"newPin", "1234"}, {"pin", "1234"}};
  // Goes through the command table itself, so a command added there is covered without a change
  // here.
  for (const auto& entry : command_table()) {
    const std::string name(entry.name);
    // The label must match exactly: an empty one and `Main` with a capital are refused just as
    // `customer` is.
    for (const char* window : {"customer", "", "Main"}) {
      Answer a = call(name, every_argument, window);
      EXPECT_FALSE(a.ok) << name << " from `" << window << "`";
      EXPECT_EQ(a.text, kNotAllowedFromWindow) << name << " from `" << window << "`";
    }
  }
  // The database is still open and untouched for main.
  EXPECT_EQ(call("db_select", {{"sql", "SELECT 1 AS one"}, {"params", Json::array()}}).text, "[{\"one\":1}]");
}

// No database is seated here, yet the select answers with the lock's text and not with "database
// is not open": the failed lock is reported before the slot behind it is looked at.
TEST_F(Frame, PoisonedDatabaseLockAnswersItsText) {
  app.state().db.poison_for_test();
  EXPECT_EQ(call("db_close").text, "poisoned lock: another task failed inside");
  EXPECT_EQ(call("db_select", {{"sql", "SELECT 1"}, {"params", Json::array()}}).text,
            "poisoned lock: another task failed inside");
}

// A bad line costs only its own answer: the one that is not JSON and the one whose bytes are not
// base64 each get an error in their place, so answers and requests stay paired by position.
TEST(Host, AnswersEachLineInOrder) {
  test::TempDataHome home;
  // This makes a folder with that name, not a file, which is why test_channel_allowed answers
  // false from the main window below.
  fs::create_directories(home.data_folder() / "test-builds-allowed");
  auto answers = test::run_host(
      home.base(),
      {R"({"window":"main","cmd":"nope"})",
       R"({"window":"main","cmd":"db_execute","args":{"sql":"SELECT 1"}})",
       R"({"window":"customer","cmd":"db_select","args":{"sql":"SELECT 1","params":[]}})",
       R"({"window":"main","cmd":"db_select","args":{"sql":"SELECT 1","params":[]}})",
       R"({"window":"customer","cmd":"test_channel_allowed"})", R"({"window":"main","cmd":"test_channel_allowed"})",
       R"(not json)",
       R"({"window":"main","cmd":"db_close","bytes":"!!"})"});
  std::vector<std::string> expected = {
      R"({"err":"Command nope not found"})",
      R"({"err":"invalid args `params` for command `db_execute`: command db_execute missing required key params"})",
      R"({"err":"not allowed from this window"})",
      R"({"err":"database is not open"})",
      R"({"err":"not allowed from this window"})",
      R"({"ok":false})",
      R"({"err":"the request is not a JSON object with a command name"})",
      R"({"err":"the bytes payload is not valid base64"})",
  };
  EXPECT_EQ(answers, expected);
  // Only the data folder itself was created, privately.
  EXPECT_EQ(test::mode_of(home.data_folder()), 0700u);
  EXPECT_FALSE(fs::exists(home.data_folder() / "quenby.db"));
}

TEST(Host, TestChannelAllowedNeedsAFileNotAFolder) {
  test::TempDataHome home;
  fs::create_directories(home.data_folder());
  // The stream is a temporary and closes at the end of the statement, so the file exists before
  // the host starts. It stays empty: its presence as a file is enough for the answer true.
  std::ofstream(home.data_folder() / "test-builds-allowed") << "";
  auto answers = test::run_host(home.base(), {R"({"window":"main","cmd":"test_channel_allowed"})"});
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":true})"});
}

}  // namespace
}  // namespace quenby
