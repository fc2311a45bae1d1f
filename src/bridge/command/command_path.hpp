#pragma once
// Where every page command goes, whichever way it came: the invoke-key check, then the
// capability decision and dispatch.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "access/command.hpp"
#include "access/command_decision.hpp"

namespace talvo::bridge {

// Which window and web view a command came from, as the engine says.
struct CommandSource {
  std::string window_label;
  std::string webview_label;
};

// The decision and dispatch of an accepted command (the access layer's); it answers
// through the responder.
using CommandDispatch =
    std::function<void(const access::CommandRequest&, const CommandSource&, access::Responder)>;

// The access layer's decision and dispatch as a CommandDispatch. env and app_handler are
// referred to, not copied: they must live as long as the dispatch is used.
CommandDispatch access_dispatch(const access::CommandEnvironment& env, const access::AppCommandHandler& app_handler);

// The answer a command gets whatever its body holds (refused, say), or none when a handler
// is to run it and so needs the body. The command scheme asks before it builds a body.
using BodyFreeAnswer =
    std::function<std::optional<access::CommandResult>(const access::CommandRequest&, const CommandSource&)>;

// The access layer's decision as a BodyFreeAnswer; env is referred to, as by access_dispatch.
BodyFreeAnswer access_body_free_answer(const access::CommandEnvironment& env);

// Written on standard error for a command whose key does not match. It names no key: the
// process's key must never show, and the received one may be a near miss of it.
inline constexpr std::string_view kInvokeKeyMismatchText =
    "TALVO Wallet: dropped a page command whose invoke key does not match this process's key";

// Byte-for-byte comparison whose time does not depend on where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view received);

// invoke_key_matches, and on a mismatch the one line of kInvokeKeyMismatchText on
// diagnostics (when given). Every way a command is dropped for its key says so this way.
bool invoke_key_accepted(std::string_view expected, std::string_view received, std::FILE* diagnostics);

// Runs the command path. Returns false when the command was dropped for its key: the
// responder is then let go uncalled, and no answer is formed. Otherwise the responder is
// called exactly once, however often the handler behind the dispatch answers.
bool run_command_path(std::string_view invoke_key, const access::CommandRequest& request,
                      const CommandSource& source, const CommandDispatch& dispatch, access::Responder responder,
                      std::FILE* diagnostics = stderr);

}  // namespace talvo::bridge
