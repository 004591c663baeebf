#pragma once
// The sealed copy as the key files carry it: the refresh that writes it into
// the key file, its copy and the request files, and the listing that reads
// copies back from them. The key files are the vault's, so these sit here,
// above the escrow's request files (escrow/recovery_copy.h).
#include <filesystem>
#include <vector>

#include "escrow/recovery_copy.h"
#include "vault/key_file.h"

namespace quenby::escrow {

// Seals the key of `key_file` (the open database's, state ok) for the
// configured support key, puts the copy into the key file, its ".bak" copy
// and the request file, and leaves request files for older keys that
// moved-aside key files still hold. Creates the backups folder.
EscrowStatus refresh_recovery_copy(const std::filesystem::path& data_folder, const vault::KeyFile& key_file);

// Copies of keys this computer can no longer read, one per key id, the
// key file's own first. Reads files only; every problem just leaves a copy
// out.
std::vector<FoundCopy> list_recovery_requests(const std::filesystem::path& data_folder,
                                              const std::filesystem::path& backups);

}  // namespace quenby::escrow
