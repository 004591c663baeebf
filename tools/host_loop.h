// The request-line loop behind quenby-host (and the benchmark's host): one
// JSON request per input line, dispatched at once on the worker pool, with
// answers {"ok":<value>} or {"err":"<text>"} written in request order, one
// write per answer.
//   {"window":"main","cmd":"db_execute","args":{...}}
//   {"window":"main","cmd":"restore_stage","bytes":"<base64>"}
// Events the backend sends a page reach the caller as the window shell's do
// after {"cmd":"plugin:event|listen","args":{"event":NAME,"handler":ID}}:
// a line {"event":NAME,"payload":VALUE} each, out of turn between answers.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>

#include "commands/command.h"

namespace quenby::host {

// Consulted before the dispatcher for each well-formed request; an answer
// here means the command is the caller's own (the benchmark's extras).
using ExtraCommand = std::function<std::optional<Answer>(const Call&)>;

// Reads `in` to its end, then waits for every queued command and its answer.
void run_loop(App& app, std::istream& in, int out_fd, const ExtraCommand& extra = {});

}  // namespace quenby::host
