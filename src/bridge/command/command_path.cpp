/*
 * Handles a page command in two steps: the first compares the key and turns the access decision
 * into a verdict, the second acts on the verdict by doing nothing, passing on the ready answer or
 * dispatching to a handler.
 */
#include "bridge/command/command_path.hpp"

#include <memory>
#include <utility>

namespace talvo::bridge {

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // Walk the whole expected key whatever arrives, and fold every difference into one value.
  unsigned diff = expected.size() == received.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A received key that is too short reads as zero past its end, which keeps the index in
    // bounds; it cannot match, since the unequal size has already set diff to 1.
    unsigned char r = i < received.size() ? static_cast<unsigned char>(received[i]) : 0u;
    diff |= static_cast<unsigned char>(expected[i]) ^ r;
  }
  return diff == 0;
}

CommandVerdict decide_command(const CommandPath& path, const access::CommandRequest& request,
                              const CommandSource& source) {
  CommandVerdict verdict;
  if (!invoke_key_matches(path.invoke_key, request.invoke_key)) {
    if (path.diagnostics) {
      std::fprintf(path.diagnostics, "%.*s\n", static_cast<int>(kInvokeKeyMismatchText.size()),
                   kInvokeKeyMismatchText.data());
      std::fflush(path.diagnostics);
    }
    // The verdict still has its default kind, Dropped, and the access decision was not asked.
    return verdict;
  }
  verdict.decision = access::decide_command(request, source.window_label, source.webview_label, path.env);
  if (auto answer = access::answer_without_handler(verdict.decision)) {
    verdict.kind = CommandVerdict::Kind::Answered;
    verdict.answer = std::move(*answer);
  } else {
    verdict.kind = CommandVerdict::Kind::Run;
  }
  return verdict;
}

void carry_out(const CommandPath& path, CommandVerdict verdict, const access::CommandRequest& request,
               const CommandSource& source, access::Responder respond) {
  switch (verdict.kind) {
    case CommandVerdict::Kind::Dropped:
      return;
    case CommandVerdict::Kind::Answered:
      respond(std::move(verdict.answer));
      return;
    case CommandVerdict::Kind::Run:
      break;
  }
  // A request can be finished only once; a second answer from a handler is ignored.
  auto answered = std::make_shared<bool>(false);
  access::Responder once = [answered, respond = std::move(respond)](access::CommandResult result) {
    // The flag is shared by all copies of this responder and set before respond runs, so a call
    // made from inside respond is ignored too.
    if (*answered) return;
    *answered = true;
    respond(std::move(result));
  };
  access::dispatch_command(request, source.window_label, source.webview_label, verdict.decision, path.app_handler,
                           std::move(once));
}

}  // namespace talvo::bridge
