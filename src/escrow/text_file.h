#pragma once
// Reading the small text files of the escrow: whole, and only as UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/utf8.h"

namespace quenby::escrow {

using quenby::valid_utf8;

// The whole file; failure: the system's text, or "stream did not contain
// valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace quenby::escrow
