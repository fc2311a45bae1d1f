/*
 * Turns a page's command into one outcome and then carries that outcome out. The decision
 * classifies the sender, consults the capability table, splits the name and looks up the group's
 * handler, without running anything. Dispatch then answers the error outcomes itself or passes the
 * responder to a handler. Access is settled before the registry is searched, so a refused page
 * gets the same text whether or not the group exists.
 */
#include "access/command_decision.hpp"

namespace talvo::access {

namespace {

// Replaces only the first placeholder, and the inserted value isn't scanned again, so a command
// name that itself contains "{command}" comes out as it was sent.
std::string fill(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out(text);
  auto at = out.find(placeholder);
  if (at != std::string::npos) out.replace(at, placeholder.size(), value);
  return out;
}

}  // namespace

std::string not_allowed_by_acl(std::string_view full_command) {
  return fill(kNotAllowedByAclText, "{command}", full_command);
}
std::string group_not_found(std::string_view group) { return fill(kGroupNotFoundText, "{group}", group); }
std::string command_not_found(std::string_view command) {
  return fill(kCommandNotFoundText, "{command}", command);
}

// The returned views point into the caller's text. For example, "plugin:window|close|x" gives
// group "window" and command "close", while a name without the prefix leaves both views empty.
CommandName split_command_name(std::string_view full) {
  CommandName name;
  // Case matters: "Plugin:window|close" is an application command.
  if (full.size() < kGroupCommandPrefix.size() || full.substr(0, kGroupCommandPrefix.size()) != kGroupCommandPrefix)
    return name;
  name.is_group_command = true;
  std::string_view rest = full.substr(kGroupCommandPrefix.size());
  auto bar = rest.find('|');
  // Without a bar this takes the whole rest: "plugin:window" gives group "window" and an empty
  // command.
  name.group = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    name.command = after.substr(0, after.find('|'));  // further pieces are ignored
  }
  return name;
}

CommandDecision decide_command(const CommandRequest& request, std::string_view window_label,
                               std::string_view webview_label, const CommandEnvironment& env) {
  CommandDecision decision;
  const std::string_view full = request.cmd;

  PageOrigin origin = classify_page_origin(request.page_url, env.origin_rules);
  AccessCheck access = env.table.check(full, window_label, webview_label, origin);
  CommandName name = split_command_name(full);

  // Only an application command from a local page, with no application manifest, may run without a
  // grant. The table is still consulted for it, so that any matching entries reach the handler.
  bool enforced = name.is_group_command || !origin.is_local() || access.app_manifest;
  // The exemption lifts only the refusal; the command still has to be routed below like any other.
  if (enforced && access.refused() && full != kChannelFetchCommand) {
    decision.outcome = CommandDecision::Outcome::Refused;
    decision.error = not_allowed_by_acl(full);
    return decision;
  }
  decision.matched = std::move(access.matched);

  if (!name.is_group_command) {
    decision.outcome = CommandDecision::Outcome::RunAppCommand;
    decision.command = full;
    return decision;
  }
  const CommandGroup* group = env.registry.find(name.group);
  if (!group) {
    decision.outcome = CommandDecision::Outcome::GroupNotFound;
    decision.error = group_not_found(name.group);
    return decision;
  }
  auto it = group->commands.find(name.command);
  if (it == group->commands.end()) {
    decision.outcome = CommandDecision::Outcome::CommandNotFound;
    decision.error = command_not_found(name.command);
    return decision;
  }
  decision.outcome = CommandDecision::Outcome::RunGroupCommand;
  decision.group = group;
  // Points into the registry's own map, so the group must stay in place until the handler has been
  // called.
  decision.handler = &it->second;
  decision.command = name.command;
  return decision;
}

std::optional<CommandResult> answer_without_handler(const CommandDecision& decision) {
  using Outcome = CommandDecision::Outcome;
  switch (decision.outcome) {
    case Outcome::Refused:
    case Outcome::GroupNotFound:
    case Outcome::CommandNotFound:
      return CommandResult::error(decision.error);
    case Outcome::RunGroupCommand:
    case Outcome::RunAppCommand:
      break;
  }
  return std::nullopt;
}

void dispatch_command(const CommandRequest& request, std::string_view window_label,
                      std::string_view webview_label, const CommandDecision& decision,
                      const AppCommandHandler& app_handler, Responder respond) {
  if (auto answer = answer_without_handler(decision)) {
    respond(std::move(*answer));
    return;
  }
  // Null when the command passed without a grant; otherwise it borrows from the decision and lasts
  // no longer than that does.
  const std::vector<ResolvedCommand>* matched = decision.matched ? &*decision.matched : nullptr;
  Invocation invocation{request, decision.command, window_label, webview_label, matched};
  if (decision.outcome == CommandDecision::Outcome::RunGroupCommand) {
    (*decision.handler)(invocation, std::move(respond));
    return;
  }
  // A handler that takes the command keeps (or has used) the responder.
  if (app_handler && app_handler(invocation, respond)) return;
  // The handler got the responder by reference and declined, so it is still here to give the one
  // answer, which quotes the full name as received.
  respond(CommandResult::error(command_not_found(request.cmd)));
}

void handle_command(const CommandRequest& request, std::string_view window_label, std::string_view webview_label,
                    const CommandEnvironment& env, const AppCommandHandler& app_handler, Responder respond) {
  // Kept in a local so that the handler pointer and matched entries stay valid throughout the
  // dispatch call.
  CommandDecision decision = decide_command(request, window_label, webview_label, env);
  dispatch_command(request, window_label, webview_label, decision, app_handler, std::move(respond));
}

}  // namespace talvo::access
