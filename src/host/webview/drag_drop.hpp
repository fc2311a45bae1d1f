#pragma once
// File drags over a web view, taken by the shell: reported as enter/over/drop/leave.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/web_view.hpp"

namespace talvo::host {

// File paths of a dropped URI list: a leading "file://" removed, then percent-decoded.
std::vector<std::string> paths_from_uris(const std::vector<std::string_view>& uris);

void connect_drag_drop(WebKitWebView* view, std::function<void(const DragEvent&)> report);

}  // namespace talvo::host
