#pragma once
// How far the start's integrity check is, told while its one statement runs.
//
// SQLite's check works in two stretches. First it walks every b-tree page,
// overflow chain and freelist trunk of the file once, calling the progress
// handler once per so many b-tree pages. Then it reads every table again,
// row by row, looks each row up in each of its indexes and checks its column
// types, calling the handler once per so many VM steps; on a file larger than
// the page cache this second stretch reads most pages again and takes most of
// the time. A walk's call has fetched at least one page per b-tree page since
// the last; the row checks fetch far fewer per step, so the first call that
// fetched fewer than half as many pages as steps begins the second stretch.
//
// The reports carry counts only, never anything read from the file: which
// check, the pages the walk has to read, the pages it has read, the row
// checks' VM steps and the time taken, and a last report once the statement
// is done.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quenby {

inline constexpr const char* kCheckEvent = "quenby://db-check";

// The full integrity check as the page sends it (case and blanks aside).
bool is_integrity_check(std::string_view sql);

struct CheckReport {
  // Which check of this process: a page reloaded while one ran may hear its
  // last reports before its own check's.
  std::uint64_t check = 0;
  std::uint64_t seq = 0;
  // Pages the walk reads: the file's pages less those on its freelist.
  long long pages = 0;
  long long walked = 0;
  long long steps = 0;
  long long ms = 0;
  bool end = false;
};

nlohmann::json check_report_json(const CheckReport& r);

// Watches the connection from its making to its end: the caller steps the
// check in between. Sends a first report at once, then one at most every
// `gap`, and the last one when it goes.
class CheckWatch {
 public:
  using Send = std::function<void(const CheckReport&)>;
  CheckWatch(sqlite3* db, int every_steps, std::chrono::milliseconds gap, Send send);
  ~CheckWatch();
  CheckWatch(const CheckWatch&) = delete;
  CheckWatch& operator=(const CheckWatch&) = delete;

 private:
  static int on_progress(void* self);
  long long fetched() const;
  void report(bool end);

  sqlite3* db_;
  int every_;
  std::chrono::milliseconds gap_;
  Send send_;
  std::chrono::steady_clock::time_point began_, last_sent_;
  CheckReport now_;
  bool walking_ = true;
  long long fetched_at_last_call_ = 0;
  long long calls_after_walk_ = 0;
};

}  // namespace quenby
