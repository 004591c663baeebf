#pragma once
#include <string>
#include <system_error>

namespace quenby::platform {

// The system's message for an error number, then " (os error N)".
std::string os_error_text(int err);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace quenby::platform
