/*
 * Keeps the web contexts that views run on and hands out the entry a view belongs to.
 * web_context_for finds or creates it: views with the same data directory share one entry, while a
 * private-browsing view gets its own, held in a separate list. A new entry with a directory starts
 * with its cookies pending, and load_when_cookies_ready queues first addresses on it until the
 * callback given to keep_cookies runs them. Entries are never removed from either store, so
 * references and raw pointers to them stay valid until the process ends; end_web_contexts only
 * ends their downloads.
 */
#include "host/webview/web_context.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "host/gobject_ptr.hpp"
#include "host/webview/cookie_import.hpp"
#include "host/webview/downloads.hpp"
#include "host/webview/network_process.hpp"
#include "host/webview/page_process.hpp"

namespace talvo::host {
namespace {

constexpr const char* kAutomationVariable = "SHELL_WEBVIEW_AUTOMATION";
constexpr const char* kAutomationName = "TALVO Wallet";
constexpr guint64 kAutomationVersion[] = {1, 0, 0};

// Entries live as long as the process; the map is never destroyed so that no context is
// torn down while exit handlers run.
std::map<std::optional<std::string>, std::unique_ptr<WebContextEntry>>& entries() {
  // nullopt is an ordinary key here, sorted before every string, so views without a directory
  // share one entry of their own.
  static auto* map = new std::map<std::optional<std::string>, std::unique_ptr<WebContextEntry>>();
  return *map;
}

// Private-browsing entries, one per view, kept only so that the program's end reaches them.
std::vector<std::unique_ptr<WebContextEntry>>& private_entries() {
  static auto* list = new std::vector<std::unique_ptr<WebContextEntry>>();
  return *list;
}

bool g_first_context_created = false;

// WebKit lets only one context have automation enabled, so only the first shared entry can get it.
// The flag is used up by that entry even when the variable is not set. Private entries never come
// through here and keep automation off.
void prepare_automation(WebContextEntry& entry) {
  webkit_web_context_set_automation_allowed(entry.context, FALSE);
  entry.application_info = webkit_application_info_new();
  webkit_application_info_set_name(entry.application_info, kAutomationName);
  webkit_application_info_set_version(entry.application_info, kAutomationVersion[0],
                                      kAutomationVersion[1], kAutomationVersion[2]);
  const bool first = !g_first_context_created;
  g_first_context_created = true;
  if (first && automation_requested(std::getenv(kAutomationVariable))) {
    webkit_web_context_set_automation_allowed(entry.context, TRUE);
    entry.automation = true;
  }
}

void apply_proxy(WebKitWebContext* context, const context::WindowRecord& record) {
  if (!record.proxy_url) return;
  auto address = proxy_address(*record.proxy_url);
  if (!address) return;
  // The null second argument means no ignore list: no host is exempt from the proxy.
  g_autoptr(WebKitNetworkProxySettings) settings = webkit_network_proxy_settings_new(address->c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
}

WebKitWebContext* new_context(const std::optional<std::string>& dir) {
  if (!dir) return new_page_context(nullptr);
  // Both base directories are set, because WebKit would otherwise put the caches in its default
  // location instead of under `dir`.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir->c_str(),
      "base-cache-directory", dir->c_str(), nullptr)));
  return new_page_context(manager.get());
}

}  // namespace

void load_when_cookies_ready(WebContextEntry& entry, WebKitWebView* view, const std::string& uri) {
  if (entry.cookies_ready) {
    webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  // Shared, because std::function needs a copyable closure while a GWeakRef must stay at one
  // address once initialised.
  auto weak = std::make_shared<GWeakRef>();
  g_weak_ref_init(weak.get(), view);
  entry.after_cookies.push_back([weak, uri] {
    // The strong reference keeps the view alive through the check and the load. A view can still
    // be referenced while GTK is destroying it, hence the second test.
    auto held = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(weak.get())));
    g_weak_ref_clear(weak.get());
    if (held && !gtk_widget_in_destruction(GTK_WIDGET(held.get()))) webkit_web_view_load_uri(held.get(), uri.c_str());
  });
}

void end_web_contexts() {
  for (auto& [dir, entry] : entries())
    if (entry->downloads) entry->downloads->end();
  for (auto& entry : private_entries())
    if (entry->downloads) entry->downloads->end();
}

bool automation_requested(const char* value) { return value && std::strcmp(value, "true") == 0; }

std::optional<std::string> proxy_address(const support::Url& url) {
  std::string scheme;
  if (url.scheme() == "http") scheme = "http://";
  else if (url.scheme() == "socks5") scheme = "socks5://";
  else return std::nullopt;
  if (!url.host() || url.host()->empty()) return std::nullopt;
  std::string out = scheme + *url.host();
  // A missing port falls back by scheme: 80 for http, 1080 for socks5, so a socks5 address with
  // host "h" and no port ends in "h:1080".
  const auto port = url.port().value_or(url.scheme() == "http" ? 80 : 1080);
  return out + ":" + std::to_string(port);
}

WebContextEntry& web_context_for(const std::optional<std::string>& data_directory,
                                 const std::string& label, const context::WindowRecord& record) {
  limit_network_processes();  // before the first data manager
  if (record.private_browsing) {
    // Nothing of a private view may reach the disk, and it shares nothing.
    auto& entry = private_entries().emplace_back(std::make_unique<WebContextEntry>());
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    entry->context = new_page_context(manager.get());
    entry->downloads = std::make_unique<Downloads>(entry->context, std::nullopt);
    entry->labels.insert(label);
    apply_proxy(entry->context, record);
    return *entry;
  }
  auto& map = entries();
  auto it = map.find(data_directory);
  if (it != map.end()) {
    it->second->labels.insert(label);
    apply_proxy(it->second->context, record);
    return *it->second;
  }
  auto entry = std::make_unique<WebContextEntry>();
  entry->context = new_context(data_directory);
  if (data_directory) {
    // Set before keep_cookies is called, so that its callback, whenever it runs, has the last
    // word.
    entry->cookies_ready = false;
    WebContextEntry* waiting = entry.get();  // entries are never destroyed
    keep_cookies(webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(entry->context)),
                 *data_directory, [waiting] {
                   waiting->cookies_ready = true;
                   // The queue is emptied before its loads run, so each runs once and none can
                   // change the list being walked.
                   for (auto& load : std::exchange(waiting->after_cookies, {})) load();
                 });
  }
  entry->downloads = std::make_unique<Downloads>(entry->context, data_directory);
  entry->labels.insert(label);
  prepare_automation(*entry);
  apply_proxy(entry->context, record);
  // Taken before the move below empties `entry`; the object itself stays where it is.
  auto& ref = *entry;
  map.emplace(data_directory, std::move(entry));
  return ref;
}

}  // namespace talvo::host
