/*
 * Builds the "window" group from a name and a page script alone; the script is copied as stored,
 * and the command table is left as constructed.
 */
#include "bridge/groups/window_group.hpp"

#include "bridge/scripts/bridge_scripts.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"

namespace talvo::bridge {

namespace {
constexpr std::string_view kGroupName = "window";
}  // namespace

std::string render_window_group_script() {
  return std::string(scripts::window_group);
}

access::CommandGroup make_window_group() {
  access::CommandGroup group;
  group.name = std::string(kGroupName);
  group.page_script = render_window_group_script();
  return group;
}

}  // namespace talvo::bridge
