/*
 * Takes one release from offer to checked package: check asks the endpoints and hands out a
 * PendingUpdate, download fills in its package, and install verifies that package again. All three
 * parse the configured key first, so an unusable key stops them before any request or use. The
 * PendingUpdate carries the state between the steps. Its mutex guards downloading and verified;
 * the other fields are set before check returns it and only read here afterwards.
 */
#include "shell/updater.h"

#include "shell/context.h"
#include "shell/updater_net.h"

#ifndef QUENBY_UPDATER_PUBKEY
#define QUENBY_UPDATER_PUBKEY ""
#endif

namespace quenby::shell {

using Json = nlohmann::json;

namespace {

constexpr long kDefaultCheckTimeoutMs = 30000;
constexpr std::size_t kMaxReleaseBytes = 1 << 20;
// 1 GiB. The package is held in memory as the answer's body until its signature is checked, so
// this is a memory bound too.
constexpr std::size_t kMaxPackageBytes = std::size_t(1) << 30;

// Takes a map or a list of pairs; a missing or null entry gives no headers. The list form keeps
// order and repeats: [["A","1"],["A","2"]] yields two headers named A.
Result<std::vector<std::pair<std::string, std::string>>> headers_of(const Json& args) {
  std::vector<std::pair<std::string, std::string>> out;
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  auto add = [&](const std::string& name, const Json& value) -> Result<void> {
    // The type test comes first because get<std::string>() throws on any other JSON type.
    if (!value.is_string() || !valid_header(name, value.get<std::string>()))
      return fail("invalid args `headers`: `" + name + "` is not a valid header");
    out.emplace_back(name, value.get<std::string>());
    return {};
  };
  if (it->is_object()) {
    for (const auto& [name, value] : it->items()) TRY_VOID(add(name, value));
  } else if (it->is_array()) {
    for (const Json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
        return fail("invalid args `headers`: expected [name, value] pairs");
      TRY_VOID(add(pair[0].get<std::string>(), pair[1]));
    }
  } else {
    return fail("invalid args `headers`: expected a map of header names to values");
  }
  return out;
}

}  // namespace

UpdaterSettings updater_settings(const ShellContext& context, const escrow::KeyConfig& keys) {
  UpdaterSettings s;
  const auto& plugins = context.shell_settings.plugin_settings;
  if (plugins.contains("updater")) {
    const auto& u = plugins.at("updater");
    // Entries that are not strings are skipped. The order is kept, and check asks in that order.
    if (u.contains("endpoints"))
      for (const auto& e : u.at("endpoints"))
        if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
    if (u.contains("pubkey") && u.at("pubkey").is_string()) s.pubkey = u.at("pubkey").get<std::string>();
  }
  // This has to run before the installed key is applied: the other way round, an empty installed
  // key would be replaced by the build's key and updates would stay on.
  if (s.pubkey.empty()) s.pubkey = QUENBY_UPDATER_PUBKEY;
  // The installed key configuration has the last word, an empty line too
  // (that turns updates off).
  if (keys.updater_key) s.pubkey = *keys.updater_key;
  s.target = this_platform(context.shell_settings.version);
  return s;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

Result<MinisignKey> Updater::key() const {
  auto k = parse_minisign_pubkey(settings_.pubkey);
  if (!k) return fail("updates are off: " + k.error());
  return k;
}

bool Updater::configured() const { return key().ok() && !settings_.endpoints.empty(); }

Result<std::shared_ptr<PendingUpdate>> Updater::check(const Json& args, const std::atomic<bool>& cancel) {
  TRY_ASSIGN(MinisignKey k, key());
  TRY_ASSIGN(auto headers, headers_of(args));
  long timeout = kDefaultCheckTimeoutMs;
  // A missing or null timeout keeps the default; zero, negative and non-numeric values are
  // refused. A fraction is cut off, so 1500.7 becomes 1500.
  if (auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() <= 0) return fail("invalid args `timeout`: expected milliseconds");
    timeout = static_cast<long>(it->get<double>());
  }
  if (settings_.endpoints.empty()) return fail("updates are off: no update endpoint is configured");

  // The endpoints in order; the first that answers with a release (or with
  // "no update") decides.
  std::string last_error;
  for (const std::string& endpoint : settings_.endpoints) {
    HttpGet get;
    get.url = fill_endpoint(endpoint, settings_.target);
    get.headers = headers;
    get.timeout_ms = timeout;
    get.max_bytes = kMaxReleaseBytes;
    get.ca_file = settings_.test_ca_file;
    get.cancel = &cancel;
    auto answer = https_get(get);
    if (!answer) {
      last_error = answer.error();
      continue;
    }
    // A success holding a null pointer means "no update". This test must precede the range test,
    // since 204 lies within 200 to 299 and would go on to be parsed as a release.
    if (answer->status == 204) return std::shared_ptr<PendingUpdate>();
    if (answer->status < 200 || answer->status >= 300) {
      last_error = get.url + " answered with status " + std::to_string(answer->status);
      continue;
    }
    auto release = parse_release(answer->body, settings_.target);
    if (!release) {
      last_error = release.error();
      continue;
    }
    // From here a failure ends the whole check instead of moving to the next endpoint, as the
    // release that parsed decides. An equal version gives 0 and so no offer.
    TRY_ASSIGN(int order, compare_versions(release->version, settings_.target.current_version));
    if (order <= 0) return std::shared_ptr<PendingUpdate>();  // never a downgrade
    // The page trusts the version named in the trusted comment: it must be
    // our key's before the offer goes out.
    TRY_ASSIGN(MinisignSignature sig, parse_minisign_signature(release->signature));
    TRY_VOID(verify_trusted_comment(k, sig));
    auto update = std::make_shared<PendingUpdate>();
    update->release = std::move(release).take();
    update->current_version = settings_.target.current_version;
    update->signature = std::move(sig);
    return update;
  }
  return fail("could not fetch a valid release description from the update endpoints: " + last_error);
}

Result<void> Updater::download(PendingUpdate& update, const std::function<void(Json)>& on_event,
                               const std::atomic<bool>& cancel) {
  TRY_ASSIGN(MinisignKey k, key());
  {
    // Testing and setting the flag under one lock lets a single caller start. The lock is released
    // before the transfer, so a second caller is refused at once instead of waiting.
    std::lock_guard lk(update.mu);
    if (update.downloading) return fail("the update is already being downloaded");
    // on_event runs with the mutex held here, so it must not lock this update itself.
    if (update.verified) {
      // A finished download is not fetched again.
      on_event(Json{{"event", "Finished"}});
      return {};
    }
    update.downloading = true;
  }
  HttpGet get;
  get.url = update.release.url;
  get.max_bytes = kMaxPackageBytes;
  get.ca_file = settings_.test_ca_file;
  get.cancel = &cancel;
  get.on_start = [&](std::optional<std::uint64_t> length) {
    on_event(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
  };
  get.on_piece = [&](std::size_t n) { on_event(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}}); };
  auto answer = https_get(get);
  // Clears the flag and passes the result through. Each failure return below goes through it; one
  // that did not would leave later downloads refused.
  auto done = [&](Result<void> r) {
    std::lock_guard lk(update.mu);
    update.downloading = false;
    return r;
  };
  if (!answer) return done(answer.failure());
  if (answer->status < 200 || answer->status >= 300)
    return done(fail("the download from " + get.url + " answered with status " + std::to_string(answer->status)));
  // Unverified bytes are dropped right here; nothing of them is kept.
  if (auto ok = verify_minisign(k, update.signature, answer->body); !ok) return done(ok.failure());
  {
    // The package and the flag change under one lock, so another caller sees either a running
    // download or a finished one.
    std::lock_guard lk(update.mu);
    update.verified = std::move(answer->body);
    update.downloading = false;
  }
  // Sent after the package is stored and the lock released, so an install made in response finds
  // it.
  on_event(Json{{"event", "Finished"}});
  return {};
}

Result<void> Updater::install(PendingUpdate& update) {
  TRY_ASSIGN(MinisignKey k, key());
  std::lock_guard lk(update.mu);
  if (!update.verified) return fail("the update has not been downloaded");
  // Checked again right before use: only verified bytes may ever run.
  TRY_VOID(verify_minisign(k, update.signature, *update.verified));
  // Reached only with a package that verified again; a bad one returns its own failure above.
  return fail(kInstallUnavailable);
}

// Takes no lock, as it reads none of the fields that download changes.
Json Updater::describe(const PendingUpdate& u) {
  return Json{{"currentVersion", u.current_version},
              {"version", u.release.version},
              {"date", u.release.pub_date ? Json(*u.release.pub_date) : Json(nullptr)},
              {"body", u.release.notes},
              {"rawJson", u.release.raw}};
}

}  // namespace quenby::shell
