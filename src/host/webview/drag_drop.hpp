#pragma once
// File drags over a web view, taken by the shell: reported as enter/over/drop/leave.
#include <webkit2/webkit2.h>

#include <functional>
#include "bridge/events/drag_event.hpp"

namespace talvo::host {

void connect_drag_drop(WebKitWebView* view, std::function<void(const bridge::DragEvent&)> report);

}  // namespace talvo::host
