#include "platform/os_error.h"

#include <cstring>

namespace quenby::platform {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r may answer a static string instead of filling buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quenby::platform
