/*
 * Records which key has been outside the computer by writing its id, not the key itself, to a
 * small file.
 */
#include "vault/travelled_key.h"

#include <string>

#include "escrow/sealed_copy.h"
#include "vault/key_file.h"

namespace quenby::vault {

namespace fs = std::filesystem;

Result<void> note_travelled_key(const fs::path& folder, const platform::SecretKey& key) {
  const std::string line = escrow::key_id_text(escrow::key_id(key)) + "\n";
  // Borrows the bytes of `line`, which must live until the write returns.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
  auto written = write_file_flushed(folder / kTravelledKeyName, bytes, false);
  if (!written) return step_failed("writing " + std::string(kTravelledKeyName), written.error());
  return {};
}

}  // namespace quenby::vault
