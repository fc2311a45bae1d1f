#include "host/window_group.hpp"

#include "host/bridge_scripts.hpp"
#include "host/script_render.hpp"

namespace talvo::host {

namespace scripts {
extern const std::string_view window_group;
}

namespace {
constexpr std::string_view kGroupName = "window";
}  // namespace

std::string render_window_group_script() {
  return render_script(scripts::window_group, {{"os_name", support::json::Value(kOsName)}});
}

access::CommandGroup make_window_group() {
  access::CommandGroup group;
  group.name = std::string(kGroupName);
  group.page_script = render_window_group_script();
  return group;
}

}  // namespace talvo::host
