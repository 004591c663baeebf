#pragma once
// The replies to the page's calls: one per call, handed back to WebKit on
// the main thread whatever thread the answer comes from.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "commands/command.h"

namespace quenby::shell {

// The answer travels as the reply's text, never as a JavaScript value: a
// value must be made in the context WebKit decoded the message in, which it
// drops after a few idle seconds, and a late answer made in it then crashed
// the program. The bridge reads the text ("o" + JSON, or "e" + the error)
// from the rejection it turns into.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* r);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // On the main thread; every answer after the first is dropped.
  void answer_now(const Answer& a);

 private:
  WebKitScriptMessageReply* reply_;
  std::atomic<bool> sent_{false};
};

// Backend commands answer on a worker thread; WebKit is only touched from
// the main thread. The reply hands its hold on the call over with the
// answer, so the last hold goes on the main thread.
Reply reply_on_main(std::shared_ptr<PendingReply> pending);

}  // namespace quenby::shell
