#include "host/webview/cookie_import.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/cookie_text.hpp"
#include "host/gobject_ptr.hpp"
#include "host/process/file_fault_text.hpp"
#include "host/process/test_build.hpp"

namespace talvo::host {
namespace {

// The test build's way to make the engine fail one cookie's import (test_build.hpp): this
// engine reports no refusal of its own, so the cookie of this name gets a cancelled call,
// which the engine answers with an error like any other. The shipped executables never read it.
constexpr const char* kTestRefusedCookieVariable = "TALVO_E2E_REFUSED_COOKIE";

struct Import {
  GObjectPtr<WebKitCookieManager> manager;
  std::string done_marker;
  std::function<void()> ready;
  size_t pending = 0;
};

// One cookie on its way into the database.
struct Adding {
  Import* import;
  std::string name;
  std::string domain;
};

SoupSameSitePolicy soup_policy(desktop::CookieSameSite policy) {
  switch (policy) {
    case desktop::CookieSameSite::Lax: return SOUP_SAME_SITE_POLICY_LAX;
    case desktop::CookieSameSite::Strict: return SOUP_SAME_SITE_POLICY_STRICT;
    case desktop::CookieSameSite::None: break;
  }
  return SOUP_SAME_SITE_POLICY_NONE;
}

SoupCookie* soup_cookie_of(const desktop::TextCookie& c) {
  // A domain without a leading dot makes a host-only cookie, as in the file.
  SoupCookie* cookie = soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
  // A time outside GDateTime's range gives null; the cookie then keeps the max age of -1 from its
  // creation, which makes it a session cookie.
  g_autoptr(GDateTime) expires = g_date_time_new_from_unix_utc(c.expires);
  if (expires) soup_cookie_set_expires(cookie, expires);
  soup_cookie_set_secure(cookie, c.secure);
  soup_cookie_set_http_only(cookie, c.http_only);
  soup_cookie_set_same_site_policy(cookie, soup_policy(c.same_site));
  return cookie;
}

void mark_done(const std::string& marker) {
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents(marker.c_str(), "", 0, &error)) std::fprintf(stderr, "%s\n", error->message);
}

// Done once, whatever the engine kept: a start that imported again would put the file's old
// values over the cookies the server has set since, the login among them.
void finish(std::unique_ptr<Import> import) {
  mark_done(import->done_marker);
  import->ready();
}

void on_added(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Adding> adding(static_cast<Adding*>(data));
  g_autoptr(GError) error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
    g_autofree gchar* line = g_strdup_printf(_("The saved cookie %s of %s could not be kept and is left out: %s"),
                                             adding->name.c_str(), adding->domain.c_str(), error->message);
    std::fprintf(stderr, "%s\n", line);
  }
  Import* import = adding->import;
  if (--import->pending == 0) finish(std::unique_ptr<Import>(import));
}

GCancellable* test_refusal(const desktop::TextCookie& cookie) {
  if (!test_build()) return nullptr;
  const char* refused = std::getenv(kTestRefusedCookieVariable);
  if (!refused || cookie.name != refused) return nullptr;
  GCancellable* cancelled = g_cancellable_new();
  g_cancellable_cancel(cancelled);
  return cancelled;
}

}  // namespace

void keep_cookies(WebKitCookieManager* manager, const std::string& directory, std::function<void()> ready) {
  g_autofree gchar* database = g_build_filename(directory.c_str(), kCookieDatabase, nullptr);
  webkit_cookie_manager_set_persistent_storage(manager, database, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  g_autofree gchar* text_file = g_build_filename(directory.c_str(), kCookieTextFile, nullptr);
  g_autofree gchar* marker = g_build_filename(directory.c_str(), kCookieImportDone, nullptr);
  if (g_file_test(marker, G_FILE_TEST_EXISTS)) {
    ready();
    return;
  }
  auto file = desktop::read_cookie_text_file(text_file, g_get_real_time() / G_USEC_PER_SEC);
  if (file.missing) {
    ready();
    return;
  }
  if (file.fault != desktop::FileFault::None) {
    g_autofree gchar* line = g_strdup_printf(_("The cookie file %s of an earlier version is not imported: %s"),
                                             text_file, file_fault_text(file.fault, file.error).c_str());
    std::fprintf(stderr, "%s\n", line);
    // A link, a directory or another user's file stays unread for good; an error reading a
    // file of the user's may pass, and the next start tries again.
    if (file.fault != desktop::FileFault::System) mark_done(marker);
    ready();
    return;
  }
  if (file.cut_short) {
    g_autofree gchar* line = g_strdup_printf(
        _("The cookie file %s of an earlier version is too long; only its beginning is imported."), text_file);
    std::fprintf(stderr, "%s\n", line);
  }
  auto import = std::make_unique<Import>(Import{GObjectPtr<WebKitCookieManager>::ref(manager), marker, std::move(ready)});
  if (file.cookies.empty()) {
    finish(std::move(import));
    return;
  }
  import->pending = file.cookies.size();
  Import* running = import.release();  // freed by the last answer
  for (const auto& c : file.cookies) {
    g_autoptr(SoupCookie) cookie = soup_cookie_of(c);
    g_autoptr(GCancellable) cancellable = test_refusal(c);
    webkit_cookie_manager_add_cookie(manager, cookie, cancellable, on_added, new Adding{running, c.name, c.domain});
  }
}

}  // namespace talvo::host
