#pragma once
// The permission lists: which of the shell's own operations each window may
// call, and the file scopes the file operations carry. Built once with the
// application context, read without locks afterwards.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::shell {

// A glob over labels or addresses: "*", "?" and "[...]" classes; every other
// character matches itself, with case. Compiled once.
class GlobPattern {
 public:
  // Throws std::invalid_argument on an unclosed class.
  explicit GlobPattern(std::string text);
  const std::string& text() const { return text_; }
  bool matches(std::string_view s) const;

 private:
  struct Token {
    enum Kind { Literal, Any, AnyRun, Class } kind;
    char ch = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
  };
  bool match_from(size_t t, std::string_view s) const;
  std::string text_;
  std::vector<Token> tokens_;
};

struct PageSource {
  enum Kind { Local, Remote } kind = Local;
  std::optional<GlobPattern> url;  // Remote only
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  PageSource page_source;
};

// One file scope; every item is a map {"path": pattern}.
struct GrantScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AccessLists {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, GrantScope> command_scopes;
  std::map<std::string, GrantScope> global_scopes;
  bool app_commands_checked = false;
};

// Builds the lists from the embedded permission configuration. Throws
// std::invalid_argument when a constant does not parse.
AccessLists build_access_lists(const nlohmann::json& config);

// Who is calling: facts of the shell, never the page's word.
struct CallOrigin {
  std::string window;
  std::string webview;
  bool local = false;  // the page is of our own origin
  std::string url;     // the page's address, for remote grants
};

using Grants = std::vector<const CommandGrant*>;
// The grants that admit the call, or nothing.
std::optional<Grants> find_grants(const AccessLists& lists, std::string_view key, const CallOrigin& origin);

// "Command <key> not allowed by ACL".
std::string acl_refusal(std::string_view key);

}  // namespace quenby::shell
