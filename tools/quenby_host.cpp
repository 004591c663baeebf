// quenby-host: feeds the backend's dispatcher from standard input, one JSON
// request per line, so tests can drive the real backend without a window.
//   {"window":"main","cmd":"db_execute","args":{...}}
//   {"window":"main","cmd":"restore_stage","bytes":"<base64>"}
// Each line is dispatched at once (commands run side by side on the worker
// pool); answers {"ok":<value>} or {"err":"<text>"} come in request order.
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "escrow/config.h"
#include "lib/command.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

using quenby::Answer;
using quenby::Json;

// One write(2) per answer: no stream buffer shared between threads.
void write_all(const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader has gone; nothing left to tell
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

struct Slot {
  std::optional<std::string> line;
};

class OrderedWriter {
 public:
  std::shared_ptr<Slot> add() {
    auto s = std::make_shared<Slot>();
    std::lock_guard lk(mu_);
    queue_.push_back(s);
    return s;
  }
  void fill(const std::shared_ptr<Slot>& s, std::string line) {
    {
      std::lock_guard lk(mu_);
      s->line = std::move(line);
    }
    cv_.notify_all();
  }
  void finish() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }
  void run() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [this] { return (!queue_.empty() && queue_.front()->line) || (done_ && queue_.empty()); });
      if (queue_.empty()) return;
      std::string out = std::move(*queue_.front()->line);
      queue_.pop_front();
      lk.unlock();
      out.push_back('\n');
      write_all(out);
      lk.lock();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Slot>> queue_;
  bool done_ = false;
};

std::string answer_line(const Answer& a) {
  if (a.ok) return "{\"ok\":" + a.text + "}";
  return "{\"err\":" + quenby::json_text(Json(a.text)) + "}";
}

std::string error_line(const std::string& text) { return answer_line(Answer{false, text}); }

}  // namespace

int main() {
  quenby::platform::init_process();
  if (auto keys = quenby::escrow::load_key_config(); keys.problem) std::cerr << *keys.problem << '\n';
  quenby::App app{std::string(quenby::platform::kAppIdentifier)};
  OrderedWriter writer;
  std::thread writer_thread([&] { writer.run(); });
  {
    unsigned hw = std::thread::hardware_concurrency();
    quenby::Dispatcher dispatcher(app, hw < 4 ? 4 : hw);
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty() || line == "\r") continue;
      auto slot = writer.add();
      Json req = Json::parse(line, nullptr, false);
      if (req.is_discarded() || !req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
        writer.fill(slot, error_line("the request is not a JSON object with a command name"));
        continue;
      }
      quenby::Call call;
      call.command = req["cmd"].get<std::string>();
      if (req.contains("window") && req["window"].is_string()) call.window = req["window"].get<std::string>();
      if (req.contains("bytes")) {
        const Json& b = req["bytes"];
        if (!b.is_string()) {
          writer.fill(slot, error_line("the bytes payload must be base64 text"));
          continue;
        }
        const std::string& b64 = b.get_ref<const std::string&>();
        quenby::Bytes raw(b64.size() / 4 * 3 + 3);
        size_t len = 0;
        if (sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), " \r\n", &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
          writer.fill(slot, error_line("the bytes payload is not valid base64"));
          continue;
        }
        raw.resize(len);
        call.body = std::move(raw);
      } else if (req.contains("args")) {
        call.body = req["args"];
      }
      std::string name = call.command;
      bool handled = dispatcher.invoke(std::move(call), [&writer, slot](Answer a) {
        writer.fill(slot, answer_line(a));
      });
      if (!handled) writer.fill(slot, error_line(quenby::command_not_found_text(name)));
    }
  }  // the pool finishes every queued command before it goes
  writer.finish();
  writer_thread.join();
  return 0;
}
