#pragma once
// Where the sealed copy of the database key is kept: the key file's escrow
// line and a recovery request file per key in the backups folder, meant to
// travel with the backups. The refresh that keeps both current for the
// open database's key, and the listing that gathers copies for the
// recovery screen, read and write key files: vault/key_file_escrow.h.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "escrow/sealed_copy.h"

namespace quenby::escrow {

inline constexpr std::string_view kBackupsFolderName = "backups";
inline constexpr std::string_view kRequestPrefix = "quenby-recovery-";
inline constexpr std::string_view kRequestSuffix = ".txt";

// What a refresh achieved; never a failure of its own.
struct EscrowStatus {
  bool escrowed = false;     // the key file holds the current key's copy
  bool escrow_full = false;  // ... and so does its request file
  bool escrow_made = false;  // this refresh wrote a copy somewhere
  std::optional<std::string> escrow_error;
};

// "quenby-recovery-" + the 8 symbols of the key id + ".txt".
std::filesystem::path recovery_request_path(const std::filesystem::path& backups, const KeyId& id);

// The request file's 13 CR LF lines.
std::string recovery_request_text(const SealedCopy& copy);

// Writes the copy's request file by way of a ".tmp" name, flushed, moved
// and read back. True: written; false: it already held this copy.
Result<bool> write_recovery_request(const std::filesystem::path& backups, const SealedCopy& copy);

// The copy that starts at the first line beginning "QNB2"; only white
// space may follow it.
Result<SealedCopy> read_recovery_request(std::string_view text);

// The file reads as UTF-8 and holds exactly this copy.
bool request_file_holds(const std::filesystem::path& path, const SealedCopy& copy);

// A copy found by the listing; `current` only for the escrow line of the
// file named exactly "quenby.key".
struct FoundCopy {
  SealedCopy copy;
  bool current = false;
};

struct RecoveryRequestEntry {
  std::string key_id;       // key_id_text of bytes 5..9
  std::string support_key;  // bytes 1..4, 8 upper-case hex digits
  std::string text;         // sealed_copy_text
  bool current = false;
};

RecoveryRequestEntry recovery_request_entry(const FoundCopy& found);

}  // namespace quenby::escrow
