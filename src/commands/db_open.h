#pragma once
// Opening the database: the record of the open database and the answer
// that tells the page what the opening found and did. The key decision
// it makes on the way: key_decision.h.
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
