#pragma once
// Where every page command goes, whichever way it came: the transport checks its form and
// hands over the request with its payload still unread; the command path compares the key
// and asks the capability decision, once, and the transport builds the payload only for a
// command a handler runs.
//
//   CommandVerdict verdict = decide_command(path, request, source);   // payload unread
//   if (verdict.kind == CommandVerdict::Kind::Dropped) return;         // no answer at all
//   ... a payload the transport cannot read is answered as the transport answers faults ...
//   if (verdict.kind == CommandVerdict::Kind::Run) request.body = <the payload>;
//   carry_out(path, std::move(verdict), request, source, respond);
#include <cstdio>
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

// What the command path needs besides the command. Referred to, not copied.
struct CommandPath {
  std::string_view invoke_key;
  const access::CommandEnvironment& env;
  const access::AppCommandHandler& app_handler;
  std::FILE* diagnostics = stderr;  // where a dropped command is reported; none: not reported
};

// Written on standard error for a command whose key does not match. It names no key: the
// process's key must never show, and the received one may be a near miss of it.
inline constexpr std::string_view kInvokeKeyMismatchText =
    "TALVO Wallet: dropped a page command whose invoke key does not match this process's key";

// Byte-for-byte comparison whose time does not depend on where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view received);

struct CommandVerdict {
  enum class Kind {
    Dropped,   // the key does not match: one line on diagnostics, and no answer
    Answered,  // no handler runs (refused, no such group or command): `answer`, whatever the payload
    Run,       // a handler runs it, with its payload
  };
  Kind kind = Kind::Dropped;
  access::CommandResult answer;      // Answered
  access::CommandDecision decision;  // Run; it refers into the request and the registry
};

// The one decision on a command, taken before its payload is read. The request must stay
// where it is (not moved) until carry_out: the decision refers into it.
CommandVerdict decide_command(const CommandPath& path, const access::CommandRequest& request,
                              const CommandSource& source);

// Carries out a verdict: the answer of one that needs no handler, or the handler of one that
// runs, which answers through respond at most once however often it calls it. A dropped
// command's responder is let go uncalled.
void carry_out(const CommandPath& path, CommandVerdict verdict, const access::CommandRequest& request,
               const CommandSource& source, access::Responder respond);

}  // namespace talvo::bridge
