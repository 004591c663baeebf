// The backend's folders are layers, bottom to top:
//   base → platform → helpers → escrow → vault → owner_reset → commands → shell
// A file may include its own folder and any folder below it, never one
// above: that keeps the core buildable and testable a layer at a time, and
// the core (everything below shell) free of the window toolkit. No files
// include each other in a circle, inside one folder either: whichever is
// read first then sees the other only half declared.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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

// The name a quoted include gives ("vault/x.h"); none for angle-bracket
// includes and anything else.
std::optional<std::string> quoted_include(std::string_view line) {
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
  const auto end = line.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, end));
}

// The first path part of a quoted include ("vault/x.h" gives "vault"); none
// for same-folder names and anything that is not a quoted include.
std::optional<std::string> included_folder(std::string_view line) {
  auto name = quoted_include(line);
  if (!name) return std::nullopt;
  const auto slash = name->find('/');
  if (slash == std::string::npos) return std::nullopt;
  return name->substr(0, slash);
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

// Every source file under src/, by its path from there, with its text.
std::vector<std::pair<std::string, std::string>> sources() {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& e : fs::recursive_directory_iterator(source_root())) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    found.emplace_back(fs::relative(e.path(), source_root()).generic_string(), text.str());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The files under src/ that `file` includes, found as the compiler finds a
// quoted name: beside the including file first, then from src/.
std::set<std::string> included_files(const std::string& file, const std::string& text) {
  std::set<std::string> found;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto name = quoted_include(line);
    if (!name) continue;
    for (const fs::path& candidate : {fs::path(file).parent_path() / *name, fs::path(*name)}) {
      if (fs::is_regular_file(source_root() / candidate)) {
        found.insert(candidate.lexically_normal().generic_string());
        break;
      }
    }
  }
  return found;
}

using Edges = std::map<std::string, std::set<std::string>>;  // file -> the files it includes

// The shortest way from `start` back to itself inside its component.
std::vector<std::string> loop_through(const std::string& start, const std::set<std::string>& component,
                                      const Edges& edges) {
  std::map<std::string, std::string> from;
  std::deque<std::string> queue = {start};
  while (!queue.empty()) {
    const std::string v = queue.front();
    queue.pop_front();
    const auto out = edges.find(v);
    if (out == edges.end()) continue;
    for (const std::string& w : out->second) {
      if (!component.count(w)) continue;
      if (w == start) {
        std::vector<std::string> path = {start};
        for (std::string u = v; u != start; u = from.at(u)) path.insert(path.begin() + 1, u);
        path.push_back(start);
        return path;
      }
      if (!from.count(w)) {
        from[w] = v;
        queue.push_back(w);
      }
    }
  }
  return {start, start};
}

// The include circles among `edges`, each as one path that starts and ends
// at the same file, e.g. {"a.h", "b.h", "a.h"}.
std::vector<std::vector<std::string>> circles(const Edges& edges) {
  // Tarjan's strongly connected components; a component of two or more
  // files, or a file that includes itself, holds a circle.
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> found;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    const int n = static_cast<int>(index.size());
    index[v] = n;
    low[v] = n;
    stack.push_back(v);
    on_stack.insert(v);
    const auto out = edges.find(v);
    if (out != edges.end()) {
      for (const std::string& w : out->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    if (low[v] != index[v]) return;
    std::set<std::string> component;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      component.insert(w);
    } while (w != v);
    if (component.size() > 1 || (out != edges.end() && out->second.count(v)))
      found.push_back(loop_through(v, component, edges));
  };
  for (const auto& [v, _] : edges)
    if (!index.count(v)) visit(v);
  return found;
}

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
  const auto files = sources();
  for (const auto& [file, text] : files)
    for (const auto& edge : upward_includes(file.substr(0, file.find('/')), text)) upward.push_back(file + ": " + edge);
  EXPECT_GT(files.size(), 50u) << "read too few sources under " << source_root();
  EXPECT_TRUE(upward.empty()) << "includes pointing up the layers:\n" << ::testing::PrintToString(upward);
}

TEST(Layers, CircleFinderNamesEachCircleOnce) {
  using Loop = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> includes;
    std::vector<Loop> found;
  };
  const Case cases[] = {
      {"none in a chain", {{"vault/a.h", "vault/b.h"}, {"vault/b.h", "vault/c.h"}}, {}},
      {"two files of one folder",
       {{"vault/a.h", "vault/b.h"}, {"vault/b.h", "vault/a.h"}},
       {{"vault/a.h", "vault/b.h", "vault/a.h"}}},
      {"three files of one folder, beside a file that leads in",
       {{"commands/x.cpp", "commands/c.h"},
        {"commands/c.h", "commands/d.h"},
        {"commands/d.h", "commands/b.h"},
        {"commands/b.h", "commands/c.h"}},
       {{"commands/b.h", "commands/c.h", "commands/d.h", "commands/b.h"}}},
      {"a file that includes itself", {{"shell/a.h", "shell/a.h"}}, {{"shell/a.h", "shell/a.h"}}},
      {"two apart",
       {{"vault/a.h", "vault/b.h"}, {"vault/b.h", "vault/a.h"}, {"escrow/c.h", "escrow/c.h"}},
       {{"escrow/c.h", "escrow/c.h"}, {"vault/a.h", "vault/b.h", "vault/a.h"}}},
      {"a circle that leads into one found before it",
       {{"vault/a.h", "vault/b.h"}, {"vault/b.h", "vault/a.h"}, {"vault/c.h", "vault/a.h"},
        {"vault/c.h", "vault/d.h"}, {"vault/d.h", "vault/c.h"}},
       {{"vault/a.h", "vault/b.h", "vault/a.h"}, {"vault/c.h", "vault/d.h", "vault/c.h"}}},
  };
  for (const Case& c : cases) {
    Edges edges;
    for (const auto& [from, to] : c.includes) edges[from].insert(to);
    EXPECT_EQ(circles(edges), c.found) << c.what;
  }
}

TEST(Layers, NoFilesIncludeEachOtherInACircle) {
  Edges edges;
  std::size_t links = 0;
  for (const auto& [file, text] : sources()) {
    edges[file] = included_files(file, text);
    links += edges[file].size();
  }
  // Every .cpp includes its own header at least: fewer means the reading went blind.
  EXPECT_GT(links, 300u);
  std::vector<std::string> found;
  for (const auto& loop : circles(edges)) {
    std::string text;
    for (const auto& file : loop) text += (text.empty() ? "" : " -> ") + file;
    found.push_back(text);
  }
  EXPECT_TRUE(found.empty()) << "files that include each other in a circle:\n" << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace quenby
