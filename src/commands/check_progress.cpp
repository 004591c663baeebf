/*
 * Recognises the integrity check statement and reports its progress while SQLite runs it. The
 * constructor counts the pages in use, zeroes the connection's cache counters, sends a first
 * report and installs a progress handler; the destructor removes the handler and sends the last
 * report. In between, the callback counts page fetches until they slow down, then counts steps.
 */
#include "commands/check_progress.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "vault/connection.h"

namespace quenby {

bool is_integrity_check(std::string_view sql) {
  std::string words;
  bool blank = false;
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A gap counts only once a word has begun, so leading blanks vanish and a run of them
      // becomes one space.
      blank = !words.empty();
      continue;
    }
    if (blank) words.push_back(' ');
    blank = false;
    words.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!words.empty() && (words.back() == ';' || words.back() == ' ')) words.pop_back();
  return words == "pragma integrity_check";
}

nlohmann::json check_report_json(const CheckReport& r) {
  return {{"check", r.check}, {"seq", r.seq}, {"pages", r.pages}, {"walked", r.walked}, {"steps", r.steps}, {"ms", r.ms}, {"end", r.end}};
}

namespace {

std::atomic<std::uint64_t> checks_begun{0};

// Answers 0 when the statement can't be prepared or gives no row.
long long pragma_number(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  long long n = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

}  // namespace

// At least 2 steps, so that half of every_ is never 0; otherwise the walk could not be seen to
// end.
CheckWatch::CheckWatch(sqlite3* db, int every_steps, std::chrono::milliseconds gap, Send send)
    : db_(db), every_(std::max(every_steps, 2)), gap_(gap), send_(std::move(send)) {
  now_.check = ++checks_begun;
  {
    // The page may not ask the file's size; the backend's own question may.
    vault::InternalMode internal(db_);
    now_.pages = std::max(0LL, pragma_number(db_, "PRAGMA page_count") - pragma_number(db_, "PRAGMA freelist_count"));
  }
  // Page fetches from here on: found in the cache or read from the file.
  int cur = 0, high = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_HIT, &cur, &high, 1);
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_MISS, &cur, &high, 1);
  began_ = last_sent_ = std::chrono::steady_clock::now();
  report(false);
  sqlite3_progress_handler(db_, every_, &CheckWatch::on_progress, this);
}

CheckWatch::~CheckWatch() {
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  if (walking_) now_.walked = std::min(fetched(), now_.pages);
  report(true);
}

long long CheckWatch::fetched() const {
  int hits = 0, misses = 0, high = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_HIT, &hits, &high, 0);
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 0);
  return static_cast<long long>(hits) + misses;
}

int CheckWatch::on_progress(void* self) {
  auto* w = static_cast<CheckWatch*>(self);
  if (w->walking_) {
    const long long f = w->fetched();
    // With 4096 steps between calls, fewer than 2048 new fetches end the walk, and nothing starts
    // it again.
    if (f - w->fetched_at_last_call_ < w->every_ / 2) w->walking_ = false;
    w->now_.walked = std::min(f, w->now_.pages);
    w->fetched_at_last_call_ = f;
  } else {
    // Steps count from the end of the walk: 4096, then 8192.
    w->now_.steps = ++w->calls_after_walk_ * w->every_;
  }
  if (std::chrono::steady_clock::now() - w->last_sent_ >= w->gap_) w->report(false);
  return 0;  // never stops the check
}

void CheckWatch::report(bool end) {
  const auto at = std::chrono::steady_clock::now();
  now_.ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - began_).count();
  now_.end = end;
  last_sent_ = at;
  try {
    if (send_) send_(now_);
  } catch (...) {
    // A report that cannot go is lost; the check goes on (this runs inside SQLite).
  }
  // Counts a lost report too, so the numbers after it show a gap.
  ++now_.seq;
}

}  // namespace quenby
