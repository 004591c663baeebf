#pragma once
// The shell's updater: asks the endpoints for a release, downloads the
// package and checks its minisign signature against the configured key.
// Without a valid key updates are off; nothing unverified is ever kept.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "escrow/config.h"
#include "shell/updater_core.h"

namespace quenby::shell {

struct ShellContext;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public key file
  UpdateTarget target;
  // Tests only: a CA to trust in place of the system's. The program never
  // sets it.
  std::optional<std::string> test_ca_file;
};

// The program's settings: the endpoints of the plugin settings, and the
// key of the installed key configuration, else the one the build was given.
UpdaterSettings updater_settings(const ShellContext& context, const escrow::KeyConfig& keys);

// One offered release, held by the page as a resource between the check,
// the download and the install.
struct PendingUpdate {
  Release release;
  std::string current_version;
  MinisignSignature signature;
  std::mutex mu;
  bool downloading = false;
  std::optional<std::string> verified;  // the package, once it verified
};

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // {timeout: ms, headers: {name: value}}: a release newer than the
  // program, or nothing.
  Result<std::shared_ptr<PendingUpdate>> check(const nlohmann::json& args, const std::atomic<bool>& cancel);
  // Events {event: "Started", data: {contentLength}}, {event: "Progress",
  // data: {chunkLength}}, {event: "Finished"}; Finished only once the
  // package verified.
  Result<void> download(PendingUpdate& update, const std::function<void(nlohmann::json)>& on_event,
                        const std::atomic<bool>& cancel);
  Result<void> install(PendingUpdate& update);

  // The check's answer for the page.
  static nlohmann::json describe(const PendingUpdate& update);
  // Whether a check can ask anyone: a valid key and an endpoint. Without
  // them the program looks for no updates, and the page says so.
  bool configured() const;

 private:
  Result<MinisignKey> key() const;
  UpdaterSettings settings_;
};

inline constexpr const char* kInstallUnavailable =
    "installing updates is not available on this platform: there is no installer for it";

}  // namespace quenby::shell
