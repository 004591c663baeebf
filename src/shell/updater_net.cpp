/*
 * Performs one blocking HTTPS GET with libcurl and hands back the status with the collected body,
 * or a failure text. https_get checks the address and the headers, sets up a curl handle and gives
 * the callbacks a Transfer on its own stack. While the transfer runs, on_write gathers the body
 * and holds the size limit, and on_progress polls the cancel flag. Both stop curl through their
 * return value, which https_get afterwards turns into its own message.
 */
#include "shell/updater_net.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <string_view>

namespace quenby::shell {

namespace {

// Shared by https_get and the curl callbacks; the request and the handle are borrowed and valid
// only while https_get runs.
struct Transfer {
  const HttpGet* request;
  HttpAnswer answer;
  CURL* curl;
  bool started = false;
  bool too_large = false;
};

// Reports the announced size at most once, so both on_write and https_get may call it. curl gives
// -1 when the server named no length, which becomes nullopt.
void start(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.request->on_start)
    t.request->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before the append, so the body never outgrows the limit; 0 means no limit. With a
  // limit of 100 and 90 bytes held, a piece of 10 is kept and one of 11 ends the transfer.
  if (t.request->max_bytes && t.answer.body.size() + n > t.request->max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  t.answer.body.append(data, n);
  // Only the body of a success is the download; an error page is not.
  if (status >= 200 && status < 300) {
    start(t);
    if (t.request->on_piece) t.request->on_piece(n);
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK.
  return t.request->cancel && t.request->cancel->load() ? 1 : 0;
}

}  // namespace

bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos))
      return false;
  // A NUL is refused too, since the line goes to curl as a C string and would end there.
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

Result<HttpAnswer> https_get(const HttpGet& request) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (request.url.rfind("https://", 0) != 0) return fail("the update address is not https: " + request.url);

  CURL* curl = curl_easy_init();
  if (!curl) return fail("the HTTP client did not start");
  Transfer t{&request, {}, curl};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (!valid_header(name, value)) {
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
      return fail("invalid header `" + name + "`");
    }
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quenby-updater");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  if (request.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  // A stalled download ends instead of hanging the updater.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // curl calls the progress callback, and so notices a cancel, only with this at 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &t.answer.status);
  // A success with an empty body never reaches on_write, so the start is announced here.
  if (rc == CURLE_OK && t.answer.status >= 200 && t.answer.status < 300) start(t);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Tested before rc: the 0 returned by on_write shows up only as a general write error.
  if (t.too_large) return fail("the download from " + request.url + " is larger than an update can be");
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("the request to " + request.url + " was cancelled");
  if (rc != CURLE_OK)
    return fail("the request to " + request.url + " failed: " + (error[0] ? std::string(error) : curl_easy_strerror(rc)));
  return std::move(t.answer);
}

}  // namespace quenby::shell
