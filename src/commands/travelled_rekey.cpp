#include "commands/travelled_rekey.h"

#include <optional>
#include <string>
#include <system_error>

#include "commands/encrypt_plain.h"
#include "commands/key_decision.h"
#include "escrow/sealed_copy.h"
#include "escrow/text_file.h"
#include "vault/travelled_key.h"

namespace quenby::vault {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// A failure to delete changes nothing the caller could act on.
void remove_travelled_file(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kTravelledKeyName, ec);
}

// Whether one line of the file, trimmed, is exactly `id` (case included).
bool names_key(std::string_view text, std::string_view id) {
  while (true) {
    const auto end = text.find('\n');
    if (trim(text.substr(0, end)) == id) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

Result<KeyFile> rotate_key(const fs::path& folder, const KeyFile& key_file) {
  TRY_ASSIGN(platform::SecretKey fresh, fresh_key());
  // install_new_key_file takes the fresh key over and wipes it; from here
  // on the only copy is in the record it answers.
  TRY_ASSIGN(KeyFile installed, install_new_key_file(folder, std::move(fresh), false));
  TRY_VOID(encrypt_in_place(folder, &key_file.key, installed.key, std::nullopt));
  remove_travelled_file(folder);
  return installed;
}

Result<KeyFile> check_travelled_key(const fs::path& folder, const fs::path& database, KeyFile key_file) {
  const std::string id = escrow::key_id_text(escrow::key_id(key_file.key));
  auto text = escrow::read_utf8_file(folder / kTravelledKeyName);
  if (!text || !names_key(*text, id)) {
    remove_travelled_file(folder);
    return key_file;
  }
  if (!escrow::usable_support_key()) return key_file;

  auto rotated = rotate_key(folder, key_file);
  key_file.key.wipe();
  if (rotated) return std::move(rotated).take();
  // Cut short: the key files and the database may now disagree; the key
  // decision over what lies in the folder brings them together again.
  return open_database_core(folder, database);
}

}  // namespace quenby::vault
