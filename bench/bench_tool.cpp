// quenby-bench: the native side of the benchmarks.
//   host [--plain FILE]   quenby-host's line protocol; with --plain the Db slot
//                         is seated with an unencrypted connection to FILE, opened
//                         and hardened as the serving one, so db_execute/db_select
//                         take the same road as on the encrypted database.
//   native DB KEYDIR|- STATEMENTS REPS
//                         replays recorded statements (one sale: BEGIN ... COMMIT)
//                         REPS times on one connection, preparing each as the
//                         bridge does; prints milliseconds per replay (median).
//   decrypt KEYDIR SRC DST  writes an unencrypted copy of SRC (sqlcipher_export).
//   integrity DB [KEYDIR] [--cache-kib N]
//                          PRAGMA integrity_check (unencrypted without KEYDIR) with a
//                          page cache of N KiB, by default the serving connection's;
//                          prints ms, this process's CPU ms, its peak resident KiB,
//                          the cache and the file's pages.
//   time DB KEYDIR SQL     one statement stepped to its end: ms, rows, the first value.
//   cache-kib              the serving connection's page cache in KiB.
//   key KEYDIR             the raw key as hex, for the independent reference client.
//   cpu PID...             those processes' CPU time in ns, from the kernel's clock.
//   cpu-serve              the same for one PID per line of standard input, one
//                          answer line each, until the input ends: no process is
//                          started per reading (a start on the bench's cores slowed
//                          the calls timed right after it).
//   check-steps FILE KEYDIR  the backup's checks of an encrypted copy one by one, timed.
//   busy                   one spinning thread pinned to each core this process may
//                          run on; prints the cores once all spin, and each thread's
//                          CPU time and the wall time when standard input ends.
// KEYDIR is a data folder holding quenby.key; "-" means an unencrypted file.
#include <pthread.h>
#include <sched.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command.h"
#include "commands/state.h"
#include "helpers/hex.h"
#include "host_loop.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "vault/connection.h"
#include "vault/export.h"
#include "vault/key_file.h"
#include "vault/page_macs.h"

namespace {

using quenby::Json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int die(const std::string& text) {
  std::cerr << "quenby-bench: " << text << '\n';
  return 2;
}

// ---------------------------------------------------------------------------
// host: quenby-host's own loop over this process's App

int run_host(const std::optional<std::string>& plain) {
  quenby::platform::init_process();
  quenby::App app{std::string(quenby::platform::kAppIdentifier)};
  if (plain) {
    // Opened as the serving connection is (no mutex of its own, extended
    // result codes), less the key, then hardened by the same function.
    auto conn = quenby::vault::open_plain(*plain, SQLITE_OPEN_READWRITE);
    if (!conn) return die("cannot open " + *plain + ": " + conn.error());
    auto hardened = quenby::vault::harden_connection(std::move(conn).take());
    if (!hardened) return die(hardened.error());
    auto slot = app.state().db.lock();
    if (!slot) return die(slot.error());
    (*slot)->emplace();
    (**slot)->connection = std::move(hardened).take();
  }
  quenby::host::run_loop(app, std::cin, STDOUT_FILENO);
  return 0;
}

// ---------------------------------------------------------------------------
// native connections

// An unkeyed connection without the serving connection's authorizer: the
// benchmark's own reference, never the program's road.
sqlite3* open_native(const std::string& db, const std::string& keydir) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return nullptr;
  }
  if (keydir != "-") {
    quenby::vault::KeyFile kf = quenby::vault::read_key_file(keydir);
    if (!kf.is_ok()) {
      std::cerr << "quenby-bench: key file: " << kf.error << '\n';
      sqlite3_close(raw);
      return nullptr;
    }
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < kf.key.size(); ++i) {
      hex.push_back(digits[kf.key.data()[i] >> 4]);
      hex.push_back(digits[kf.key.data()[i] & 15]);
    }
    std::string pragma = "PRAGMA key = \"x'" + hex + "'\"";
    sodium_memzero(hex.data(), hex.size());
    int rc = sqlite3_exec(raw, pragma.c_str(), nullptr, nullptr, nullptr);
    sodium_memzero(pragma.data(), pragma.size());
    if (rc != SQLITE_OK) {
      sqlite3_close(raw);
      return nullptr;
    }
  }
  sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr,
               nullptr, nullptr);
  return raw;
}

bool bind_params(sqlite3_stmt* st, const Json& params) {
  int i = 1;
  for (const Json& v : params) {
    int rc;
    if (v.is_null()) rc = sqlite3_bind_null(st, i);
    else if (v.is_boolean()) rc = sqlite3_bind_int64(st, i, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer()) rc = sqlite3_bind_int64(st, i, v.get<std::int64_t>());
    else if (v.is_number()) rc = sqlite3_bind_double(st, i, v.get<double>());
    else {
      const std::string& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return false;
    ++i;
  }
  return true;
}

// Runs one statement to its end, reading every column of every row as the
// bridge would before it writes JSON.
bool run_one(sqlite3* db, const std::string& sql, const Json& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    std::cerr << "quenby-bench: " << sqlite3_errmsg(db) << " in " << sql << '\n';
    return false;
  }
  bool ok = bind_params(st, params);
  int rc;
  while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) (void)sqlite3_column_text(st, c);
  }
  if (ok && rc != SQLITE_DONE) {
    std::cerr << "quenby-bench: " << sqlite3_errmsg(db) << " in " << sql << '\n';
    ok = false;
  }
  sqlite3_finalize(st);
  return ok;
}

int run_native(const std::string& db_path, const std::string& keydir, const std::string& statements, int reps) {
  std::ifstream in(statements);
  Json list = Json::parse(in, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return die("statements file is not a JSON array");
  sqlite3* db = open_native(db_path, keydir);
  if (!db) return die("cannot open " + db_path);
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    auto t0 = Clock::now();
    for (const Json& s : list) {
      if (!run_one(db, s["sql"].get<std::string>(), s["params"])) {
        sqlite3_close(db);
        return 1;
      }
    }
    times.push_back(ms_since(t0));
  }
  sqlite3_close(db);
  std::sort(times.begin(), times.end());
  std::printf("{\"median_ms\":%.4f,\"reps\":%d,\"statements\":%zu}\n", times[times.size() / 2], reps, list.size());
  return 0;
}

int run_decrypt(const std::string& keydir, const std::string& src, const std::string& dst) {
  std::error_code ec;
  fs::remove(dst, ec);
  sqlite3* db = open_native(src, keydir);
  if (!db) return die("cannot open " + src);
  std::string sql = "ATTACH DATABASE '" + dst + "' AS plain KEY ''; SELECT sqlcipher_export('plain'); DETACH plain";
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string text = err ? err : "?";
    sqlite3_free(err);
    sqlite3_close(db);
    return die("export: " + text);
  }
  sqlite3_close(db);
  return 0;
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int run_integrity(const std::string& path, const std::string& keydir, int cache_kib) {
  sqlite3* db = open_native(path, keydir);
  if (!db) return die("cannot open " + path);
  // SQLite's default 2 MB would re-read (and re-decrypt) each page several times.
  sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(cache_kib)).c_str(), nullptr, nullptr, nullptr);
  const double cpu0 = cpu_ms();
  auto t0 = Clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  std::string first;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  double ms = ms_since(t0);
  const double cpu = cpu_ms() - cpu0;
  // Pages read from the file (each one decrypted and its HMAC checked when keyed).
  int misses = 0, unused = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 0);
  long pages = 0;
  sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) pages = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("{\"ms\":%.3f,\"cpu_ms\":%.3f,\"peak_kib\":%ld,\"cache_kib\":%d,\"misses\":%d,\"pages\":%ld,\"result\":%s}\n",
              ms, cpu, peak_kib(), cache_kib, misses, pages, quenby::json_text(Json(first)).c_str());
  return 0;
}

// The CPU time of other processes (all their threads, user and system, the
// ended ones included), in nanoseconds: the kernel's own count, not the
// 10-ms ticks of /proc/<pid>/stat.
int run_cpu(const std::vector<std::string>& pids) {
  std::string out = "[";
  for (const std::string& p : pids) {
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(static_cast<pid_t>(std::stol(p)), &clock) != 0 || clock_gettime(clock, &ts) != 0)
      return die("no CPU clock for process " + p);
    if (out.size() > 1) out += ",";
    out += std::to_string(static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

int run_cpu_serve() {
  std::string line;
  while (std::getline(std::cin, line)) {
    clockid_t clock{};
    timespec ts{};
    long long ns = -1;
    try {
      if (clock_getcpuclockid(static_cast<pid_t>(std::stol(line)), &clock) == 0 && clock_gettime(clock, &ts) == 0)
        ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    } catch (const std::exception&) {
    }
    std::printf("%lld\n", ns);
    std::fflush(stdout);
  }
  return 0;
}

// The raw database key as hex, for the independent reference client (a
// benchmark database only).
int run_key(const std::string& keydir) {
  quenby::vault::KeyFile kf = quenby::vault::read_key_file(keydir);
  if (!kf.is_ok()) return die("key file: " + kf.error);
  std::string hex = quenby::vault::hex_lower(std::span<const std::uint8_t>(kf.key.data(), kf.key.size()));
  std::printf("%s\n", hex.c_str());
  sodium_memzero(hex.data(), hex.size());
  return 0;
}

// Times one statement stepped to its end on a database opened as `native` opens it.
int run_timed(const std::string& path, const std::string& keydir, const std::string& sql) {
  sqlite3* db = open_native(path, keydir);
  if (!db) return die("cannot open " + path);
  auto t0 = Clock::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return die(sqlite3_errmsg(db));
  long rows = 0;
  std::string first;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (rows++ == 0 && sqlite3_column_count(st) > 0 && sqlite3_column_type(st, 0) != SQLITE_NULL)
      first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  double ms = ms_since(t0);
  sqlite3_close(db);
  std::printf("{\"ms\":%.3f,\"rows\":%ld,\"first\":%s}\n", ms, rows, quenby::json_text(Json(first)).c_str());
  return 0;
}

// The backup's two reads of its copy, one after the other, each with this
// process's CPU time: every page's HMAC on the check's own threads, then
// every table counted through SQLCipher (each page it reads decrypted, its
// HMAC left to the pass), as check_copy_alone runs them side by side.
int run_check_steps(const std::string& file, const std::string& keydir) {
  quenby::vault::KeyFile kf = quenby::vault::read_key_file(keydir);
  if (!kf.is_ok()) return die("key file: " + kf.error);
  const double cpu0 = cpu_ms();
  auto t0 = Clock::now();
  quenby::vault::OpenOutcome pages = quenby::vault::open_with_key(file, kf.key, false);
  if (!pages.ok()) return die("cannot open " + file);
  auto damaged = quenby::vault::check_page_macs(pages.connection.get(), file, kf.key);
  if (!damaged || *damaged) return die("the page check failed on " + file);
  const double macs_ms = ms_since(t0);
  const double macs_cpu = cpu_ms() - cpu0;
  pages.connection.close();

  const double cpu1 = cpu_ms();
  t0 = Clock::now();
  quenby::vault::OpenOutcome rows = quenby::vault::open_with_key(file, kf.key, false);
  if (!rows.ok()) return die("cannot open " + file);
  if (!quenby::vault::read_without_page_macs(rows.connection.get())) return die("the census's switch was refused");
  auto schema = quenby::vault::schema_text(rows.connection.get());
  auto census = quenby::vault::count_table_rows(rows.connection.get());
  if (!schema || !census) return die("the census failed on " + file);
  const double census_ms = ms_since(t0);
  const double census_cpu = cpu_ms() - cpu1;
  int misses = 0, unused = 0;
  sqlite3_db_status(rows.connection.get(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 0);
  std::printf("{\"macs_ms\":%.3f,\"macs_cpu_ms\":%.3f,\"census_ms\":%.3f,\"census_cpu_ms\":%.3f,\"census_reads\":%d,\"tables\":%zu}\n",
              macs_ms, macs_cpu, census_ms, census_cpu, misses, census->size());
  return 0;
}

// Spinning threads, one pinned to each core of this process's affinity (the
// benchmark's own cores), until standard input ends: the load the backup's
// goal is stated under, made by the benchmark rather than hoped for.
int run_busy() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return die("no CPU affinity");
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  std::atomic<bool> stop{false};
  std::atomic<int> spinning{0};
  std::vector<double> spun_ms(cpus.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    threads.emplace_back([&, i] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpus[i], &one);
      pthread_setaffinity_np(pthread_self(), sizeof one, &one);
      ++spinning;
      volatile std::uint64_t n = 0;
      while (!stop.load(std::memory_order_relaxed)) n = n + 1;
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      spun_ms[i] = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    });
  }
  while (spinning.load() < static_cast<int>(cpus.size())) std::this_thread::yield();
  auto t0 = Clock::now();
  std::string list;
  for (int c : cpus) list += (list.empty() ? "" : ",") + std::to_string(c);
  std::printf("{\"cpus\":[%s]}\n", list.c_str());
  std::fflush(stdout);
  char buf[256];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  stop = true;
  for (auto& t : threads) t.join();
  const double wall = ms_since(t0);
  std::string spent;
  for (double c : spun_ms) spent += (spent.empty() ? "" : ",") + std::to_string(c);
  std::printf("{\"wall_ms\":%.3f,\"cpu_ms\":[%s]}\n", wall, spent.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (sodium_init() < 0) return die("libsodium did not start");
  if (!a.empty() && a[0] == "host") {
    if (a.size() == 3 && a[1] == "--plain") return run_host(a[2]);
    if (a.size() == 1) return run_host(std::nullopt);
  }
  if (a.size() == 5 && a[0] == "native") return run_native(a[1], a[2], a[3], std::stoi(a[4]));
  if (a.size() == 4 && a[0] == "decrypt") return run_decrypt(a[1], a[2], a[3]);
  if (!a.empty() && a[0] == "integrity") {
    int cache_kib = quenby::vault::kServingCacheKiB;
    if (a.size() >= 4 && a[a.size() - 2] == "--cache-kib") {
      cache_kib = std::stoi(a.back());
      a.resize(a.size() - 2);
    }
    if (a.size() == 2) return run_integrity(a[1], "-", cache_kib);
    if (a.size() == 3) return run_integrity(a[1], a[2], cache_kib);
  }
  if (a.size() == 1 && a[0] == "busy") return run_busy();
  if (a.size() == 3 && a[0] == "check-steps") return run_check_steps(a[1], a[2]);
  if (a.size() >= 2 && a[0] == "cpu") return run_cpu({a.begin() + 1, a.end()});
  if (a.size() == 1 && a[0] == "cpu-serve") return run_cpu_serve();
  if (a.size() == 1 && a[0] == "cache-kib") return std::printf("%d\n", quenby::vault::kServingCacheKiB) < 0;
  if (a.size() == 2 && a[0] == "key") return run_key(a[1]);
  if (a.size() == 4 && a[0] == "time") return run_timed(a[1], a[2], a[3]);
  return die("usage: host [--plain FILE] | native DB KEYDIR STATEMENTS REPS | decrypt KEYDIR SRC DST | integrity DB [KEYDIR] [--cache-kib N] | time DB KEYDIR SQL | cache-kib | key KEYDIR | cpu PID... | cpu-serve | check-steps FILE KEYDIR | busy");
}
