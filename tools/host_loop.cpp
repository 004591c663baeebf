#include "host_loop.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "commands/json_read.h"

namespace quenby::host {
namespace {

// One write(2) per answer: no stream buffer shared between threads.
void write_all(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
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
  explicit OrderedWriter(int fd) : fd_(fd) {}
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
      write_all(fd_, out);
      lk.lock();
    }
  }

 private:
  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Slot>> queue_;
  bool done_ = false;
};

std::string answer_line(const Answer& a) {
  if (a.ok) return "{\"ok\":" + a.text + "}";
  return "{\"err\":" + json_text(Json(a.text)) + "}";
}

std::string error_line(const std::string& text) { return answer_line(Answer{false, text}); }

}  // namespace

void run_loop(App& app, std::istream& in, int out_fd, const ExtraCommand& extra) {
  OrderedWriter writer(out_fd);
  std::thread writer_thread([&] { writer.run(); });
  {
    unsigned hw = std::thread::hardware_concurrency();
    Dispatcher dispatcher(app, hw < 4 ? 4 : hw);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line == "\r") continue;
      auto slot = writer.add();
      // The request wraps the call's arguments in one more level, so they
      // may nest as deep as through the shell and no deeper.
      Json req;
      if (read_json(line, req, kJsonDepthLimit + 1) == JsonRead::too_deep) {
        writer.fill(slot, error_line(too_deep_text(kCallArguments)));
        continue;
      }
      if (req.is_discarded() || !req.is_object() || !req.contains("cmd") || !req["cmd"].is_string()) {
        writer.fill(slot, error_line("the request is not a JSON object with a command name"));
        continue;
      }
      Call call;
      call.command = req["cmd"].get<std::string>();
      if (req.contains("window") && req["window"].is_string()) call.window = req["window"].get<std::string>();
      if (req.contains("bytes")) {
        const Json& b = req["bytes"];
        if (!b.is_string()) {
          writer.fill(slot, error_line("the bytes payload must be base64 text"));
          continue;
        }
        const std::string& b64 = b.get_ref<const std::string&>();
        Bytes raw(b64.size() / 4 * 3 + 3);
        size_t len = 0;
        if (sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), " \r\n", &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0) {
          writer.fill(slot, error_line("the bytes payload is not valid base64"));
          continue;
        }
        raw.resize(len);
        call.body = std::move(raw);
      } else if (req.contains("args")) {
        call.body = std::move(req["args"]);
      }
      if (extra) {
        if (auto a = extra(call)) {
          writer.fill(slot, answer_line(*a));
          continue;
        }
      }
      std::string name = call.command;
      bool handled = dispatcher.invoke(std::move(call), [&writer, slot](Answer a) {
        writer.fill(slot, answer_line(a));
      });
      if (!handled) writer.fill(slot, error_line(command_not_found_text(name)));
    }
  }  // the pool finishes every queued command before it goes
  writer.finish();
  writer_thread.join();
}

}  // namespace quenby::host
