// The reset code the support desk sends back, as the owner types it.
#include "fuzz_support.h"
#include "owner_reset/reset_code.h"

using namespace quenby;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)owner_reset::read_reset_code(fuzz::as_text(data, size));
  return 0;
}
