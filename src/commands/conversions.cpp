/*
 * Builds the copy's file name, letting the stamp into it only after is_time_stamp accepts it.
 */
#include "commands/conversions.h"

#include "commands/plain_copy.h"

namespace quenby {

std::string before_encryption_copy_name(const std::optional<std::string>& stamp) {
  const std::string used = stamp && is_time_stamp(*stamp) ? *stamp : std::string("0000-00-00-000000");
  return "quenby-backup-" + used + "-before-encryption.db";
}

}  // namespace quenby
