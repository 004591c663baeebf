#pragma once
// Events the core sends to a window's page while a command runs. The core
// knows no window system: whoever feeds the dispatcher (the window shell,
// quenby-host) installs the sender and carries each event its own way.
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>

namespace quenby {

// To the page of `window`: the event's name and its JSON payload.
using EventSender = std::function<void(const std::string& window, const std::string& event, const nlohmann::json& payload)>;

class Events {
 public:
  // Replaces the sender; an empty one drops events. Waits for a send in
  // progress, so a caller that goes can take its sender away safely.
  void set_sender(EventSender sender);
  void send(const std::string& window, const std::string& event, const nlohmann::json& payload);

 private:
  std::mutex mu_;
  EventSender sender_;
};

}  // namespace quenby
