// The owner's pending reset file. Without a database key any text is the
// body, so the line reader is reached; with one, the MAC line is read first.
#include "fuzz_support.h"
#include "owner_reset/pending_file.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {
fs::path g_folder;
platform::SecretKey g_key;
constexpr std::uint32_t kUser = 7;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz::empty_folder("pending");
  for (std::size_t i = 0; i < g_key.size(); ++i) g_key.data()[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  const std::string name = owner_reset::pending_file_name(kUser);
  fuzz::write_bytes(g_folder / name, data, size);

  auto plain = owner_reset::load_pending_request(g_folder, nullptr, kUser);
  if (plain) {
    // A request it accepts is one it would write again the same way.
    if (!owner_reset::write_pending_request(g_folder, nullptr, *plain)) __builtin_trap();
    auto again = owner_reset::load_pending_request(g_folder, nullptr, kUser);
    if (!again || !(*again == *plain)) __builtin_trap();
  }
  fuzz::write_bytes(g_folder / name, data, size);
  (void)owner_reset::load_pending_request(g_folder, &g_key, kUser);
  (void)owner_reset::open_sealed_file(&g_key, name, text);
  (void)owner_reset::reduce_made_text(text);
  (void)owner_reset::hex_decode_exact(text, 10);
  return 0;
}
