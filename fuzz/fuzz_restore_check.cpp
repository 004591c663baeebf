// The restore check fed with mutated database files: plain SQLite and
// SQLCipher files under the open database's key (seeds of both kinds).
#include "commands/restore.h"
#include "fuzz_support.h"
#include "vault/restore_check.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {
fs::path g_folder;
platform::SecretKey g_key;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz::empty_folder("restore");
  g_key = fuzz::restore_key();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::write_bytes(g_folder / std::string(vault::kStagingName), data, size);
  auto check = vault::check_restore_candidate(g_folder, &g_key, nullptr);
  if (check) {
    (void)restore_check_text(*check);
    if (!check->ok && !check->needs_key && !check->reason) __builtin_trap();
  }
  return 0;
}
