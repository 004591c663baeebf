/*
 * Turns the permission configuration into grants stored by operation key, and decides which of
 * them admit a given call. build_access_lists() runs first and compiles each window label into a
 * glob; find_grants() then looks up a key and keeps the grants whose page source and label both
 * fit the caller. What it hands out are pointers into the lists, so the lists must outlive them
 * and stay unchanged meanwhile.
 */
#include "shell/permissions.h"

#include <stdexcept>

namespace quenby::shell {

using Json = nlohmann::json;

// Splits the text into tokens once, so that matching never parses it again: "[!a-c]*" becomes a
// negated Class with the range a to c, followed by an AnyRun.
GlobPattern::GlobPattern(std::string text) : text_(std::move(text)) {
  for (size_t i = 0; i < text_.size(); ++i) {
    Token t{};
    char c = text_[i];
    if (c == '*') {
      t.kind = Token::AnyRun;
    } else if (c == '?') {
      t.kind = Token::Any;
    } else if (c == '[') {
      size_t j = i + 1;
      t.kind = Token::Class;
      if (j < text_.size() && (text_[j] == '!' || text_[j] == '^')) t.negated = true, ++j;
      size_t first = j;
      // A "]" in first place is a member of the class and not its end, so "[]]" matches a single
      // "]".
      for (; j < text_.size() && (text_[j] != ']' || j == first); ++j) {
        char lo = text_[j], hi = lo;
        // A "-" makes a range only with a character other than "]" after it: "[a-]" holds the two
        // members "a" and "-".
        if (j + 2 < text_.size() && text_[j + 1] == '-' && text_[j + 2] != ']') hi = text_[j + 2], j += 2;
        t.ranges.emplace_back(lo, hi);
      }
      if (j >= text_.size()) throw std::invalid_argument("unclosed character class in pattern \"" + text_ + "\"");
      i = j;
    } else {
      t.kind = Token::Literal;
      t.ch = c;
    }
    tokens_.push_back(std::move(t));
  }
}

bool GlobPattern::match_from(size_t t, std::string_view s) const {
  for (; t < tokens_.size(); ++t) {
    const Token& tok = tokens_[t];
    if (tok.kind == Token::AnyRun) {
      // Tries each length for the run, the whole rest included, and matches the remaining tokens
      // after it. "ma*n" against "main" fails with nothing skipped ("in" is left) and succeeds
      // after skipping "i".
      for (size_t skip = 0; skip <= s.size(); ++skip)
        if (match_from(t + 1, s.substr(skip))) return true;
      return false;
    }
    if (s.empty()) return false;
    char c = s.front();
    if (tok.kind == Token::Literal && tok.ch != c) return false;
    if (tok.kind == Token::Class) {
      bool in = false;
      for (auto [lo, hi] : tok.ranges) in = in || (c >= lo && c <= hi);
      if (in == tok.negated) return false;
    }
    s.remove_prefix(1);
  }
  return s.empty();
}

bool GlobPattern::matches(std::string_view s) const { return match_from(0, s); }

namespace {

CommandGrant local_grant(const std::string& window, std::optional<std::uint64_t> scope) {
  CommandGrant g;
  g.scope_id = scope;
  g.windows.emplace_back(window);
  g.page_source.kind = PageSource::Local;
  return g;
}

GrantScope scope_of(const Json& j) {
  GrantScope s;
  for (const char* part : {"allow", "deny"})
    for (const Json& p : j.at(part)) {
      if (!p.is_string()) throw std::invalid_argument("a file scope item is not a path pattern");
      (part[0] == 'a' ? s.allow : s.deny).push_back(Json{{"path", p}});
    }
  return s;
}

}  // namespace

AccessLists build_access_lists(const Json& config) {
  AccessLists lists;
  std::map<std::string, std::uint64_t> scope_of_key;
  for (const auto& [key, id] : config.at("file_scopes").items()) scope_of_key[key] = id.get<std::uint64_t>();
  // "customer" first: the two event keys list its grant before main's.
  for (const char* label : {"customer", "main"})
    for (const auto& [area, ops] : config.at(label).items())
      for (const Json& op : ops) {
        if (!op.is_string() || op.get<std::string>().empty())
          throw std::invalid_argument("permission list entry under \"" + area + "\" is not an operation name");
        // Area "window" with operation "title" gives "plugin:window|title", the form in which
        // find_grants() is asked.
        const std::string key = "plugin:" + area + "|" + op.get<std::string>();
        auto scope = scope_of_key.find(key);
        lists.allowed[key].push_back(
            local_grant(label, scope == scope_of_key.end() ? std::nullopt : std::optional(scope->second)));
      }
  for (const auto& [id, scope] : config.at("command_scopes").items())
    lists.command_scopes[std::stoull(id)] = scope_of(scope);
  // Each scope a key refers to must exist; a dangling id stops the start-up here instead of
  // surfacing at a call.
  for (const auto& [key, id] : scope_of_key)
    if (!lists.command_scopes.count(id)) throw std::invalid_argument("no file scope " + std::to_string(id));
  return lists;
}

std::optional<Grants> find_grants(const AccessLists& lists, std::string_view key, const CallOrigin& origin) {
  const std::string k(key);
  // A denied key is refused for every caller, before window or origin is looked at.
  if (lists.denied.count(k)) return std::nullopt;
  auto it = lists.allowed.find(k);
  if (it == lists.allowed.end()) return std::nullopt;
  Grants kept;
  for (const CommandGrant& g : it->second) {
    // Local grants admit only our own pages and remote ones only foreign pages; a remote grant
    // without an address pattern admits nobody.
    const bool source_ok = g.page_source.kind == PageSource::Local
                               ? origin.local
                               : (!origin.local && g.page_source.url && g.page_source.url->matches(origin.url));
    if (!source_ok) continue;
    bool label_ok = false;
    for (const auto& p : g.webviews) label_ok = label_ok || p.matches(origin.webview);
    // One match among web views or windows is enough, and a grant with both lists empty matches no
    // caller.
    for (const auto& p : g.windows) label_ok = label_ok || p.matches(origin.window);
    if (label_ok) kept.push_back(&g);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace quenby::shell
