#pragma once
// The web view of a window: its web context (site data, cookies, automation), settings,
// signal handlers, user scripts, custom schemes and first address.
//
// Usage (main thread only):
//   WebViewParams p{window, content_box, "main", &record, "com.talvo.wallet",
//                   {{"shell", shell_handler}, {"ipc", ipc_handler}},
//                   bridge_scripts, handlers};
//   auto view = create_web_view(p);   // error text = the I/O error of the data directory
//   if (!view) fatal("Failed to setup app: " + view.error());
//
// The view is packed into `container` (a GtkBox: pack_start expand/fill; a GtkFixed:
// size request + put; anything else: gtk_container_add), carries the label as object data
// "webview_id", and has already started loading the record's initial address. What the
// program does with the view from then on is its owner's (view_owner.hpp), the view's only
// other object data.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/events/drag_event.hpp"
#include "bridge/scripts/user_script.hpp"
#include "context/window_record.hpp"
#include "support/result.hpp"

namespace talvo::host {

// A custom URI scheme. Registered (and marked secure) once per web context; a scheme
// already registered on the context keeps the handler it was first given.
struct SchemeHandler {
  std::string name;
  std::function<void(WebKitURISchemeRequest*)> handle;
};

enum class PageLoadEvent { Started, Finished };  // at commit / at finish of a load

// Everything here is optional; a handler left empty is simply not called.
struct WebViewHandlers {
  // A message posted to the "ipc" script message handler: the value as the engine holds it
  // (left to the receiver to turn into text, so it can refuse an oversized one before it is
  // copied), and the address the engine reports for the web view (never one the page claims).
  std::function<void(WebKitWebView*, JSCValue* message, std::string current_uri)> on_script_message;
  std::function<void(PageLoadEvent, const std::string& uri)> on_page_load;
  // File drags over the view (only when the record allows drag and drop). A drop that
  // carries file paths is taken here and does not reach the page.
  std::function<void(const bridge::DragEvent&)> on_drag;
  // The view is being destroyed (its page closed it, or its window went).
  std::function<void(WebKitWebView*)> on_destroyed;
};

struct WebViewParams {
  GtkWindow* window = nullptr;
  GtkWidget* container = nullptr;               // the window's content box
  std::string label;                            // e.g. "main"
  const context::WindowRecord* record = nullptr;
  std::string identifier;                       // names the default data directory
  std::vector<SchemeHandler> schemes;           // e.g. shell, then ipc
  std::vector<bridge::UserScript> scripts;              // page bridge scripts, in order
  WebViewHandlers handlers;
};

// Creates the web view (see the top of this file). Fails, creating nothing, when the data
// directory cannot be created; the error is the operating system's text for that.
Result<WebKitWebView*> create_web_view(const WebViewParams& params);

// The object-data key under which every web view carries its label.
inline constexpr const char* kWebViewIdKey = "webview_id";

// The web view's label, or empty when it has none.
std::string webview_label_of(WebKitWebView* view);

// Runs `script` in the view's page now, or, before the view's first page has been
// committed, at that commit (queued scripts run in the order they were given).
void evaluate_script(WebKitWebView* view, std::string script);

}  // namespace talvo::host
