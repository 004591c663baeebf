#pragma once
// The entry of the shell's own operations ("plugin:<area>|<op>"): checks
// every call against the permission lists from the caller's real label and
// origin, then runs it. Files, paths, application facts, resources and the
// updater live here, free of GTK; windows, web views, events and the
// process are the host's.
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/command.h"
#include "shell/permissions.h"
#include "shell/updater.h"

namespace quenby::shell {

struct ShellContext;

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // On the thread the call came in on.
  virtual Result<nlohmann::json> window_op(const CallOrigin& caller, const std::string& op,
                                           const nlohmann::json& args) = 0;
  virtual Result<nlohmann::json> webview_op(const CallOrigin& caller, const std::string& op,
                                            const nlohmann::json& args) = 0;
  virtual Result<nlohmann::json> event_op(const CallOrigin& caller, const std::string& op,
                                          const nlohmann::json& args) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  // From any thread: one event to one window; a window that is gone misses it.
  virtual void post_event(const std::string& window, const std::string& event, const nlohmann::json& payload) = 0;
  // Starts one of the program's own commands, answered from a worker; false
  // when the name is not one of them.
  virtual bool app_command(Call call, Reply reply) = 0;
};

// Called exactly once per call; from a worker thread for the updater's calls.
using OpReply = std::function<void(Result<nlohmann::json>)>;

class Operations {
 public:
  Operations(const ShellContext& context, std::function<Result<std::filesystem::path>()> data_folder,
             ShellHost& host, UpdaterSettings updater);
  ~Operations();  // cancels the updater's transfers and waits for them
  Operations(const Operations&) = delete;
  Operations& operator=(const Operations&) = delete;

  void call(const CallOrigin& caller, const std::string& key, const nlohmann::json& args, OpReply reply);
  // The program's own commands: refused from a page of another origin.
  Result<void> admit_app_command(const CallOrigin& caller, const std::string& name) const;

 private:
  struct FileResource {
    int fd;
    std::string path;
    FileResource(int f, std::string p) : fd(f), path(std::move(p)) {}
    FileResource(const FileResource&) = delete;
    FileResource& operator=(const FileResource&) = delete;
    ~FileResource();
  };
  using Resource = std::variant<std::shared_ptr<FileResource>, std::shared_ptr<PendingUpdate>>;

  Result<nlohmann::json> run(const CallOrigin& caller, const std::string& area, const std::string& op,
                             const Grants& grants, const nlohmann::json& args);
  Result<nlohmann::json> file_op(const std::string& op, const Grants& grants, const nlohmann::json& args);
  Result<nlohmann::json> path_op(const std::string& op, const nlohmann::json& args);
  void updater_op(const CallOrigin& caller, const std::string& op, const nlohmann::json& args, OpReply reply);
  void write_select(const CallOrigin& caller, const nlohmann::json& args, OpReply reply);
  void in_background(std::function<void()> job);

  std::uint64_t keep(Resource r);
  Result<Resource> resource(const nlohmann::json& args);

  const ShellContext& context_;
  std::function<Result<std::filesystem::path>()> data_folder_;
  ShellHost& host_;
  Updater updater_;

  std::mutex mu_;
  std::map<std::uint64_t, Resource> resources_;
  std::uint64_t next_rid_ = 1;
  std::atomic<bool> cancel_{false};
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> jobs_;
};

// "<key> is not available on this platform".
std::string unavailable(const std::string& key);

}  // namespace quenby::shell
