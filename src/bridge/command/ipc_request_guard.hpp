#pragma once
// The one owner of a command-scheme request between its arrival and its end.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "access/command.hpp"
#include "bridge/command/ipc_request.hpp"

namespace talvo::bridge {

// The failure a request ends with when it gets no answer: dropped for its key, its body
// unreadable, or its responder let go unanswered. The page sees only that the request
// failed; the text is for the engine's log and names no key.
inline constexpr std::string_view kNoAnswerText = "the command got no answer";

// Finishes its request exactly once: with the first answer given, or with a failure when
// fail() is called or the guard goes away without either. So no request can stay pending
// in the engine (and keep its body there) however its command's way ends.
class IpcRequestGuard {
 public:
  // Called once: with the answer, or with none for a failure.
  using Finish = std::function<void(std::optional<IpcHttpResponse>)>;

  explicit IpcRequestGuard(Finish finish) : finish_(std::move(finish)) {}
  ~IpcRequestGuard() { fail(); }
  IpcRequestGuard(const IpcRequestGuard&) = delete;
  IpcRequestGuard& operator=(const IpcRequestGuard&) = delete;

  void answer(IpcHttpResponse response) { end(std::move(response)); }
  void fail() { end(std::nullopt); }

 private:
  // Requests are answered, failed and let go on the main thread alone: a plain flag serves.
  void end(std::optional<IpcHttpResponse> response) {
    if (finished_) return;
    finished_ = true;
    finish_(std::move(response));
  }

  Finish finish_;
  bool finished_ = false;
};

// A command-path responder that answers through the guard. The guard lives as long as any
// copy of the responder: when the last one is dropped unanswered, the request fails.
access::Responder guarded_responder(std::shared_ptr<IpcRequestGuard> guard);

}  // namespace talvo::bridge
