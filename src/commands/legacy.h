#pragma once
// The earlier product's data folder: its database taken over at the first
// start, and its plain files counted and encrypted on the owner's word.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/app.h"

namespace quenby {

// <base>/zoz.uroduzarozivov.ozoriro beside our own data folder; neither
// created nor checked. Nothing when the base cannot be had.
std::optional<std::filesystem::path> old_data_folder(const App& app);

// Copies the earlier product's plain "vellmark.db" to "quenby.db" when
// nothing lies there yet; answers the copied file's path when it did.
Result<std::optional<std::string>> adopt_old_database(const App& app, const std::filesystem::path& data_folder);

// Plain database files directly in `folder` whose extension is "db", in
// listing order; empty when the folder cannot be listed.
std::vector<std::filesystem::path> count_plain_databases(const std::filesystem::path& folder);

}  // namespace quenby
