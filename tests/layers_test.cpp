// The backend's folders are layers, bottom to top:
//   base → platform → helpers → escrow → vault → owner_reset → commands → shell
// A file may include its own folder and any folder below it, never one
// above: that keeps the core buildable and testable a layer at a time, and
// the core (everything below shell) free of the window toolkit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string_view> kLayers = {"base",        "platform", "helpers",  "escrow", "vault",
                                               "owner_reset", "commands", "shell"};

std::optional<std::size_t> rank(std::string_view folder) {
  auto it = std::find(kLayers.begin(), kLayers.end(), folder);
  if (it == kLayers.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kLayers.begin());
}

// The first path part of a quoted include ("vault/x.h" gives "vault"); none
// for angle-bracket includes, same-folder names and anything else.
std::optional<std::string> included_folder(std::string_view line) {
  auto skip_blanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skip_blanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  const auto slash = line.find('/');
  if (slash == std::string_view::npos || slash > line.find('"')) return std::nullopt;
  return std::string(line.substr(0, slash));
}

// "from -> to" for each line of `text` that includes a layer above `from`.
std::vector<std::string> upward_includes(std::string_view from, const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  std::string line;
  const auto from_rank = rank(from);
  for (int number = 1; std::getline(in, line); ++number) {
    auto to = included_folder(line);
    if (!to) continue;
    auto to_rank = rank(*to);
    if (!to_rank) continue;  // not one of ours (a library's own folder)
    if (!from_rank || *to_rank > *from_rank)
      found.push_back(std::string(from) + " -> " + *to + " (line " + std::to_string(number) + ")");
  }
  return found;
}

fs::path source_root() { return fs::path(QUENBY_SOURCE_DIR) / "src"; }

TEST(Layers, CheckerFlagsOnlyIncludesThatPointUp) {
  struct Case {
    std::string_view from;
    std::string line;
    bool flagged;
  };
  const Case cases[] = {
      {"platform", "#include \"commands/result.h\"", true},
      {"escrow", "  #  include \"vault/key_file.h\"  // a comment", true},
      {"commands", "#include \"shell/shell.h\"", true},
      {"unranked", "#include \"base/result.h\"", true},
      {"commands", "#include \"base/result.h\"", false},
      {"vault", "#include \"escrow/sealed_copy.h\"", false},
      {"vault", "#include \"vault/connection.h\"", false},
      {"shell", "#include \"asset_table.h\"", false},
      {"base", "#include <nlohmann/json.hpp>", false},
      {"base", "#include \"nlohmann/json.hpp\"", false},
      {"vault", "// #include \"commands/db_open.h\"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!upward_includes(c.from, c.line).empty(), c.flagged) << c.from << ": " << c.line;
}

TEST(Layers, EveryFolderUnderSrcIsALayer) {
  std::vector<std::string> unranked;
  for (const auto& e : fs::directory_iterator(source_root()))
    if (e.is_directory() && !rank(e.path().filename().string())) unranked.push_back(e.path().filename().string());
  EXPECT_TRUE(unranked.empty()) << "folders missing from the order: " << ::testing::PrintToString(unranked);
}

TEST(Layers, EveryIncludePointsDown) {
  std::vector<std::string> upward;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(source_root())) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
    ++files;
    const auto relative = fs::relative(e.path(), source_root());
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& edge : upward_includes(relative.begin()->string(), text.str()))
      upward.push_back(relative.string() + ": " + edge);
  }
  EXPECT_GT(files, 50u) << "read too few sources under " << source_root();
  EXPECT_TRUE(upward.empty()) << "includes pointing up the layers:\n" << ::testing::PrintToString(upward);
}

}  // namespace
}  // namespace quenby
