/*
 * Reads requests on the calling thread while a pool of workers runs the commands, so answers can
 * be ready in any order yet must leave in input order. Each non-blank line reserves a slot in a
 * queue before it is parsed, and whoever produces the answer fills that slot. A separate writer
 * thread takes slots from the front only, so one slow command holds back the output behind it but
 * not the reading. Events skip the queue and share just the write lock with the answers.
 */
#include "host_loop.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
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
  // A write may take only part of the line: if 4 of 10 bytes go out, p moves on by 4 and the loop
  // tries again with the remaining 6.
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

// An answer's place in the queue, empty until filled. The queue and the pending callback share
// ownership, and a slot that is never filled would block all later answers and the final join.
struct Slot {
  std::optional<std::string> line;
};

// mu_ guards the queue, the slots' contents and done_; write_mu_ keeps lines whole. No method
// holds both, so a slow reader of the descriptor doesn't stop add() or fill().
class OrderedWriter {
 public:
  explicit OrderedWriter(int fd) : fd_(fd) {}
  // A line out of turn (an event): never inside another line.
  void now(std::string line) {
    line.push_back('\n');
    std::lock_guard lk(write_mu_);
    write_all(fd_, line);
  }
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
      // With slots A and B queued, filling B first leaves the writer asleep; filling A then lets
      // both out in turn. After finish() it still waits for slots left in the queue.
      cv_.wait(lk, [this] { return (!queue_.empty() && queue_.front()->line) || (done_ && queue_.empty()); });
      if (queue_.empty()) return;
      std::string out = std::move(*queue_.front()->line);
      queue_.pop_front();
      lk.unlock();
      out.push_back('\n');
      {
        std::lock_guard w(write_mu_);
        write_all(fd_, out);
      }
      lk.lock();
    }
  }

 private:
  int fd_;
  std::mutex mu_;
  std::mutex write_mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Slot>> queue_;
  bool done_ = false;
};

// A successful text goes in verbatim, so it must already be JSON; an error text is plain and gets
// quoted here.
std::string answer_line(const Answer& a) {
  if (a.ok) return "{\"ok\":" + a.text + "}";
  return "{\"err\":" + json_text(Json(a.text)) + "}";
}

std::string error_line(const std::string& text) { return answer_line(Answer{false, text}); }

// The events a caller listens to, as the window shell keeps them per page:
// {"cmd":"plugin:event|listen","args":{"event":NAME,"handler":ID}} answers
// ID; each event sent to the page after it is a line
// {"event":NAME,"payload":VALUE}, written as it comes, between the answers.
class Listeners {
 public:
  // An empty result means the command is not about listening and the caller should try the next
  // handler.
  std::optional<Answer> call(const Call& call) {
    if (call.command != "plugin:event|listen" && call.command != "plugin:event|unlisten") return std::nullopt;
    const Json* args = std::get_if<Json>(&call.body);
    if (!args || !args->is_object()) return Answer{false, "invalid args: expected an object"};
    std::lock_guard lk(mu_);
    if (call.command == "plugin:event|listen") {
      auto event = args->find("event");
      auto handler = args->find("handler");
      if (event == args->end() || !event->is_string() || handler == args->end() || !handler->is_number_integer())
        return Answer{false, "invalid args: expected an event name and a handler id"};
      // Reusing a handler id replaces the event it listened to.
      by_id_[handler->get<long long>()] = event->get<std::string>();
      return Answer{true, json_text(*handler)};
    }
    auto id = args->find("eventId");
    if (id != args->end() && id->is_number_integer()) by_id_.erase(id->get<long long>());
    return Answer{true, "null"};
  }
  bool listens(const std::string& event) {
    std::lock_guard lk(mu_);
    for (const auto& [id, name] : by_id_)
      if (name == event) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::map<long long, std::string> by_id_;
};

}  // namespace

void run_loop(App& app, std::istream& in, int out_fd, const ExtraCommand& extra) {
  OrderedWriter writer(out_fd);
  std::thread writer_thread([&] { writer.run(); });
  Listeners listeners;
  app.events().set_sender([&](const std::string&, const std::string& event, const Json& payload) {
    if (listeners.listens(event)) writer.now("{\"event\":" + json_text(Json(event)) + ",\"payload\":" + json_text(payload) + "}");
  });
  {
    // hardware_concurrency() may return 0 when the count is unknown; 0 or 2 gives 4 workers, 16
    // gives 16.
    unsigned hw = std::thread::hardware_concurrency();
    Dispatcher dispatcher(app, hw < 4 ? 4 : hw);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line == "\r") continue;
      // Every path below must fill this slot, malformed requests included.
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
        // Room for the decoded bytes with some to spare: 8 characters give 9 bytes where at most 6
        // are needed. The resize below trims it to the decoded length.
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
      if (auto a = listeners.call(call)) {
        writer.fill(slot, answer_line(*a));
        continue;
      }
      if (extra) {
        if (auto a = extra(call)) {
          writer.fill(slot, answer_line(*a));
          continue;
        }
      }
      // Copied first because the call is moved away before the not-found text needs its name.
      std::string name = call.command;
      bool handled = dispatcher.invoke(std::move(call), [&writer, slot](Answer a) {
        writer.fill(slot, answer_line(a));
      });
      if (!handled) writer.fill(slot, error_line(command_not_found_text(name)));
    }
  }  // the pool finishes every queued command before it goes
  // The sender refers to the local writer and listeners, so it is removed before they are
  // destroyed.
  app.events().set_sender(nullptr);
  writer.finish();
  writer_thread.join();
}

}  // namespace quenby::host
