// The application context, the embedded page and the window settings: the
// parts of the shell that need no display.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/asset_provider.h"
#include "shell/context.h"
#include "shell/window_definition.h"

namespace quenby::shell {
namespace {

// Starts from an empty slot on every call, so tests share no context.
std::unique_ptr<ShellContext> built() {
  std::unique_ptr<ShellContext> slot;
  build_app_context(slot, embedded_asset_table());
  return slot;
}

TEST(ShellContext, IdentityVersionIconsAndTheOneWindow) {
  auto ctx = built();
  ASSERT_TRUE(ctx);
  const ShellSettings& s = ctx->shell_settings;
  EXPECT_EQ(s.display_name, "Quenby");
  EXPECT_EQ(s.executable_name, "quenby");
  EXPECT_EQ(s.identifier, "com.brackmoor.quenby");
  EXPECT_EQ(s.version, "2.1.5");
  const SemVer& v = ctx->product_info.version;
  // The version is held both as text and as numbers; joining the numbers again shows that the two
  // agree.
  EXPECT_EQ(std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch), s.version);
  EXPECT_TRUE(v.pre_release.empty() && v.build.empty());
  EXPECT_EQ(ctx->product_info.library_name, "vellmark");

  EXPECT_FALSE(ctx->app_icon);
  ASSERT_TRUE(ctx->window_icon);
  EXPECT_EQ(ctx->window_icon->width, 16u);
  EXPECT_EQ(ctx->window_icon->height, 16u);
  const std::uint8_t* px = ctx->window_icon->rgba;
  // Pixels are stored row by row, 16 to a row and 4 bytes each, with alpha last. Indexes 0, 15,
  // 240 and 255 are therefore the four corners, which must be fully transparent.
  for (int corner : {0, 15, 240, 255}) EXPECT_EQ(px[corner * 4 + 3], 0) << corner;
  // Row 8, column 8 is pixel 136, whose alpha is byte 547. It must be opaque, so an entirely blank
  // icon fails.
  EXPECT_EQ(px[(8 * 16 + 8) * 4 + 3], 255);

  // Only "main" is configured; the page creates the customer display.
  ASSERT_EQ(s.window_definitions.size(), 1u);
  const WindowDefinition& main = s.window_definitions[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quenby");
  EXPECT_TRUE(main.maximized);
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(main.max_width || main.max_height);

  EXPECT_EQ(s.build_settings.dev_url.port, 1420);
  const auto& updater = s.plugin_settings.at("updater");
  EXPECT_EQ(updater.begin().key(), "endpoints");
  EXPECT_EQ(updater.at("endpoints").size(), 2u);
}

TEST(ShellContext, PolicyIsTheFiveDirectivesInOrder) {
  auto ctx = built();
  const std::string& p = ctx->shell_settings.page_security.policy;
  EXPECT_EQ(p.rfind("default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; "
                    "connect-src 'self' ipc: http://ipc.localhost https://*.",
                    0),
            0u)
      << p;
  EXPECT_FALSE(ctx->shell_settings.page_security.forbid_policy_additions);
  EXPECT_EQ(ctx->shell_settings.page_security.pattern, "brownfield");
}

// Each case spoils one text in a copy of the good set, so the failure can only come from that
// text. Both builds use the same slot, which must still be empty at the end.
TEST(ShellContext, ABrokenConstantTextStopsTheBuild) {
  ConfigTexts good = embedded_config_texts();
  std::unique_ptr<ShellContext> slot;
  ConfigTexts bad_json = good;
  bad_json.window = "{ not json";
  EXPECT_ANY_THROW(build_app_context(slot, embedded_asset_table(), bad_json));
  std::string ctx_text(good.context);
  // Seven characters are the version with its two quotes. Should the text no longer contain it,
  // find returns npos and replace throws outside the expectation, so the test fails instead of
  // passing for the wrong reason.
  ctx_text.replace(ctx_text.find("\"2.1.5\""), 7, "\"2.1\"");
  ConfigTexts bad_version = good;
  bad_version.context = ctx_text;
  EXPECT_ANY_THROW(build_app_context(slot, embedded_asset_table(), bad_version));
  EXPECT_FALSE(slot) << "no partial context is handed on";
}

TEST(ShellContext, VersionAndAddressParsers) {
  // The pre-release part ends at the plus sign, and dots inside either part are kept.
  SemVer v = parse_semver("10.0.3-beta.1+build.7");
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, "beta.1");
  EXPECT_EQ(v.build, "build.7");
  // Exactly three numeric parts are required; a leading zero as in "02", an empty part and a
  // letter are refused too.
  for (const char* bad : {"2.1", "2.1.5.0", "02.1.5", "2.x.5", "", "2..5"})
    EXPECT_ANY_THROW(parse_semver(bad)) << bad;

  Url u = parse_http_url("http://localhost:1420/");
  EXPECT_EQ(u.host, "localhost");
  EXPECT_EQ(u.port, 1420);
  EXPECT_EQ(u.path, "/");
  // In turn: no scheme, a scheme other than http, an empty host, a port above 65535, and a colon
  // with no port after it.
  for (const char* bad : {"localhost:1420", "ftp://x/", "http://:80/", "http://h:99999/", "http://h:/"})
    EXPECT_ANY_THROW(parse_http_url(bad)) << bad;
}

TEST(AssetProvider, ServesTheEmbeddedPageDecompressed) {
  AssetProvider provider(embedded_asset_table());
  ASSERT_FALSE(provider.assets().empty());
  // Strictly less, so two entries with the same path fail as well as a wrong order.
  for (size_t i = 1; i < provider.assets().size(); ++i)
    EXPECT_LT(provider.assets()[i - 1].path, provider.assets()[i].path) << "sorted for the binary search";
  std::optional<std::string> index = provider.get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find("<html"), std::string::npos);
  for (const auto& e : provider.assets()) {
    auto body = provider.get(e.path);
    ASSERT_TRUE(body) << e.path;
    EXPECT_EQ(body->size(), e.plain_size);
  }
  EXPECT_FALSE(provider.get("/missing.js"));
  // Paths are looked up with their leading slash; the bare name is a miss.
  EXPECT_FALSE(provider.get("index.html"));
  for (const auto& h : provider.csp_hashes("/index.html")) {
    // A quoted source is 53 characters: 2 quotes, 7 for "sha256-" and 44 for the base64 of a
    // 32-byte digest.
    EXPECT_EQ(h.size(), 53u) << h;
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u) << h;
  }
}

TEST(AssetProvider, ACorruptEntryIsNotServed) {
  const std::string plain = "console.log('hello');";
  std::string packed(plain.size() + 64, '\0');
  // Goes in as the room available and comes back as the packed length, which the entries below use
  // in place of packed.size().
  size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
  // All three share one packed stream. The second drops its last two bytes, so the stream never
  // finishes; the third is whole but declares 22 plain bytes where 21 come out. The paths are in
  // ascending order, as the lookup needs.
  const AssetEntry entries[] = {
      {"/good.js", bytes, size, plain.size()},
      {"/short.js", bytes, size - 2, plain.size()},
      {"/wrong-size.js", bytes, size, plain.size() + 1},
  };
  AssetProvider provider(AssetTable{entries, {}, {}});
  EXPECT_EQ(provider.get("/good.js"), plain);
  EXPECT_FALSE(provider.get("/short.js"));
  EXPECT_FALSE(provider.get("/wrong-size.js"));
}

TEST(AssetProvider, MimeTypes) {
  // The extension is matched without regard to case, and a dot in a folder name, as in
  // "/assets.d/noext", does not count as one.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/a.CSS", "text/css"},         {"/assets/khmer-9f.woff2", "font/woff2"},
      {"/assets/sqlite3.wasm", "application/wasm"}, {"/favicon.svg", "image/svg+xml"},
      {"/assets.d/noext", "application/octet-stream"}, {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type(path), type) << path;
}

// Without hashes the policy stays as it is. With them, an existing script directive gets them at
// its end. A missing one is added with 'self', because script-src replaces default-src for scripts
// and our own files would otherwise be blocked.
TEST(ServedPolicy, HashesGoIntoTheScriptDirective) {
  const std::string base = "default-src 'self'; img-src 'self' data:";
  EXPECT_EQ(served_policy(base, {}), base);
  EXPECT_EQ(served_policy(base, {"'sha256-A'", "'sha256-B'"}),
            "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(served_policy("default-src 'self'; script-src 'self' blob:", {"'sha256-A'"}),
            "default-src 'self'; script-src 'self' blob: 'sha256-A'");
  // "script-src-elem" is another directive, not the script directive.
  EXPECT_EQ(served_policy("script-src-elem 'self'", {"'sha256-A'"}),
            "script-src-elem 'self'; script-src 'self' 'sha256-A'");
}

TEST(WindowDefinition, PageOptionsForTheCustomerDisplay) {
  auto w = parse_window_definition(nlohmann::json{
      {"label", "customer"}, {"url", "index.html?display=1"}, {"width", 820}, {"height", 640},
      {"minWidth", 480}, {"minHeight", 400}, {"title", "Customer"}});
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->label, "customer");
  EXPECT_EQ(w->url, "index.html?display=1");
  EXPECT_EQ(w->min_width, 480);
  EXPECT_FALSE(w->maximized) << "keys not given keep the shell's values";
  EXPECT_TRUE(w->resizable);

  // An empty map is valid and yields a complete definition, label included.
  auto defaults = parse_window_definition(nlohmann::json::object());
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->label, "main");
  EXPECT_EQ(defaults->width, 800);
  EXPECT_EQ(defaults->height, 600);
}

TEST(WindowDefinition, RefusesUnknownKeysWrongKindsAndBadLabels) {
  // A misspelt key is refused rather than ignored, and values are not converted: "820" is no
  // number and 1 is no boolean.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {{{"label", "x"}, {"widht", 10}}, "unknown window option `widht`"},
      {{{"label", "x"}, {"width", "820"}}, "invalid window option `width`: expected a number"},
      {{{"label", "x"}, {"maximized", 1}}, "invalid window option `maximized`: expected a boolean"},
      {{{"label", "x"}, {"width", 0}}, "invalid window size: width and height must be positive"},
      {{{"label", "a b"}}, "invalid window label `a b`"},
      {{{"label", ""}}, "invalid window label ``"},
      {nlohmann::json::array(), "invalid window options: expected a map"},
  };
  for (const auto& [options, text] : cases) {
    auto w = parse_window_definition(options);
    ASSERT_FALSE(w) << options;
    // Only the start of the message is compared, so it may go on with further detail.
    EXPECT_EQ(w.error().rfind(text, 0), 0u) << w.error();
  }
}

// The switch is joined with "?" when there is no query and "&" when there is one, but nothing is
// added after a query that is empty or already ends in "&". It goes before the fragment:
// "?a=1&#top" becomes "?a=1&restarted=1#top", since text after "#" would not be part of the query.
TEST(WindowDefinition, ARestartedPageCarriesTheSwitch) {
  const std::pair<const char*, const char*> cases[] = {
      {"quenby://localhost/index.html", "quenby://localhost/index.html?restarted=1"},
      {"quenby://localhost/index.html?display=1", "quenby://localhost/index.html?display=1&restarted=1"},
      {"quenby://localhost/index.html?", "quenby://localhost/index.html?restarted=1"},
      {"quenby://localhost/index.html#top", "quenby://localhost/index.html?restarted=1#top"},
      {"quenby://localhost/index.html?a=1&#top", "quenby://localhost/index.html?a=1&restarted=1#top"},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(restarted_page_uri(uri), want) << uri;
}

}  // namespace
}  // namespace quenby::shell
