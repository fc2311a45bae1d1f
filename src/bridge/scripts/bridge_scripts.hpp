#pragma once
// The page bridge's scripts, rendered from the templates in bridge/scripts/.
//
//   std::string invoke = render_invoke_script(invoke_key);                  // once per process
//   auto script = bridge_user_script({invoke, "main", "main"}, registry);
//   // -> one top-frame script that runs once per window: window.ipc, base, invoke, metadata,
//   //    bundle, each group's page script in registry order, then the extra script.
#include <string>
#include <string_view>
#include <vector>

#include "access/command.hpp"
#include "bridge/scripts/page_names.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/user_script.hpp"

namespace talvo::bridge {

inline constexpr std::string_view kBridgePattern = "brownfield";
inline constexpr std::string_view kPathGroupName = "path";

// The invoke script with the key in a constant of its own closure.
std::string render_invoke_script(std::string_view invoke_key);

std::string render_metadata_script(std::string_view window_label, std::string_view webview_label);

// prototype_freeze: the statement that freezes Object.prototype, or empty (this program
// leaves the prototype alone).
std::string render_bundle_script(std::string_view prototype_freeze = {});

// "(function () { " + script + " })();" so each group's names stay in its own scope.
std::string wrap_group_script(std::string_view script);

struct BridgeScriptParams {
  std::string_view invoke_script;  // from render_invoke_script, shared by every web view
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view prototype_freeze;
  std::string_view extra_script;  // the window's own addition (its zoom hotkeys), or empty
};

// The bridge's document-start script for one web view; groups without a page script are
// skipped.
UserScript bridge_user_script(const BridgeScriptParams& params, const access::CommandRegistry& registry);

// The two ends of the way every frame's script messages take to the "ipc" handler, which
// only the program's own world has: the page world's window.webkit.messageHandlers.ipc
// and the script of that world, joined by events named `hop_event` (a per-process secret,
// so no page listens to them). Added before the bridge's own script, which takes the first.
std::vector<UserScript> message_hop_scripts(std::string_view hop_event);

// The "path" group: its page script and no commands (every path command is refused before
// it could reach a handler).
access::CommandGroup make_path_group();

}  // namespace talvo::bridge
