/*
 * Fills the zoom script's lower limit, upper limit and step from the header's constants, so the
 * page's limits change when those constants do.
 */
#include "bridge/groups/zoom_hotkeys.hpp"

#include "bridge/scripts/page_scripts.hpp"
#include "bridge/scripts/script_render.hpp"

namespace talvo::bridge {

std::string render_zoom_hotkeys_script() {
  return render_script(scripts::zoom_hotkeys, {{"min_zoom", support::json::Value(kZoomMin)},
                                               {"max_zoom", support::json::Value(kZoomMax)},
                                               {"step", support::json::Value(kZoomStep)}});
}

}  // namespace talvo::bridge
