#pragma once
// The vocabulary of page commands shared by the bridge, the decision and the command groups.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"
#include "support/url.hpp"

namespace talvo::access {

using Bytes = std::vector<std::uint8_t>;

// HTTP header fields in the order they came or go.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Whether two header names are the same: HTTP names compare without regard to ASCII case.
inline bool same_header_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of the first header of that name; nullptr when there is none.
inline const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (same_header_name(k, name)) return &v;
  return nullptr;
}

// A command's body as the page sent it: a JSON value, or raw bytes.
using RequestBody = std::variant<support::json::Value, Bytes>;

struct CommandRequest {
  std::string cmd;  // full command name, exactly as received
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  support::Url page_url;  // what the engine says the sending page is, never what the page claims
  RequestBody body;
  HeaderList headers;  // as received
  std::string invoke_key;

  // Header value by name; nullptr when absent.
  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

struct JsonText {
  std::string text;
};
using ResultBody = std::variant<JsonText, Bytes>;

struct CommandResult {
  bool ok = false;
  ResultBody body;

  static CommandResult json(std::string json_text) { return {true, JsonText{std::move(json_text)}}; }
  static CommandResult bytes(Bytes b) { return {true, std::move(b)}; }
  // Every error this program produces is a JSON string holding the error text.
  static CommandResult error(std::string_view message) { return {false, JsonText{support::json::quote(message)}}; }
};

// Receives a command's one answer. May be called from any thread; the host hands the
// answer to the main context before it touches a web view.
using Responder = std::function<void(CommandResult)>;

struct ResolvedCommand;  // an entry of the capability table (capability_table.hpp)

// What a command handler is told about the command it runs. The references live only for
// the duration of the call: a handler that answers later copies what it needs.
struct Invocation {
  const CommandRequest& request;
  std::string_view command;  // the name within the group, or the full name for an application command
  std::string_view window_label;
  std::string_view webview_label;
  const std::vector<ResolvedCommand>* matched = nullptr;  // entries that granted the command, if any
};

using CommandHandler = std::function<void(const Invocation&, Responder)>;

// A core command group: its name, the page script it brings (possibly empty) and the
// commands it implements.
struct CommandGroup {
  std::string name;
  std::string page_script;
  std::map<std::string, CommandHandler, std::less<>> commands;
};

// Groups in registration order; the first group of a name wins.
class CommandRegistry {
 public:
  void register_group(CommandGroup group) { groups_.push_back(std::move(group)); }
  const CommandGroup* find(std::string_view name) const {
    for (const auto& g : groups_)
      if (g.name == name) return &g;
    return nullptr;
  }
  CommandGroup* find_mutable(std::string_view name) {
    for (auto& g : groups_)
      if (g.name == name) return &g;
    return nullptr;
  }
  const std::vector<CommandGroup>& groups() const { return groups_; }

 private:
  std::vector<CommandGroup> groups_;
};

// The application's own command handler: returns false when it does not take the command
// (the responder is then left unused). This program's handler takes none.
using AppCommandHandler = std::function<bool(const Invocation&, Responder&)>;
inline bool no_app_commands(const Invocation&, Responder&) { return false; }

}  // namespace talvo::access
