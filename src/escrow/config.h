#pragma once
// The program's configuration of public keys: installed with the program,
// owned by root and read-only, read once at start-up (quenby-host's main,
// the window program's run_app). Never read from the data folder or the
// database: nothing the page can write may choose whom keys are sealed for
// or whose signatures are accepted.
//
// File format: UTF-8 text, lines ended by LF (a CR before the LF is
// dropped). Empty lines and lines whose first non-blank is "#" are
// comments. Every other line is a name, blanks, and a value (trimmed):
//
//   support-key        <64 hex digits>  the support desk's X25519 public key
//   support-key-check  <8 hex digits>   its support key id, as a typing check
//   updater-key        <text>           the updater's public key, as it stands
//   key <64 hex digits>                 one owner PIN reset key per line
//
// A name given twice: the last line wins ("key" lines add up instead).
// Unknown names are passed over, so a newer file still reads. The "key"
// lines are kept as they stand and handed on, behind the built-in comment
// lines, as the reset-key list text that its reader parses with its own
// rules (so a key line it would refuse is refused there, not here).
//
// A missing file gives the built-in default: no support key (the build
// seals nothing), no reset key, no updater key. A file that cannot be read,
// is not UTF-8, or is writable by anyone but its owner (or owned by another
// user than root or the current one) gives the same default and a problem
// text for the standard error stream.
#include <filesystem>
#include <optional>
#include <string>

namespace quenby::escrow {

struct KeyConfig {
  std::optional<std::string> support_key;
  std::optional<std::string> support_key_check;
  // The reset-key list: comment lines (CR LF) then the file's key lines.
  std::string reset_key_list;
  std::optional<std::string> updater_key;
};

// The built-in default: no keys at all.
KeyConfig default_key_config();

// The comment lines every reset-key list starts with.
extern const char* const kResetKeyListHeader;

struct LoadedKeyConfig {
  KeyConfig config;
  std::filesystem::path path;
  std::optional<std::string> problem;  // why the default stands in
};

// The installed path (the build's QUENBY_KEYS_CONFIG), and no other: whoever
// chooses the file chooses whom database keys are sealed for and who signs
// owner PIN resets and updates.
std::filesystem::path key_config_path();

// Reads a configuration file (see the format above).
LoadedKeyConfig read_key_config(const std::filesystem::path& path);

// Makes `config` the one the program uses from now on. Start-up calls it
// once before the first command; tests call it to swap keys.
void install_key_config(KeyConfig config);
// `path` read and installed; answers what was read. The program passes
// key_config_path(); only the test programs name another file.
LoadedKeyConfig load_key_config(const std::filesystem::path& path);

// The installed configuration (the default until one is installed).
KeyConfig key_config();

}  // namespace quenby::escrow
