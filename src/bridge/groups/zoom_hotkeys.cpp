#include "host/zoom_hotkeys.hpp"

#include "host/script_render.hpp"

namespace talvo::host {

namespace scripts {
extern const std::string_view zoom_hotkeys;
}

std::string render_zoom_hotkeys_script() {
  return render_script(scripts::zoom_hotkeys, {{"min_zoom", support::json::Value(kZoomMin)},
                                               {"max_zoom", support::json::Value(kZoomMax)},
                                               {"step", support::json::Value(kZoomStep)}});
}

}  // namespace talvo::host
