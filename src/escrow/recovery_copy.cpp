/*
 * Writes a sealed copy of the database key as a readable text file and gets it back out of such a
 * file. The key id gives the path, and the text wraps the symbols into lines that
 * read_recovery_request finds again. write_recovery_request ties these together and checks its own
 * result by reading the file.
 */
#include "escrow/recovery_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "escrow/text_file.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace quenby::escrow {

namespace fs = std::filesystem;

namespace {

// No line here may begin with QNB2, where read_recovery_request would take the copy to start.
constexpr const char* kBodyLines[] = {
    "This is a sealed copy of this pharmacy's database key. Only Quenby",
    "support (Brackmoor) can open it, to help get the data back if this computer",
    "loses its own copy of the key. On its own it opens nothing. Keep it with",
    "the backups: if you copy backups to a USB stick, copy this file too.",
    "ឯកសារនេះសម្រាប់តែក្រុមគាំទ្រ Quenby ប៉ុណ្ណោះ។ សូមរក្សាវាទុកជាមួយឯកសារបម្រុងទុក។",
};

}  // namespace

fs::path recovery_request_path(const fs::path& backups, const KeyId& id) {
  return backups / (std::string(kRequestPrefix) + key_id_name(id) + std::string(kRequestSuffix));
}

std::string recovery_request_text(const SealedCopy& copy) {
  std::string t;
  auto line = [&t](std::string_view s) { t.append(s).append("\r\n"); };
  line("Quenby support recovery request");
  line("Key " + key_id_text(copy.key_id()) + ", support key " + support_key_id_text(copy.support_key_id()));
  line("");
  for (const char* l : kBodyLines) line(l);
  line("");
  // "QNB2" and 38 groups: ten words to a line.
  std::string spaced = sealed_copy_text(copy);
  std::size_t words = 0;
  std::string current;
  // The 39 words fall into lines of 10, 10, 10 and 9; the last is written after the loop. On the
  // final word `start` becomes size + 1, which ends it.
  for (std::size_t start = 0; start <= spaced.size();) {
    auto end = spaced.find(' ', start);
    if (end == std::string::npos) end = spaced.size();
    if (!current.empty()) current += ' ';
    current.append(spaced, start, end - start);
    if (++words % 10 == 0) {
      line(current);
      current.clear();
    }
    start = end + 1;
  }
  if (!current.empty()) line(current);
  return t;
}

Result<SealedCopy> read_recovery_request(std::string_view text) {
  std::size_t line_start = 0;
  // A text ending in LF leaves `line_start` equal to the size, still a valid position for substr,
  // which then gives nothing.
  while (line_start <= text.size()) {
    std::size_t p = line_start;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    // Everything from the tag to the end of the text goes to the parser, which drops the line ends
    // between the wrapped lines.
    if (text.substr(p, 4) == "QNB2") return parse_sealed_copy_text(text.substr(p));
    auto nl = text.find('\n', line_start);
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  return fail("no recovery request in this file");
}

bool request_file_holds(const fs::path& path, const SealedCopy& copy) {
  auto text = read_utf8_file(path);
  if (!text) return false;
  auto read = read_recovery_request(*text);
  return read && *read == copy;
}

Result<bool> write_recovery_request(const fs::path& backups, const SealedCopy& copy) {
  fs::path path = recovery_request_path(backups, copy.key_id());
  std::string text = recovery_request_text(copy);
  // Copies are compared, not texts, so a file with other wording around the same copy is left
  // alone.
  if (request_file_holds(path, copy)) return false;
  fs::path temp = path;
  // A failed write to the temporary name leaves an earlier request file untouched.
  temp += ".tmp";
  if (auto w = platform::write_private_file(temp, text, true); !w) return step_failed("writing the recovery file", w.error());
  if (auto m = platform::replace_move(temp, path); !m) return step_failed("saving the recovery file", m.error());
  if (!request_file_holds(path, copy)) return fail("the recovery file did not read back");
  return true;
}

RecoveryRequestEntry recovery_request_entry(const FoundCopy& found) {
  return RecoveryRequestEntry{key_id_text(found.copy.key_id()), support_key_id_text(found.copy.support_key_id()),
                              sealed_copy_text(found.copy), found.current};
}

}  // namespace quenby::escrow
