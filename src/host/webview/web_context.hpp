#pragma once
// Web context entries: one WebKitWebContext per data directory, shared by the web views
// that use it, living until the process exits.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "context/window_record.hpp"
#include "host/webview/downloads.hpp"

namespace talvo::host {

struct WebContextEntry {
  WebKitWebContext* context = nullptr;  // owned by the entry, never released
  std::set<std::string> labels;          // web views using it
  std::set<std::string> schemes;         // custom schemes already registered on it
  bool automation = false;               // automation allowed on this context
  WebKitApplicationInfo* application_info = nullptr;
  bool automation_handler_connected = false;
  WebKitWebView* automation_view = nullptr;  // weak: the view handed to sessions
  bool cookies_ready = true;                    // false while an earlier version's cookies move in
  std::vector<std::function<void()>> after_cookies;  // first loads waiting for them
  std::unique_ptr<Downloads> downloads;              // every download of the context
};

// The entry for `data_directory` (nullopt: the entry without a directory), created on
// first use, with `label` added. A private-browsing record gets a new ephemeral entry
// every time, shared with no other view. The record's proxy, if any, is applied to the context.
WebContextEntry& web_context_for(const std::optional<std::string>& data_directory,
                                 const std::string& label, const context::WindowRecord& record);

// The program's end, after the last window (main thread): what the contexts leave behind
// goes (the downloads' staging folders). The contexts themselves stay until the process ends.
void end_web_contexts();

// Loads `uri` in the view once the entry's cookies are all in (cookie_import.hpp): a first
// page must not go out without the login an earlier version kept. Nothing if the view has
// gone by then.
void load_when_cookies_ready(WebContextEntry& entry, WebKitWebView* view, const std::string& uri);

// The automation switch: exactly "true" turns it on.
bool automation_requested(const char* value);

// "http://host:port" or "socks5://host:port" for a proxy address; nullopt for another scheme.
std::optional<std::string> proxy_address(const support::Url& url);

}  // namespace talvo::host
