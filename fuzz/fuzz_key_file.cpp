// "quenby.key" as found on disk: parsed directly, then read through the
// main-file-or-copy path with the fuzzed bytes as the main file.
#include <string>

#include "fuzz_support.h"
#include "platform/random.h"
#include "vault/key_file.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {
fs::path g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = fuzz::empty_folder("keyfile") / "quenby.key";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_bytes(g_file, data, size);
  vault::KeyFile kf = vault::parse_key_file(g_file);
  if (kf.is_unreadable() && kf.error.empty()) __builtin_trap();
  (void)vault::parse_escrow_line(fuzz::as_text(data, size));
  return 0;
}
