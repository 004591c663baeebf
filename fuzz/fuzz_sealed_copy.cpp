// The sealed copy's "QNB2" text, alone and as a key file's escrow line.
#include <string>

#include "escrow/sealed_copy.h"
#include "fuzz_support.h"
#include "vault/key_file.h"

using namespace quenby;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto copy = escrow::parse_sealed_copy_text(text);
  if (copy) {
    // Both written forms read back to the same 95 bytes.
    auto a = escrow::parse_sealed_copy_text(escrow::sealed_copy_text(*copy));
    auto b = escrow::parse_sealed_copy_text(escrow::sealed_copy_compact_text(*copy));
    if (!a || !b || !(*a == *copy) || !(*b == *copy)) __builtin_trap();
    (void)escrow::key_id_text(copy->key_id());
    (void)escrow::support_key_id_text(copy->support_key_id());
  }
  (void)vault::parse_escrow_line(text);
  (void)escrow::parse_support_key_hex(text);
  return 0;
}
