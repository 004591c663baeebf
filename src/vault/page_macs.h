#pragma once
// Every page's MAC of an encrypted database file, checked on several threads.
// SQLCipher's own `PRAGMA cipher_integrity_check` does the same work on one
// thread and wipes its page buffer byte by byte; on a shop's years that alone
// took longer than the window waits for its close-time backup.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Where a thread of check_page_macs stands: about to take a run of pages,
// holding the run it took (`page`, its first page) before looking at it, or
// about to stop.
enum class PassStep { Taking, Took, Stopping };

// Tests fix the order in which the pass's threads take and finish their
// runs: the pass then runs on `threads` threads (0: as it would), numbered
// from 0 in the order their findings are gathered, and each tells `step`
// where it stands. Set between passes; an empty `step` restores
// the pass as it is.
void set_page_pass_for_test(unsigned threads,
                            std::function<void(unsigned thread, PassStep step, std::uint32_t page)> step);

}  // namespace quenby::vault
