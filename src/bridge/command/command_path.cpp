#include "bridge/command/command_path.hpp"

#include <memory>

namespace talvo::bridge {

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // Walk the whole expected key whatever arrives, and fold every difference into one value.
  unsigned diff = expected.size() == received.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char r = i < received.size() ? static_cast<unsigned char>(received[i]) : 0u;
    diff |= static_cast<unsigned char>(expected[i]) ^ r;
  }
  return diff == 0;
}

bool invoke_key_accepted(std::string_view expected, std::string_view received, std::FILE* diagnostics) {
  if (invoke_key_matches(expected, received)) return true;
  if (diagnostics) {
    std::fprintf(diagnostics, "%.*s\n", static_cast<int>(kInvokeKeyMismatchText.size()), kInvokeKeyMismatchText.data());
    std::fflush(diagnostics);
  }
  return false;
}

CommandDispatch access_dispatch(const access::CommandEnvironment& env, const access::AppCommandHandler& app_handler) {
  return [&env, &app_handler](const access::CommandRequest& request, const CommandSource& source,
                              access::Responder respond) {
    access::handle_command(request, source.window_label, source.webview_label, env, app_handler, std::move(respond));
  };
}

BodyFreeAnswer access_body_free_answer(const access::CommandEnvironment& env) {
  return [&env](const access::CommandRequest& request, const CommandSource& source) {
    return access::answer_without_handler(
        access::decide_command(request, source.window_label, source.webview_label, env));
  };
}

bool run_command_path(std::string_view invoke_key, const access::CommandRequest& request,
                      const CommandSource& source, const CommandDispatch& dispatch, access::Responder responder,
                      std::FILE* diagnostics) {
  if (!invoke_key_accepted(invoke_key, request.invoke_key, diagnostics)) return false;
  // A request can be finished only once; a second answer from a handler is ignored.
  auto answered = std::make_shared<bool>(false);
  access::Responder once = [answered, responder = std::move(responder)](access::CommandResult result) {
    if (*answered) return;
    *answered = true;
    responder(std::move(result));
  };
  dispatch(request, source, std::move(once));
  return true;
}

}  // namespace talvo::bridge
