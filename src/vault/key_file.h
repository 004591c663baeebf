#pragma once
// The key file "quenby.key" and its copy "quenby.key.bak": the database key
// protected for the current user, the recovery-saved flag and the sealed
// copy for the support desk. A key once written is never lost: new files
// are written under a temporary name, flushed, read back and compared,
// then moved into place; a file about to be replaced by another key, or
// unreadable, is moved aside under a time-stamped name, never deleted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "escrow/sealed_copy.h"
#include "platform/protect.h"
#include "platform/secret.h"

namespace quenby::vault {

inline constexpr std::string_view kKeyFileName = "quenby.key";
inline constexpr std::string_view kKeyCopyName = "quenby.key.bak";
inline constexpr std::string_view kKeyTempName = "quenby.key.tmp";

// What reading a key file gives: missing, unreadable with why, or ok.
// Move-only; the key wipes itself when the record goes.
struct KeyFile {
  enum class State { Missing, Unreadable, Ok };
  State state = State::Missing;
  std::string error;  // Unreadable: why
  bool recovery_saved = false;
  std::optional<escrow::SealedCopy> sealed_copy;
  platform::SecretKey key;  // Ok: the 32-byte database key; zeros otherwise

  static KeyFile missing() { return KeyFile{}; }
  static KeyFile unreadable(std::string why) {
    KeyFile k;
    k.state = State::Unreadable;
    k.error = std::move(why);
    return k;
  }
  bool is_missing() const { return state == State::Missing; }
  bool is_unreadable() const { return state == State::Unreadable; }
  bool is_ok() const { return state == State::Ok; }
  // Ok and holding exactly `other`.
  bool holds(const platform::SecretKey& other) const { return is_ok() && key.equals(other); }
};

// The Windows data-protection calls for the current user (our stand-in in
// platform/protect.h), with the fixed protection label as entropy.
Result<std::vector<std::uint8_t>> dpapi_protect(std::span<const std::uint8_t> bytes);
Result<platform::SecretBuffer> dpapi_unprotect(std::span<const std::uint8_t> blob);

// The key file's LF-ended lines; fails only when protection fails. With a
// usable support key the escrow line is added (a sealing failure is quiet).
Result<std::string> key_file_text(const platform::SecretKey& key, bool recovery_saved);

// Reads a key file; every problem is an unreadable record with its text.
KeyFile parse_key_file(const std::filesystem::path& path);

// The sealed copy of the first "escrow " line of a key file's whole text.
std::optional<escrow::SealedCopy> parse_escrow_line(std::string_view text);

// 32 bytes from the secure random source, or
// "the computer gave no secure random numbers: ...".
Result<platform::SecretKey> fresh_key();

// Writes and flushes `bytes`; `create_new` fails when the file exists.
// Failure text: the system's own.
Result<void> write_file_flushed(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                bool create_new);

// Renames `path` (when it exists) to "quenby.key." + tag + suffix + "-N-C".
Result<void> move_file_aside(const std::filesystem::path& folder, const std::filesystem::path& path,
                             std::string_view tag, std::string_view suffix);
// The key file aside, and with `with_copy` its copy too (suffix "-bak").
Result<void> move_key_file_aside(const std::filesystem::path& folder, std::string_view tag, bool with_copy);

// Puts `text` (which must read back to `key`) at `target` by way of
// target + ".tmp"; a target holding another key, or unreadable, is moved
// aside with the tag "other" first.
Result<KeyFile> replace_key_file(const std::filesystem::path& folder, const std::filesystem::path& target,
                                 std::string_view suffix, const std::string& text,
                                 const platform::SecretKey& key);

// Writes "quenby.key" (with `fresh`: only when none exists) and its copy.
Result<KeyFile> write_key_file(const std::filesystem::path& folder, const platform::SecretKey& key,
                               bool recovery_saved, bool fresh);

// A key file for `key` in place of whatever key file is there (moved aside
// with the tag "replaced"). Takes the key over and wipes it.
Result<KeyFile> install_new_key_file(const std::filesystem::path& folder, platform::SecretKey key,
                                     bool recovery_saved);

// Reads "quenby.key", waiting out a briefly unreadable file, falling back
// to the copy and repairing the main file from it. Never fails.
KeyFile read_key_file(const std::filesystem::path& folder);

// A fresh key in a new key file; a copy left without its key file is kept
// aside as "quenby.key.orphan-bak-N" first.
Result<KeyFile> create_key(const std::filesystem::path& folder);

// Distinct keys of every "quenby.key.*" file (not "*.tmp"), in the order
// first found; empty when the folder cannot be listed.
std::vector<platform::SecretKey> find_orphan_keys(const std::filesystem::path& folder);

}  // namespace quenby::vault
