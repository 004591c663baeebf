#pragma once
// Outside text becomes JSON only through this reader. Copying, comparing
// and writing a JSON value recurse once per level of nesting, so a value
// nested far enough (a page script can send 200 KB of "[[[[...") runs any
// thread out of stack; the reader refuses such text before a value exists.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace quenby {

// The page's deepest value nests a few levels; one level of a copy or a
// dump costs at most a few hundred bytes of stack, so 512 levels stay far
// inside the smallest thread stack we run on, and far above anything the
// program itself sends.
inline constexpr std::size_t kJsonDepthLimit = 512;

enum class JsonRead { ok, not_json, too_deep };

// Parses `text` into `out` (left discarded unless ok). Arrays and objects
// count one level each; `limit` levels are accepted, one more is not.
JsonRead read_json(std::string_view text, nlohmann::json& out, std::size_t limit = kJsonDepthLimit);

// What the shell and quenby-host name in their refusal of a call.
inline constexpr std::string_view kCallArguments = "the call's arguments";

// "JSON nested deeper than 512 levels in <what>".
std::string too_deep_text(std::string_view what, std::size_t limit = kJsonDepthLimit);

}  // namespace quenby
