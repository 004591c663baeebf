/*
 * Turns the embedded, Brotli-compressed table into what a page request needs: the file's bytes,
 * its content type and the policy sent with it. The scheme handler fetches the bytes, takes the
 * type from the same path, then feeds csp_hashes into served_policy. The provider neither caches
 * nor changes the table, so get decompresses afresh at every call.
 */
#include "shell/asset_provider.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quenby::shell {

std::optional<std::string> AssetProvider::get(std::string_view path) const {
  // The search compares bytes, so the table must be sorted the same way or entries could be
  // missed. lower_bound gives the first entry not less than path, hence the equality check after
  // it.
  auto it = std::lower_bound(table_.assets.begin(), table_.assets.end(), path,
                             [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == table_.assets.end() || it->path != path) return std::nullopt;
  std::string out(it->plain_size, '\0');
  // size goes in as the room in out and comes back as the bytes written. A short result is refused
  // too, so the caller gets the whole asset or none.
  size_t size = out.size();
  if (BrotliDecoderDecompress(it->brotli_size, it->brotli, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != it->plain_size)
    return std::nullopt;
  return out;
}

std::vector<std::string> AssetProvider::csp_hashes(std::string_view page) const {
  std::vector<std::string> out(table_.global_hashes.begin(), table_.global_hashes.end());
  for (const auto& p : table_.page_hashes)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "/v1.2/readme" has no extension, while "/a/App.JS" is
  // looked up as ".js".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::string served_policy(std::string_view policy, const std::vector<std::string>& script_hashes) {
  if (script_hashes.empty()) return std::string(policy);
  std::string extra;
  for (const auto& h : script_hashes) extra += " " + h;

  // Split into directives, add the hashes to script-src (or a new one that
  // starts from default-src's sources, so nothing else loosens).
  std::vector<std::string> directives;
  size_t start = 0;
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string d(policy.substr(start, end - start));
    d.erase(0, d.find_first_not_of(' '));
    d.erase(d.find_last_not_of(' ') + 1);
    if (!d.empty()) directives.push_back(d);
    start = end + 1;
  }
  auto named = [&](std::string_view name) -> std::string* {
    // The name must end at a space or at the directive's end, so "script-src-elem" does not pass
    // for "script-src".
    for (auto& d : directives)
      if (d.compare(0, name.size(), name) == 0 && (d.size() == name.size() || d[name.size()] == ' ')) return &d;
    return nullptr;
  };
  if (std::string* script = named("script-src")) {
    *script += extra;
  } else {
    std::string sources = " 'self'";
    // The sources are copied out before push_back, which may move the strings def points into.
    // "default-src 'self' data:" with one hash h yields "script-src 'self' data: h".
    if (std::string* def = named("default-src")) sources = def->substr(std::string_view("default-src").size());
    directives.push_back("script-src" + sources + extra);
  }
  std::string out;
  for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
  return out;
}

}  // namespace quenby::shell
