#include "vault/page_macs.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/beside.h"
#include "platform/fd.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "vault/connection.h"

// Added to SQLCipher by scripts/sqlcipher-page-crypto.patch.
extern "C" int sqlcipher_quenby_skip_read_hmac(sqlite3* db, const char* zDb);

namespace quenby::vault {

namespace fs = std::filesystem;

namespace {

// SQLCipher 4's page layout, as its default settings make it. A file whose
// settings differ is checked by SQLCipher itself.
constexpr std::size_t kSaltSize = 16;  // the clear salt at the start of page 1
constexpr std::size_t kIvSize = 16;
constexpr std::size_t kMacSize = 64;   // HMAC-SHA512
constexpr unsigned char kMacSaltMask = 0x3a;
constexpr int kMacKeyRounds = 2;
// SQLite never stores data in the page holding the byte at 1 GiB (its lock
// byte), so SQLCipher skips that page too.
constexpr std::int64_t kLockByte = 0x40000000;
constexpr std::size_t kPagesPerRead = 256;
constexpr unsigned kMostThreads = 4;

Result<std::string> pragma_text(sqlite3* db, const char* sql) {
  TRY_ASSIGN(Statement st, prepare(db, sql));
  int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW) return fail(rc == SQLITE_DONE ? std::string("no answer") : sqlite_failure_text(db, rc));
  const unsigned char* t = sqlite3_column_text(st.get(), 0);
  return std::string(t ? reinterpret_cast<const char*>(t) : "");
}

// The page size when the connection uses the layout this check knows, else 0.
Result<std::size_t> known_page_size(sqlite3* db) {
  static constexpr std::array<std::pair<const char*, const char*>, 8> expected{{
      {"PRAGMA cipher", "AES-256-CBC"},
      {"PRAGMA cipher_hmac_algorithm", "HMAC_SHA512"},
      {"PRAGMA cipher_kdf_algorithm", "PBKDF2_HMAC_SHA512"},
      {"PRAGMA cipher_hmac_pgno", "le"},
      {"PRAGMA cipher_plaintext_header_size", "0"},
      {"PRAGMA cipher_use_hmac", "1"},
      {"PRAGMA fast_kdf_iter", "2"},
      {"PRAGMA cipher_hmac_salt_mask", "3a"},
  }};
  for (const auto& [sql, want] : expected) {
    TRY_ASSIGN(std::string got, pragma_text(db, sql));
    if (got != want) return std::size_t{0};
  }
  int reserve = -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) != SQLITE_OK ||
      reserve != static_cast<int>(kIvSize + kMacSize))
    return std::size_t{0};
  TRY_ASSIGN(std::string size, pragma_text(db, "PRAGMA cipher_page_size"));
  std::size_t n = 0;
  for (char c : size) {
    if (c < '0' || c > '9' || n > 65536) return std::size_t{0};
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n >= 512 && n <= 65536 && (n & (n - 1)) == 0 ? n : 0;
}

struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};

// A test's order for the pass's threads (set_page_pass_for_test).
struct PassForTest {
  unsigned threads = 0;
  std::function<void(unsigned, PassStep, std::uint32_t)> step;

  void tell(unsigned thread, PassStep what, std::uint32_t page = 0) const {
    if (step) step(thread, what, page);
  }
};

PassForTest& pass_for_test() {
  static PassForTest pass;
  return pass;
}

// The first failing page with its report, or page 0.
struct Finding {
  std::uint32_t page = 0;
  std::string text;
};

// What the pass's threads share: the next run of pages to take, and the
// lowest page found failing so far (runs above it are not worth reading).
struct Runs {
  std::uint32_t last = 0;
  std::atomic<std::uint64_t> next{1};
  std::atomic<std::uint32_t> lowest_bad{UINT32_MAX};

  void failed_at(std::uint32_t page) {
    std::uint32_t seen = lowest_bad.load();
    while (page < seen && !lowest_bad.compare_exchange_weak(seen, page)) {
    }
  }
};

// Keeps the calling thread on one core while it lives, then gives it back
// the cores it had (the work may run inline on a thread that goes on).
class OnCore {
 public:
  explicit OnCore(std::optional<int> cpu) {
    if (!cpu || pthread_getaffinity_np(pthread_self(), sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  OnCore(const OnCore&) = delete;
  OnCore& operator=(const OnCore&) = delete;
  ~OnCore() {
    if (pinned_) (void)pthread_setaffinity_np(pthread_self(), sizeof before_, &before_);
  }

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// The cores to keep the pass's threads on, one each: every core the process
// may run on when there are no more of them than threads, else none (the
// system then places the threads among the cores as it sees fit).
std::vector<std::optional<int>> cores_for(unsigned threads) {
  std::vector<std::optional<int>> out(threads);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) != static_cast<int>(threads))
    return out;
  unsigned t = 0;
  for (int c = 0; c < CPU_SETSIZE && t < threads; ++c)
    if (CPU_ISSET(c, &allowed)) out[t++] = c;
  return out;
}

// One thread of the pass: it takes runs of kPagesPerRead pages until none is
// left, so the threads finish together however the machine shares its cores
// among them (a fixed share each made the pass wait for the slowest thread).
// Kept on a core of its own, it shares that core with whatever else runs
// there rather than with another thread of the pass. Answers the first
// failing page of the runs it read.
Finding check_runs(const fs::path& path, std::size_t page_size, const std::uint8_t* mac_key, Runs& runs,
                   std::optional<int> cpu, unsigned thread) {
  OnCore on_core(cpu);
  const std::uint32_t lock_page = static_cast<std::uint32_t>(kLockByte / static_cast<std::int64_t>(page_size)) + 1;
  auto failed = [&runs](std::uint32_t page, std::string text) {
    runs.failed_at(page);
    return Finding{page, std::move(text)};
  };
  platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return failed(1, "cannot read the file: " + platform::os_error_text(errno));
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  char digest[] = "SHA512";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (!ctx || !EVP_MAC_init(ctx.get(), mac_key, kMacSize / 2, params)) return failed(1, "HMAC set-up failed");

  std::vector<std::uint8_t> buffer(page_size * kPagesPerRead);
  std::array<std::uint8_t, kMacSize> mac_out{};
  const PassForTest& test = pass_for_test();
  for (;;) {
    test.tell(thread, PassStep::Taking);
    const std::uint64_t taken = runs.next.fetch_add(kPagesPerRead);
    test.tell(thread, PassStep::Took, static_cast<std::uint32_t>(std::min<std::uint64_t>(taken, UINT32_MAX)));
    if (taken > runs.last || taken > runs.lowest_bad.load()) return {};
    const auto at = static_cast<std::uint32_t>(taken);
    const std::uint32_t count = std::min<std::uint32_t>(kPagesPerRead, runs.last - at + 1);
    const std::size_t want = count * page_size;
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(file.get(), buffer.data() + got, want - got,
                          static_cast<off_t>((static_cast<std::uint64_t>(at) - 1) * page_size + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(at, "error reading page " + std::to_string(at + got / page_size));
      got += static_cast<std::size_t>(n);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t page = at + i;
      if (page == lock_page) continue;
      const std::uint8_t* p = buffer.data() + static_cast<std::size_t>(i) * page_size;
      const std::size_t start = page == 1 ? kSaltSize : 0;
      const std::size_t mac_at = page_size - kMacSize;  // after the encrypted data and its IV
      const std::array<std::uint8_t, 4> number{static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(page >> 8),
                                               static_cast<std::uint8_t>(page >> 16),
                                               static_cast<std::uint8_t>(page >> 24)};
      std::size_t out_len = 0;
      // Re-initialising without a key keeps the key set above.
      if (!EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) || !EVP_MAC_update(ctx.get(), p + start, mac_at - start) ||
          !EVP_MAC_update(ctx.get(), number.data(), number.size()) ||
          !EVP_MAC_final(ctx.get(), mac_out.data(), &out_len, mac_out.size()) || out_len != kMacSize)
        return failed(page, "HMAC operation failed for page " + std::to_string(page));
      if (sodium_memcmp(mac_out.data(), p + mac_at, kMacSize) != 0)
        return failed(page, "HMAC verification failed for page " + std::to_string(page));
    }
  }
}

Result<std::optional<std::string>> sqlcipher_check(sqlite3* db) {
  TRY_ASSIGN(Statement st, prepare(db, "PRAGMA cipher_integrity_check"));
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return fail(sqlite_failure_text(db, rc));
  const unsigned char* t = sqlite3_column_text(st.get(), 0);
  return std::optional<std::string>(t ? reinterpret_cast<const char*>(t) : "");
}

}  // namespace

Result<std::optional<std::string>> check_page_macs(sqlite3* db, const fs::path& path, const platform::SecretKey& key) {
  TRY_ASSIGN(std::size_t page_size, known_page_size(db));
  if (page_size == 0) return sqlcipher_check(db);

  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(path, ec);
  if (ec) return fail("cannot read the file: " + platform::os_error_text(ec));
  const std::uint64_t pages = bytes / page_size;
  if (pages == 0) return std::optional<std::string>("the file holds no page");
  if (pages > 0xFFFFFFFEull) return fail("the file is too large");

  // The MAC key comes from the database key and the file's salt, the salt
  // masked so the two keys differ.
  std::array<std::uint8_t, kSaltSize> salt{};
  {
    platform::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::pread(file.get(), salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size()))
      return fail("cannot read the file: " + platform::os_error_text(errno));
  }
  for (auto& b : salt) b ^= kMacSaltMask;
  platform::SecretBytes<kMacSize / 2> mac_key;
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()), salt.data(),
                        static_cast<int>(salt.size()), kMacKeyRounds, EVP_sha512(), static_cast<int>(mac_key.size()),
                        mac_key.data()) != 1)
    return fail("deriving the page key failed");

  const PassForTest& test = pass_for_test();
  const unsigned threads = test.threads != 0 ? test.threads : std::clamp(platform::usable_cores(), 1u, kMostThreads);
  Runs runs;
  runs.last = static_cast<std::uint32_t>(pages);
  const std::uint8_t* k = mac_key.data();
  std::vector<std::unique_ptr<platform::Beside<Finding>>> parts;
  const std::vector<std::optional<int>> cores = cores_for(threads);
  for (unsigned t = 0; t < threads; ++t)
    parts.push_back(std::make_unique<platform::Beside<Finding>>([&path, page_size, k, &runs, cpu = cores[t], t, &test] {
      Finding found = check_runs(path, page_size, k, runs, cpu, t);
      test.tell(t, PassStep::Stopping);
      return found;
    }));
  // Every thread is joined before the key is wiped; the lowest failing page is named.
  Finding first;
  for (auto& part : parts) {
    Finding f = part->get();
    if (f.page != 0 && (first.page == 0 || f.page < first.page)) first = std::move(f);
  }
  std::optional<std::string> report;
  if (first.page != 0) report = std::move(first.text);
  if (!report && bytes % page_size != 0)
    report = "page " + std::to_string(pages + 1) + " has an invalid size of " + std::to_string(bytes % page_size) +
             " bytes (expected " + std::to_string(page_size) + " bytes)";
  return report;
}

Result<void> read_without_page_macs(sqlite3* db) {
  const int rc = sqlcipher_quenby_skip_read_hmac(db, "main");
  if (rc != SQLITE_OK) return fail(sqlite_failure_text(nullptr, rc));
  return {};
}

void set_page_pass_for_test(unsigned threads, std::function<void(unsigned, PassStep, std::uint32_t)> step) {
  PassForTest& pass = pass_for_test();
  pass.threads = step ? threads : 0;
  pass.step = std::move(step);
}

}  // namespace quenby::vault
