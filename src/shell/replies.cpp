#include "shell/replies.h"

namespace quenby::shell {

namespace {

gboolean release_on_main(gpointer data) {
  webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(data));
  return G_SOURCE_REMOVE;
}

struct MainThreadAnswer {
  std::shared_ptr<PendingReply> pending;
  Answer answer;
};

gboolean answer_on_main(gpointer data) {
  std::unique_ptr<MainThreadAnswer> m(static_cast<MainThreadAnswer*>(data));
  m->pending->answer_now(m->answer);
  return G_SOURCE_REMOVE;
}

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* r) : reply_(webkit_script_message_reply_ref(r)) {}

PendingReply::~PendingReply() {
  // A call the backend dropped unanswered can let go of its reply on a
  // worker thread; WebKit's objects are released on the main thread only.
  if (g_main_context_is_owner(g_main_context_default()))
    webkit_script_message_reply_unref(reply_);
  else
    g_idle_add_full(G_PRIORITY_DEFAULT, release_on_main, reply_, nullptr);
}

void PendingReply::answer_now(const Answer& a) {
  if (sent_.exchange(true)) return;
  std::string text = (a.ok ? "o" : "e") + a.text;
  // The text crosses as a C string: a NUL inside would cut it short.
  for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at))
    text.replace(at, 1, "\xEF\xBF\xBD");
  webkit_script_message_reply_return_error_message(reply_, text.c_str());
}

Reply reply_on_main(std::shared_ptr<PendingReply> pending) {
  return [pending](Answer a) mutable {
    if (!pending) return;  // one answer per call
    g_idle_add_full(G_PRIORITY_DEFAULT, answer_on_main, new MainThreadAnswer{std::move(pending), std::move(a)},
                    nullptr);
  };
}

}  // namespace quenby::shell
