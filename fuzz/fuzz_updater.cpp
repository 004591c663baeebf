// The updater's release description, minisign public key and signature
// file. The first byte picks the reader; the rest is its text.
#include <string>

#include "fuzz_support.h"
#include "shell/updater_core.h"

using namespace quenby;

namespace {
shell::UpdateTarget g_target;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  g_target = shell::this_platform("1.2.3");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto release = shell::parse_release(text, g_target);
      if (release) {
        (void)shell::compare_versions(release->version, g_target.current_version);
        // The description travels on to the page: copied, then written out.
        const nlohmann::json copy = release->raw;
        (void)copy.dump();
      }
      break;
    }
    case 1:
      (void)shell::parse_minisign_pubkey(text);
      break;
    case 2: {
      auto sig = shell::parse_minisign_signature(text);
      if (sig) {
        shell::MinisignKey key;
        key.id = sig->key_id;
        (void)shell::verify_minisign(key, *sig, text);
      }
      break;
    }
    default: {
      auto cut = text.find('\n');
      (void)shell::compare_versions(text.substr(0, cut), cut == text.npos ? "" : text.substr(cut + 1));
      (void)shell::fill_endpoint(text, g_target);
      break;
    }
  }
  return 0;
}
