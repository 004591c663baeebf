#include "vault/key_file_escrow.h"

#include "platform/paths.h"

namespace quenby::escrow {

namespace fs = std::filesystem;

namespace {

EscrowStatus fell_short(std::string why) {
  EscrowStatus s;
  s.escrow_error = std::move(why);
  return s;
}

}  // namespace

EscrowStatus refresh_recovery_copy(const fs::path& folder, const vault::KeyFile& key_file) {
  fs::path backups = folder / std::string(kBackupsFolderName);
  (void)platform::create_private_dirs(backups);  // later steps report their own failures

  auto support_key = usable_support_key();
  if (!support_key) return EscrowStatus{};
  if (!key_file.is_ok()) return fell_short("the key file did not read back with its recovery copy");
  const platform::SecretKey& key = key_file.key;

  auto sealed = seal_key(key, *support_key);
  if (!sealed) return fell_short(sealed.error());
  const SealedCopy& copy = *sealed;

  bool key_file_written = false;
  if (key_file.sealed_copy && *key_file.sealed_copy == copy) {
    // The key file is current; its copy may still lack the line. Failures
    // here leave the copy as it was and do not stop the refresh.
    fs::path bak = folder / std::string(vault::kKeyCopyName);
    vault::KeyFile held = vault::parse_key_file(bak);
    bool current = held.holds(key) && held.sealed_copy && *held.sealed_copy == copy;
    if (!current) {
      if (auto text = vault::key_file_text(key, key_file.recovery_saved))
        (void)vault::replace_key_file(folder, bak, "-bak", *text, key);
    }
  } else {
    auto written = vault::write_key_file(folder, key, key_file.recovery_saved, false);
    if (!written) return fell_short(written.error());
    if (!written->sealed_copy || !(*written->sealed_copy == copy))
      return fell_short("the key file did not read back with its recovery copy");
    key_file_written = true;
  }

  // Older keys that moved-aside key files still hold get their own request
  // files; nothing here counts toward the answer.
  for (const platform::SecretKey& old : vault::find_orphan_keys(folder)) {
    if (old.equals(key)) continue;
    if (auto old_copy = seal_key(old, *support_key)) (void)write_recovery_request(backups, *old_copy);
  }

  EscrowStatus status;
  status.escrowed = true;
  auto request = write_recovery_request(backups, copy);
  if (request) {
    status.escrow_full = true;
    status.escrow_made = *request || key_file_written;
  } else {
    status.escrow_error = request.error();
    status.escrow_made = key_file_written;
  }
  return status;
}

}  // namespace quenby::escrow
