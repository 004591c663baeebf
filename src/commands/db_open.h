#pragma once
// The open database's record: made by opening (db_open here, db_unlock
// with the recovery key), its report confirmed, and given up by db_close.
// The key decision db_open makes on the way: key_decision.h.
#include <string>

#include "base/result.h"
#include "commands/state.h"
#include "escrow/recovery_copy.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {

// The OpenInfo of an open record: ten keys in a fixed order, compact.
std::string open_info_text(const OpenDatabase& open);

// Stores the record of a newly opened database in `db` (which holds none)
// and answers its OpenInfo.
std::string store_open_record(std::optional<OpenDatabase>& db, vault::Connection conn,
                              const vault::KeyFile& key_file, const escrow::EscrowStatus& escrow,
                              std::optional<std::string> adopted, bool converted);

}  // namespace quenby
