/*
 * Sets the process's file mask, starts libsodium, and counts the cores open to it.
 */
#include "platform/process.h"

#include <sched.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace quenby::platform {

void init_process() {
  ::umask(077);
  // sodium_init answers 1 when it has already run, so only a negative answer is a failure.
  if (sodium_init() < 0) std::abort();
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace quenby::platform
