/*
 * Builds the ShellContext the shell runs on from five JSON texts and the asset table.
 * build_app_context parses all the texts, fills a fresh object and hands it over as its last step,
 * so a failure on the way leaves the caller's slot as it was. Bad input ends in an exception: the
 * helpers throw std::invalid_argument with a message, while a missing key or a wrong type raises
 * the JSON library's own exception. Callers must be ready for both kinds.
 */
#include "shell/context.h"

#include <array>
#include <charconv>
#include <stdexcept>

namespace quenby::shell {

namespace {

using Json = nlohmann::json;

// Draws a 16 by 16 icon, a cross on a plain ground, as four bytes per pixel in the order red,
// green, blue, alpha, row by row. Pixel x = 3, y = 6 starts at byte (6 * 16 + 3) * 4 = 396 and
// belongs to the cross.
constexpr std::array<std::uint8_t, 16 * 16 * 4> make_icon() {
  std::array<std::uint8_t, 16 * 16 * 4> px{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = px.data() + (y * 16 + x) * 4;
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      bool cross = (x >= 6 && x <= 9 && y >= 3 && y <= 12) || (y >= 6 && y <= 9 && x >= 3 && x <= 12);
      // The array starts zeroed, so skipping a corner leaves its alpha at 0.
      if (corner) continue;  // fully transparent
      if (cross) {
        p[0] = 0x1f, p[1] = 0x5c, p[2] = 0x3a;
      } else {
        p[0] = 0xf5, p[1] = 0xee, p[2] = 0xdc;
      }
      p[3] = 0xff;
    }
  return px;
}
constexpr auto kIcon16 = make_icon();

std::uint64_t parse_number(std::string_view s, const std::string& whole) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first other character without an error, so the end check is what
  // refuses "3x". Overflow shows up in ec. "0" passes, but "01" does not.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || (s.size() > 1 && s[0] == '0'))
    throw std::invalid_argument("invalid version \"" + whole + "\"");
  return v;
}

Json parse(std::string_view text, const char* what) {
  // With exceptions off, a syntax error gives a discarded value, which lets the message below say
  // which configuration is at fault.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::invalid_argument(std::string("the ") + what + " configuration is not a JSON object");
  return j;
}

std::string policy_line(const Json& directives) {
  std::string out;
  // Joins the list into one header line, the form served_policy splits again at ';': "default-src
  // 'self'" and "img-src data:" become "default-src 'self'; img-src data:".
  for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d.get<std::string>();
  return out;
}

}  // namespace

SemVer parse_semver(const std::string& text) {
  SemVer v;
  std::string_view s = text;
  // The build part is cut off first because it may itself hold a '-', and both suffixes go before
  // the dots are counted because they may hold dots. "1.2.3-rc.1+b-7" gives build "b-7",
  // pre-release "rc.1" and the numbers 1, 2 and 3.
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    s = s.substr(0, plus);
  }
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(s.substr(dash + 1));
    s = s.substr(0, dash);
  }
  // Exactly two dots must remain. With no first dot, b becomes npos as well, so the next check
  // covers "1" and "1.2" alike.
  size_t a = s.find('.'), b = a == std::string_view::npos ? a : s.find('.', a + 1);
  if (b == std::string_view::npos || s.find('.', b + 1) != std::string_view::npos)
    throw std::invalid_argument("invalid version \"" + text + "\"");
  v.major = parse_number(s.substr(0, a), text);
  v.minor = parse_number(s.substr(a + 1, b - a - 1), text);
  v.patch = parse_number(s.substr(b + 1), text);
  return v;
}

Url parse_http_url(const std::string& text) {
  Url u;
  size_t colon = text.find("://");
  if (colon == std::string::npos) throw std::invalid_argument("relative URL without a base: " + text);
  u.scheme = text.substr(0, colon);
  if (u.scheme != "http" && u.scheme != "https") throw std::invalid_argument("not an http address: " + text);
  std::string rest = text.substr(colon + 3);
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  u.path = slash == std::string::npos ? "/" : rest.substr(slash);
  size_t pc = authority.rfind(':');
  u.host = authority.substr(0, pc);
  u.port = u.scheme == "https" ? 443 : 80;
  if (pc != std::string::npos) {
    unsigned port = 0;
    std::string_view p(authority.data() + pc + 1, authority.size() - pc - 1);
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    // The number is read into an unsigned and checked against 65535 before the narrowing cast,
    // which would otherwise wrap 65537 to 1.
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || port > 65535)
      throw std::invalid_argument("invalid port number: " + text);
    u.port = static_cast<std::uint16_t>(port);
  }
  if (u.host.empty()) throw std::invalid_argument("empty host: " + text);
  return u;
}

// kIcon16 has static storage, so its pixels stay valid for the whole run.
RgbaIcon default_window_icon() { return RgbaIcon{kIcon16.data(), 16, 16}; }

void build_app_context(std::unique_ptr<ShellContext>& slot, AssetTable asset_table, const ConfigTexts& config) {
  const Json identity = parse(config.context, "identity");
  const Json window = parse(config.window, "window");
  const Json security = parse(config.security, "security");
  const Json build = parse(config.build, "build");
  const Json access = parse(config.permissions, "permission");

  auto ctx = std::make_unique<ShellContext>();
  ShellSettings& s = ctx->shell_settings;
  s.display_name = identity.at("display_name").get<std::string>();
  s.executable_name = identity.at("executable_name").get<std::string>();
  s.version = identity.at("version").get<std::string>();
  s.identifier = identity.at("identifier").get<std::string>();
  const Json& switches = identity.at("switches");
  s.macos_private_api = switches.at("macos_private_api").get<bool>();
  s.with_global_api = switches.at("with_global_api").get<bool>();
  s.allow_remote_ipc = switches.at("allow_remote_ipc").get<bool>();

  for (const Json& w : window.at("window_definitions")) {
    // The configuration writes every setting, absent ones as null.
    Json given = Json::object();
    // Dropping the nulls makes an unset setting a missing key for parse_window_definition: {"a":
    // 1, "b": null} is passed on as {"a": 1}.
    for (auto it = w.begin(); it != w.end(); ++it)
      if (!it->is_null()) given[it.key()] = *it;
    Result<WindowDefinition> def = parse_window_definition(given);
    if (!def) throw std::invalid_argument("window definition: " + def.error());
    s.window_definitions.push_back(std::move(def).take());
  }

  PageSecurity& sec = s.page_security;
  sec.policy = policy_line(security.at("policy"));
  // A null or other non-text value leaves dev_policy at its default, but the key itself must be
  // present.
  if (security.at("dev_policy").is_string()) sec.dev_policy = security.at("dev_policy").get<std::string>();
  sec.forbid_policy_additions = security.at("forbid_policy_additions").get<bool>();
  sec.asset_protocol = security.at("asset_protocol").at("enabled").get<bool>();
  sec.pattern = security.at("pattern").get<std::string>();
  sec.freeze_prototype = security.at("freeze_prototype").get<bool>();

  const Json& bs = build.at("build_settings");
  s.build_settings.dev_url = parse_http_url(bs.at("dev_url").get<std::string>());
  s.build_settings.frontend_dist = bs.at("frontend_dist").get<std::string>();
  s.bundle_settings.icons = build.at("bundle_settings").at("icons").get<std::vector<std::string>>();
  // The text is parsed a second time because the ordinary Json type sorts object keys, while
  // ordered_json keeps them as written.
  s.plugin_settings = nlohmann::ordered_json::parse(config.build).at("plugin_settings");

  ctx->asset_provider = AssetProvider(asset_table);

  const Json& pi = identity.at("product_info");
  ctx->product_info.name = pi.at("name").get<std::string>();
  // Reads s.version, which must be filled in by now; a malformed version stops the whole build
  // here.
  ctx->product_info.version = parse_semver(std::string(s.version));
  ctx->product_info.authors = pi.at("authors").get<std::string>();
  ctx->product_info.description = pi.at("description").get<std::string>();
  ctx->product_info.library_name = pi.at("library_name").get<std::string>();

  // Both labels must be present, since at throws on a missing key. The keys beneath them are
  // checked before build_access_lists gets the object.
  for (const char* label : {"main", "customer"})
    for (const auto& [area, ops] : access.at(label).items())
      if (!valid_window_label(area))
        throw std::invalid_argument("permission list entry under \"" + area + "\" is not an operation name");
  ctx->access_lists = build_access_lists(access);

  ctx->window_icon = default_window_icon();
  // Whatever the slot held before is destroyed here, once nothing more can fail.
  slot = std::move(ctx);
}

void build_app_context(std::unique_ptr<ShellContext>& slot, AssetTable asset_table) {
  build_app_context(slot, asset_table, embedded_config_texts());
}

// Owns the slot while it works and moves it back to the caller. The slot may come in null, since
// it is only assigned to; if building throws, what it held is freed with the parameter.
std::unique_ptr<ShellContext> context_thread_body(std::unique_ptr<ShellContext> slot, AssetTable asset_table) {
  build_app_context(slot, asset_table);
  return slot;
}

}  // namespace quenby::shell
