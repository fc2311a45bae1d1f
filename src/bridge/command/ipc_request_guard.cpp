/*
 * Turns each command result into an HTTP answer for the guard the responder keeps alive.
 */
#include "bridge/command/ipc_request_guard.hpp"

namespace talvo::bridge {

access::Responder guarded_responder(std::shared_ptr<IpcRequestGuard> guard) {
  return [guard = std::move(guard)](access::CommandResult result) { guard->answer(ipc_result_response(std::move(result))); };
}

}  // namespace talvo::bridge
