#pragma once
// Protection of small secrets for the current user on this computer: the
// stand-in for the Windows data-protection calls. A 32-byte master secret
// of the user lives outside the data folder; blobs are sealed with
// XChaCha20-Poly1305 under a key derived from it, the machine id and the
// user id, so a data folder copied to another user or computer gives
// nothing back.
#include <sodium.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenby::platform {

// Bytes of secret length that wipe themselves when they go.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::size_t n) : bytes_(n, 0) {}
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  SecretBuffer(SecretBuffer&& o) noexcept : bytes_(std::move(o.bytes_)) { o.bytes_.clear(); }
  SecretBuffer& operator=(SecretBuffer&& o) noexcept {
    if (this != &o) {
      wipe();
      bytes_ = std::move(o.bytes_);
      o.bytes_.clear();
    }
    return *this;
  }
  ~SecretBuffer() { wipe(); }
  void wipe() {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
  }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> span() const { return bytes_; }
  std::span<std::uint8_t> span() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Where the master secret lives: $XDG_STATE_HOME when absolute, else
// $HOME/.local/state, joined with the application identifier.
Result<std::filesystem::path> protection_folder();

// Seals `plain` for this user; `entropy` must be given again to unprotect.
// Failure: the cause alone (the caller words the step).
Result<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> plain,
                                                   std::string_view entropy);
// Opens a blob made by protect_for_user for this user on this computer.
Result<SecretBuffer> unprotect_for_user(std::span<const std::uint8_t> blob, std::string_view entropy);

// Tests read the machine id from another file; an empty path restores
// "/etc/machine-id".
void set_machine_id_file_for_test(const std::filesystem::path& path);

}  // namespace quenby::platform
