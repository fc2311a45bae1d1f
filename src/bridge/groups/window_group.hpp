#pragma once
// The "window" command group as far as pages see it here: the drag-region script. It sends
// plugin:window|start_dragging and plugin:window|internal_toggle_maximize; no command bodies
// are registered for the group.
#include <string>

#include "access/command.hpp"

namespace talvo::bridge {

// The drag-region script, rendered with the operating-system name "linux".
std::string render_window_group_script();

access::CommandGroup make_window_group();

}  // namespace talvo::bridge
