#pragma once
// The owner's open reset request kept as a small text file in the data
// folder, sealed with a MAC under a key derived from the database key while
// the database is encrypted, and erased on demand.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "owner_reset/reset_code.h"
#include "platform/secret.h"

namespace quenby::owner_reset {

// HMAC of the database key over a fixed label; none for a plain database.
std::optional<platform::SecretKey> reset_sealing_key(const platform::SecretKey* db_key);

// "owner-reset-<user>.pending"
std::string pending_file_name(std::uint32_t user);

// "mac ", 64 lower-case hex digits of HMAC(key, name, 0, body), LF.
std::string local_file_mac(const platform::SecretKey& key, std::string_view name, std::string_view body);
std::string seal_local_file(const platform::SecretKey* key, std::string_view name, std::string_view body);
// The body of a properly sealed text (any text when there is no key).
std::optional<std::string> open_sealed_file(const platform::SecretKey* key, std::string_view name,
                                            std::string_view text);

Result<void> write_pending_request(const std::filesystem::path& folder, const platform::SecretKey* key,
                                   const PendingResetRequest& request);
// Every missing, damaged, forged or foreign file is no request.
std::optional<PendingResetRequest> load_pending_request(const std::filesystem::path& folder,
                                                        const platform::SecretKey* key, std::uint32_t user);

// Letters, digits, blank, "-", "." and ":", at most 32 of them, trimmed.
std::string reduce_made_text(std::string_view text);
// Exactly 2n hex digits of either case.
std::optional<std::vector<std::uint8_t>> hex_decode_exact(std::string_view text, std::size_t n);

// Removes the file, or empties it when it cannot be removed. Reports nothing.
void erase_file(const std::filesystem::path& path);
void erase_pending_request(const std::filesystem::path& folder, std::uint32_t user);
// Erases every "owner-reset-*.pending" in the folder.
void sweep_pending_requests(const std::filesystem::path& folder);

}  // namespace quenby::owner_reset
