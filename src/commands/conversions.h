#pragma once
// What db_open's conversions of plain and old files are given: the age of
// plain copies and the name of the plain copy kept before encrypting.
#include <optional>
#include <string>

namespace quenby {

// Owner's plain copies older than this are deleted at every opening.
inline constexpr int kPlainCopyDays = 7;

// "quenby-backup-<stamp>-before-encryption.db"; a missing or malformed
// stamp reads as "0000-00-00-000000".
std::string before_encryption_copy_name(const std::optional<std::string>& stamp);

}  // namespace quenby
