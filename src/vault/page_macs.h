#pragma once
// Every page's MAC of an encrypted database file, checked on several threads.
// SQLCipher's own `PRAGMA cipher_integrity_check` does the same work on one
// thread and wipes its page buffer byte by byte; on a shop's years that alone
// took longer than the window waits for its close-time backup.
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::vault {

// `db` is a connection opened on `path` with `key`; its cipher settings say
// how the pages are laid out. The answer is nullopt when every page passes,
// else the report of the first page that fails, worded as SQLCipher words it
// ("HMAC verification failed for page 6"). Settings this check does not know
// fall back to SQLCipher's own pragma.
Result<std::optional<std::string>> check_page_macs(sqlite3* db, const std::filesystem::path& path,
                                                   const platform::SecretKey& key);

// From now on `db` decrypts the pages of its main database without checking
// their HMAC; what it writes still gets one. Only for the connection that
// counts a copy's rows while check_page_macs checks every page of the same
// copy, after the connection has opened with the key: the count then reads
// no page's HMAC a second time. Failure: the engine's text.
Result<void> read_without_page_macs(sqlite3* db);

}  // namespace quenby::vault
