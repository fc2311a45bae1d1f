#pragma once
// What happens to a command the bridge accepted: refused, answered "not found", or run by
// a command group or the application's handler.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/capability_table.hpp"
#include "access/command.hpp"
#include "access/core_groups.hpp"
#include "access/page_origin.hpp"

namespace talvo::access {

// Answer texts; {command} / {group} are replaced with nothing added around them.
inline constexpr std::string_view kNotAllowedByAclText = "Command {command} not allowed by ACL";
inline constexpr std::string_view kGroupNotFoundText = "plugin {group} not found";
inline constexpr std::string_view kCommandNotFoundText = "Command {command} not found";

// The bridge's own channel-fetch command (core_groups.hpp) passes without a table entry.
using access::kChannelFetchCommand;
inline constexpr std::string_view kGroupCommandPrefix = "plugin:";

std::string not_allowed_by_acl(std::string_view full_command);
std::string group_not_found(std::string_view group);
std::string command_not_found(std::string_view command);

struct CommandName {
  bool is_group_command = false;  // begins with exactly "plugin:"
  std::string_view group;         // text between "plugin:" and the first "|"
  std::string_view command;       // text between the first and second "|"; empty without "|"
};
CommandName split_command_name(std::string_view full_command);

struct CommandDecision {
  enum class Outcome {
    Refused,          // not allowed by the table
    GroupNotFound,    // allowed, but no registered group of that name
    CommandNotFound,  // allowed, but the group does not implement the command
    RunGroupCommand,  // handler is set
    RunAppCommand,    // goes to the application's handler
  };
  Outcome outcome = Outcome::Refused;
  std::string error;                    // the answer text of the three error outcomes
  const CommandGroup* group = nullptr;  // RunGroupCommand
  const CommandHandler* handler = nullptr;
  std::string_view command;             // name within the group, or the full name (app)
  std::optional<std::vector<ResolvedCommand>> matched;  // entries that granted it, if any
};

// Everything the decision needs besides the command itself.
struct CommandEnvironment {
  const CapabilityTable& table;
  const OriginRules& origin_rules;
  const CommandRegistry& registry;
};

// Classifies the sender, checks access and finds the handler; reads nothing but its
// arguments. The decision refers into request (command views) and registry: use it before
// either goes or moves.
CommandDecision decide_command(const CommandRequest& request, std::string_view window_label,
                               std::string_view webview_label, const CommandEnvironment& env);

// The answer of a decision that runs no handler (refused, no such group or command), or
// none. It never depends on the command's body, which the decision does not read.
std::optional<CommandResult> answer_without_handler(const CommandDecision& decision);

// Carries out a decision: answers an error through respond, or calls the handler, which
// answers through respond now or later.
void dispatch_command(const CommandRequest& request, std::string_view window_label,
                      std::string_view webview_label, const CommandDecision& decision,
                      const AppCommandHandler& app_handler, Responder respond);

// decide_command followed by dispatch_command.
void handle_command(const CommandRequest& request, std::string_view window_label, std::string_view webview_label,
                    const CommandEnvironment& env, const AppCommandHandler& app_handler, Responder respond);

}  // namespace talvo::access
