#include "platform/process.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>

namespace quenby::platform {

void init_process() {
  ::umask(077);
  if (sodium_init() < 0) std::abort();
}

}  // namespace quenby::platform
