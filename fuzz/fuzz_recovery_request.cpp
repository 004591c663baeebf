// The recovery request file that travels with the backups, read alone and
// by the listing that gathers copies from the data and backups folders.
#include <string>

#include "escrow/recovery_copy.h"
#include "fuzz_support.h"
#include "vault/key_file_escrow.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {
fs::path g_folder;
fs::path g_backups;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz::empty_folder("recovery");
  g_backups = g_folder / "backups";
  fs::create_directories(g_backups);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto copy = escrow::read_recovery_request(text);
  if (copy) {
    auto again = escrow::read_recovery_request(escrow::recovery_request_text(*copy));
    if (!again || !(*again == *copy)) __builtin_trap();
  }
  fuzz::write_bytes(g_backups / "quenby-recovery-0000FUZZ.txt", data, size);
  fuzz::write_bytes(g_folder / "quenby.key.other-1-1", data, size);
  for (const auto& found : escrow::list_recovery_requests(g_folder, g_backups))
    (void)escrow::recovery_request_entry(found);
  return 0;
}
