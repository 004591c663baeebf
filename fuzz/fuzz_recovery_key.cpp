// The recovery key as the owner types it back.
#include "fuzz_support.h"
#include "helpers/crockford.h"

using namespace quenby;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  auto key = vault::parse_recovery_key(text);
  if (key) {
    // Whatever it accepts must print back to a text it accepts as the same key.
    auto again = vault::parse_recovery_key(vault::format_recovery_key(*key));
    if (!again || !again->equals(*key)) __builtin_trap();
  } else if (key.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
