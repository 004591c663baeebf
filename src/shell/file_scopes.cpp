/*
 * Decides whether a path given by the page lies within the scopes of its grants. scoped_path
 * gathers the scopes, resolve turns their entries into patterns under the data folder, and
 * admitted compares these with the path component by component. Both the written and the
 * link-resolved form must pass. The patterns are built anew for each call, so nothing is shared
 * between calls.
 */
#include "shell/file_scopes.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace quenby::shell {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kDataVar = "$APPDATA";

// One path pattern with the data folder put in: literal leading components,
// then glob components ("**" stands for further components).
struct Pattern {
  // Compared as plain text, so a "*" in the data folder's own name has no special meaning.
  std::vector<std::string> literal;
  std::vector<std::optional<GlobPattern>> rest;  // nullopt: "**"
};

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p)
    if (!c.empty() && c != ".") out.push_back(c.string());
  return out;
}

Result<Pattern> resolve_item(const Json& item, const fs::path& data_folder) {
  auto it = item.find("path");
  // An entry with further members is refused, not read in part.
  if (!item.is_object() || item.size() != 1 || it == item.end() || !it->is_string())
    return fail("the file scope could not be resolved: an item is not a path entry");
  std::string text = it->get<std::string>();
  // The variable must be a whole component: "$APPDATA/x" passes, "$APPDATA2/x" does not.
  // "$APPDATA" alone names just the folder itself.
  if (text.rfind(kDataVar, 0) != 0 || (text.size() > kDataVar.size() && text[kDataVar.size()] != '/'))
    return fail("the file scope could not be resolved: \"" + text + "\" does not start with $APPDATA");
  Pattern p;
  p.literal = components(data_folder);
  for (const auto& c : components(fs::path(text.substr(kDataVar.size())))) {
    if (c == "/") continue;
    try {
      if (c == "**") p.rest.emplace_back(std::nullopt);
      else p.rest.emplace_back(GlobPattern(c));
    } catch (const std::invalid_argument& e) {
      return fail(std::string("the file scope could not be resolved: ") + e.what());
    }
  }
  return p;
}

bool match_rest(const std::vector<std::optional<GlobPattern>>& pat, size_t i, const std::vector<std::string>& path,
                size_t j) {
  if (i == pat.size()) return j == path.size();
  if (!pat[i]) {
    // A final "**" needs at least one component: the folder itself is not
    // inside itself.
    size_t least = i + 1 == pat.size() ? 1 : 0;
    for (size_t k = j + least; k <= path.size(); ++k)
      if (match_rest(pat, i + 1, path, k)) return true;
    return false;
  }
  return j < path.size() && pat[i]->matches(path[j]) && match_rest(pat, i + 1, path, j + 1);
}

// Whole components are compared, so a folder /data/app does not cover /data/application.
bool matches(const Pattern& p, const std::vector<std::string>& path) {
  if (path.size() < p.literal.size()) return false;
  for (size_t i = 0; i < p.literal.size(); ++i)
    if (p.literal[i] != path[i]) return false;
  return match_rest(p.rest, 0, path, p.literal.size());
}

struct Scopes {
  std::vector<Pattern> allow, deny;
};

// One missing scope or bad entry fails the whole lookup; otherwise a lost deny entry would quietly
// widen access.
Result<Scopes> resolve(const AccessLists& lists, const Grants& grants, std::string_view area,
                       const fs::path& data_folder) {
  std::vector<const GrantScope*> scopes;
  for (const CommandGrant* g : grants)
    if (g->scope_id) {
      auto it = lists.command_scopes.find(*g->scope_id);
      if (it == lists.command_scopes.end())
        return fail("the file scope could not be resolved: no scope " + std::to_string(*g->scope_id));
      scopes.push_back(&it->second);
    }
  if (auto it = lists.global_scopes.find(std::string(area)); it != lists.global_scopes.end())
    scopes.push_back(&it->second);
  Scopes out;
  for (const GrantScope* s : scopes) {
    for (const Json& item : s->allow) {
      TRY_ASSIGN(Pattern p, resolve_item(item, data_folder));
      out.allow.push_back(std::move(p));
    }
    for (const Json& item : s->deny) {
      TRY_ASSIGN(Pattern p, resolve_item(item, data_folder));
      out.deny.push_back(std::move(p));
    }
  }
  return out;
}

// A deny match wins over any allow match, and a path that no pattern matches is refused.
bool admitted(const Scopes& s, const std::vector<std::string>& path) {
  for (const auto& d : s.deny)
    if (matches(d, path)) return false;
  for (const auto& a : s.allow)
    if (matches(a, path)) return true;
  return false;
}

}  // namespace

Result<fs::path> scoped_path(const AccessLists& lists, const Grants& grants, std::string_view area,
                             const fs::path& data_folder, std::string_view path_text) {
  const fs::path given(path_text);
  // Must come before normalising, which would fold "a/../b" into "b" and hide the "..".
  for (const auto& c : given)
    if (c == "..") return fail(kTraversalRefusal);
  const Failure forbidden = fail("forbidden path: " + std::string(path_text));
  // A NUL would end the path early once it reaches a system call as a C string.
  if (path_text.empty() || path_text.find('\0') != std::string_view::npos) return forbidden;

  const fs::path full = (given.is_absolute() ? given : data_folder / given).lexically_normal();
  TRY_ASSIGN(Scopes written, resolve(lists, grants, area, data_folder.lexically_normal()));
  if (!admitted(written, components(full))) return forbidden;

  // The same test with every link resolved, against the real data folder.
  std::error_code ec;
  const fs::path real_folder = fs::weakly_canonical(data_folder, ec);
  if (ec) return forbidden;
  // Resolves the part of the path that exists and keeps the rest, so a file yet to be created can
  // pass.
  const fs::path real = fs::weakly_canonical(full, ec);
  if (ec) return forbidden;
  // The patterns are rebuilt on the real folder: if /d is a link to /e, the resolved path starts
  // with /e and would match no pattern under /d.
  TRY_ASSIGN(Scopes on_disk, resolve(lists, grants, area, real_folder));
  if (!admitted(on_disk, components(real))) return forbidden;
  // The written form is returned, as the file operations take paths relative to the data folder as
  // written.
  return full;
}

}  // namespace quenby::shell
