/*
 * Seals and opens small blobs under a key that is never stored. Both directions go through
 * user_key, which reads the 32-byte master secret and runs it through HKDF with the machine id and
 * user id, so the key is rebuilt on each call and wiped when its holder goes. Only sealing may
 * create the master secret; opening fails if there is none. A blob is a version byte, the nonce,
 * then the ciphertext with its tag. The caller's entropy is bound in as associated data and is not
 * kept in the blob.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/secret.h"

namespace quenby::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSecretName = "user-protection.secret";
// First byte of a blob. unprotect_for_user refuses any other value, so a new layout needs a new
// number.
constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Salt of the derivation; never changes once blobs exist.
constexpr std::string_view kDeriveSalt = "Quenby user protection key v1";

// Guards machine_id_file, which a test may change while another thread reads it.
std::mutex machine_id_mutex;
fs::path machine_id_file = "/etc/machine-id";

Result<std::string> machine_id() {
  fs::path path;
  {
    std::lock_guard lk(machine_id_mutex);
    path = machine_id_file;
  }
  std::ifstream in(path, std::ios::binary);
  // This text feeds the key, so the trimming below must stay as it is: a newline kept or lost
  // would give another key.
  std::string id;
  if (in) {
    std::ostringstream s;
    s << in.rdbuf();
    id = s.str();
  }
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.front()))) id.erase(id.begin());
  if (id.empty()) return fail("this computer has no machine id (" + path.string() + " is missing or empty)");
  return id;
}

// Accepts a file of exactly 32 bytes. O_NOFOLLOW refuses a symbolic link in the file's place.
Result<SecretKey> read_secret_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("reading " + path.string() + ": " + os_error_text(errno));
  SecretKey secret;
  std::uint8_t extra = 0;
  std::size_t got = 0;
  bool too_long = false;
  while (true) {
    // After 32 bytes one more is asked for. A 33-byte file puts its last byte in extra and is
    // refused; a 32-byte file answers 0 there and ends the loop.
    ssize_t n = got < 32 ? ::read(fd, secret.data() + got, 32 - got) : ::read(fd, &extra, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("reading " + path.string() + ": " + os_error_text(err));
    }
    if (n == 0) break;
    if (got >= 32) {
      too_long = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != 32 || too_long) return fail("the protection secret " + path.string() + " is damaged");
  return secret;
}

// The user's master secret. It is made once; one that exists but cannot be
// read is never replaced, since every blob sealed under it would be lost.
Result<SecretKey> master_secret(bool create) {
  TRY_ASSIGN(fs::path folder, protection_folder());
  fs::path path = folder / kSecretName;
  struct stat st{};
  // Only ENOENT leads on to creation. Any other lstat error goes to read_secret_file, which fails
  // with its own message rather than making a new secret.
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return read_secret_file(path);
  if (!create) return fail("this user has no protection secret on this computer");

  TRY_VOID(create_private_dirs(folder));
  SecretKey secret;
  TRY_VOID(secure_random(secret.span()));
  // Written whole under a private name, then linked into place: a second
  // process either wins the link or reads the finished file.
  std::uint8_t tag[8];
  TRY_VOID(secure_random(tag));
  std::string tmp_name = std::string(kSecretName) + ".new-";
  // Uses the low four bits of each byte, so 8 bytes give 8 hex digits: 0x3f gives "f".
  for (auto b : tag) tmp_name += "0123456789abcdef"[b & 15];
  fs::path tmp = folder / tmp_name;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("creating " + tmp.string() + ": " + os_error_text(errno));
  std::size_t done = 0;
  int err = 0;
  while (done < 32) {
    ssize_t n = ::write(fd, secret.data() + done, 32 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before link gives the file its final name, so a crash cannot leave that name on bytes
  // that never reached the disk.
  if (err == 0) err = flush_open_file(fd).value();
  ::close(fd);
  // link fails with EEXIST where rename would replace, so a secret that another process put there
  // first stays.
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(tmp.c_str());
  if (err == EEXIST) return read_secret_file(path);
  if (err != 0) return fail("creating " + path.string() + ": " + os_error_text(err));
  return secret;
}

Result<SecretKey> derive_key(const SecretKey& secret) {
  TRY_ASSIGN(std::string id, machine_id());
  // Part of the key's derivation: any change to the form of this text makes earlier blobs
  // impossible to open.
  std::string info = "machine " + id + "\nuser " + std::to_string(::getuid());
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context keeps its own reference to kdf, so this one can go at once; a null kdf is
  // accepted.
  EVP_KDF_free(kdf);
  if (!ctx) return fail("the crypto library has no HKDF");
  // An array, not a literal, because OSSL_PARAM takes a writable pointer.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()),
                                        secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kDeriveSalt.data()),
                                        kDeriveSalt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  SecretKey key;
  int ok = EVP_KDF_derive(ctx, key.data(), key.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) return fail("the key derivation failed");
  return key;
}

Result<SecretKey> user_key(bool create) {
  // Repeated calls are allowed, so this works whether or not init_process has run.
  if (sodium_init() < 0) return fail("the crypto library could not start");
  TRY_ASSIGN(SecretKey secret, master_secret(create));
  return derive_key(secret);
}

}  // namespace

Result<fs::path> protection_folder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / std::string(kAppIdentifier);
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute())
    return fs::path(home) / ".local" / "state" / std::string(kAppIdentifier);
  return fail("unknown path");
}

Result<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> plain, std::string_view entropy) {
  TRY_ASSIGN(SecretKey key, user_key(true));
  // With a 24-byte nonce and a 16-byte tag, 10 bytes of plain give 1 + 24 + 10 + 16 = 51.
  std::vector<std::uint8_t> blob(1 + kNonceSize + plain.size() + kTagSize);
  blob[0] = kBlobVersion;
  // A fresh nonce for each blob, since the same key seals them all and a repeated nonce would
  // break the cipher's secrecy.
  TRY_VOID(secure_random(std::span(blob).subspan(1, kNonceSize)));
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      blob.data() + 1 + kNonceSize, &written, plain.data(), plain.size(),
      reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), nullptr, blob.data() + 1, key.data());
  return blob;
}

Result<SecretBuffer> unprotect_for_user(std::span<const std::uint8_t> blob, std::string_view entropy) {
  // The shortest blob is 41 bytes, an empty plain. Checking that first keeps the size subtraction
  // below from wrapping round.
  if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion)
    return fail("the protected data is not in a known form");
  TRY_ASSIGN(SecretKey key, user_key(false));
  SecretBuffer plain(blob.size() - 1 - kNonceSize - kTagSize);
  unsigned long long got = 0;
  // The tag check fails alike for another key, other entropy or altered bytes, so the cause cannot
  // be told apart.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &got, nullptr, blob.data() + 1 + kNonceSize, blob.size() - 1 - kNonceSize,
          reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(), blob.data() + 1,
          key.data()) != 0)
    return fail("the data was protected by another user, on another computer, or has been changed");
  return plain;
}

void set_machine_id_file_for_test(const fs::path& path) {
  std::lock_guard lk(machine_id_mutex);
  machine_id_file = path.empty() ? fs::path("/etc/machine-id") : path;
}

}  // namespace quenby::platform
