// Outside JSON nested past the cap is refused before a value exists; one
// nested to the cap works as it always did.
#include <gtest/gtest.h>

#include "commands/command.h"
#include "commands/json_read.h"
#include "support/test_support.h"

namespace quenby {
namespace {

// `depth` arrays, or objects keyed "a", around a 1.
std::string nested(std::size_t depth, bool objects) {
  // Every closer is the same character, so they can be appended in the same pass without
  // reversing: depth 2 with objects gives {"a":{"a":1}}, depth 0 a bare 1.
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += objects ? R"({"a":)" : "[";
    close += objects ? "}" : "]";
  }
  return open + "1" + close;
}

// A reader that recursed once per level would need a million stack frames for this.
constexpr std::size_t kMillion = 1'000'000;

TEST(JsonRead, CountsLevelsOfArraysAndObjectsAlike) {
  struct Case {
    std::string text;
    JsonRead expected;
  };
  const Case cases[] = {
      {"1", JsonRead::ok},
      {nested(kJsonDepthLimit, false), JsonRead::ok},
      {nested(kJsonDepthLimit, true), JsonRead::ok},
      {"[" + nested(kJsonDepthLimit - 1, true) + "]", JsonRead::ok},
      {nested(kJsonDepthLimit + 1, false), JsonRead::too_deep},
      {nested(kJsonDepthLimit + 1, true), JsonRead::too_deep},
      // Levels close again: width is not depth.
      {"[" + nested(kJsonDepthLimit - 1, false) + "," + nested(kJsonDepthLimit - 1, true) + "]", JsonRead::ok},
      {nested(kMillion, false), JsonRead::too_deep},
      {nested(kMillion, true), JsonRead::too_deep},
      // Brackets inside strings are text.
      {"[\"" + std::string(kMillion, '[') + "\"]", JsonRead::ok},
      {"[1,]", JsonRead::not_json},
      {"[1] 2", JsonRead::not_json},
      {"", JsonRead::not_json},
  };
  for (const auto& c : cases) {
    Json out;
    EXPECT_EQ(read_json(c.text, out), c.expected) << c.text.substr(0, 60);
    // A refusal of either kind must leave a discarded value, so a caller cannot pick up a
    // half-read one.
    EXPECT_EQ(out.is_discarded(), c.expected != JsonRead::ok) << c.text.substr(0, 60);
  }
  Json out;
  ASSERT_EQ(read_json(nested(kJsonDepthLimit, true), out), JsonRead::ok);
  // The texts match exactly because nested() writes no blanks and one key per object, as dump()
  // does.
  EXPECT_EQ(out.dump(), nested(kJsonDepthLimit, true));
  // The third argument replaces the default cap: 4 arrays against a cap of 3.
  EXPECT_EQ(read_json(nested(4, false), out, 3), JsonRead::too_deep);
}

// `param` is pasted in as raw JSON, so "2" gives "params":[2] and a nested text adds its own
// levels.
std::string select_line(const std::string& param) {
  return R"({"window":"main","cmd":"db_select","args":{"sql":"SELECT ? AS v","params":[)" + param + "]}}";
}

TEST(HostDepth, RefusesAMillionLevelsAndKeepsAnswering) {
  test::TempDataHome home;
  // The 512 is spelled out here while the inputs follow kJsonDepthLimit, so changing the cap means
  // changing this text too.
  const std::string refused = R"({"err":"JSON nested deeper than 512 levels in the call's arguments"})";
  const std::string deep_arrays = nested(kMillion, false), deep_objects = nested(kMillion, true);
  // One host gets the lines in order. The first two are refused with no database open yet; the
  // last needs both the db_open and a host that outlived four refusals.
  auto answers = test::run_host_in_turn(
      home.base(), {select_line(deep_arrays), select_line(deep_objects), R"({"window":"main","cmd":"db_open"})",
                    R"({"window":"customer","cmd":"db_close","args":)" + deep_objects + "}",
                    select_line(deep_arrays), select_line("2")});
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0], refused);
  EXPECT_EQ(answers[1], refused);
  EXPECT_EQ(answers[2].rfind(R"({"ok":{)", 0), 0u) << answers[2];
  EXPECT_EQ(answers[3], refused);  // before the window guard
  EXPECT_EQ(answers[4], refused);
  EXPECT_EQ(answers[5], R"({"ok":[{"v":2}]})");
}

TEST(HostDepth, AValueNestedToTheCapBindsAsItsCompactText) {
  // With a cap of 512, at_cap has 510 levels and reaches 512 inside the arguments; past has 511
  // and reaches 513.
  test::TempDataHome home;
  // The arguments' object and "params" take two of the levels.
  const std::string at_cap = nested(kJsonDepthLimit - 2, false), past = nested(kJsonDepthLimit - 1, false);
  const std::string object_at_cap = nested(kJsonDepthLimit - 2, true);
  auto answers = test::run_host_in_turn(
      home.base(), {R"({"window":"main","cmd":"db_open"})", select_line(at_cap), select_line(object_at_cap),
                    select_line(past)});
  ASSERT_EQ(answers.size(), 4u);
  // Json(at_cap) wraps the text as a JSON string, so the expected answer holds quoted, escaped
  // text and not a nested array.
  EXPECT_EQ(answers[1], R"({"ok":[{"v":)" + Json(at_cap).dump() + "}]}");
  EXPECT_EQ(answers[2], R"({"ok":[{"v":)" + Json(object_at_cap).dump() + "}]}");
  EXPECT_EQ(answers[3], R"({"err":"JSON nested deeper than 512 levels in the call's arguments"})");
}

}  // namespace
}  // namespace quenby
