/*
 * Passes events to the installed sender under one mutex, so a sender must not call back into
 * Events.
 */
#include "commands/events.h"

namespace quenby {

void Events::set_sender(EventSender sender) {
  std::lock_guard lk(mu_);
  sender_ = std::move(sender);
}

void Events::send(const std::string& window, const std::string& event, const nlohmann::json& payload) {
  std::lock_guard lk(mu_);
  if (sender_) sender_(window, event, payload);
}

}  // namespace quenby
