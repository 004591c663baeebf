#pragma once
// What the fuzz targets share: a private scratch folder per process, with
// the data and protection folders pointed into it, and small file helpers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/secret.h"

namespace quenby::fuzz {

// Called once from LLVMFuzzerInitialize: makes the scratch folder, points
// XDG_DATA_HOME and XDG_STATE_HOME into it and removes it at exit.
const std::filesystem::path& scratch();

// A fresh empty folder under the scratch folder (the same path every call).
std::filesystem::path empty_folder(std::string_view name);

void write_bytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// The open database's key in the restore target; its encrypted seeds are
// written under it.
platform::SecretKey restore_key();

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quenby::fuzz
