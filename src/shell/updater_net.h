#pragma once
// The updater's transport: one HTTPS GET through libcurl, https only, with
// certificate and host name checks always on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quenby::shell {

struct HttpGet {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  long timeout_ms = 0;  // the whole request; 0: none (the stall limit still holds)
  std::size_t max_bytes = 0;
  // Tests only: a CA bundle to trust instead of the system's.
  std::optional<std::string> ca_file;
  const std::atomic<bool>* cancel = nullptr;
  // Called once before the first piece, with the announced size.
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_piece;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

Result<HttpAnswer> https_get(const HttpGet& request);

// A header the page asks for must not be able to add lines of its own.
bool valid_header(const std::string& name, const std::string& value);

}  // namespace quenby::shell
