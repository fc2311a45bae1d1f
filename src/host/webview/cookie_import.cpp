#include "host/webview/cookie_import.hpp"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <memory>

#include "desktop/cookie_text.hpp"
#include "host/gobject_ptr.hpp"

namespace talvo::host {
namespace {

struct Import {
  GObjectPtr<WebKitCookieManager> manager;
  std::string done_marker;
  std::function<void()> ready;
  size_t pending = 0;
  bool all_added = true;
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
  g_autoptr(GDateTime) expires = g_date_time_new_from_unix_utc(c.expires);
  if (expires) soup_cookie_set_expires(cookie, expires);
  soup_cookie_set_secure(cookie, c.secure);
  soup_cookie_set_http_only(cookie, c.http_only);
  soup_cookie_set_same_site_policy(cookie, soup_policy(c.same_site));
  return cookie;
}

void finish(std::unique_ptr<Import> import) {
  if (import->all_added) {
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(import->done_marker.c_str(), "", 0, &error))
      std::fprintf(stderr, "%s\n", error->message);
  }
  import->ready();
}

void on_added(GObject* source, GAsyncResult* result, gpointer data) {
  auto* import = static_cast<Import*>(data);
  g_autoptr(GError) error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
    // Not marked done: the next start imports the file again.
    if (import->all_added) {
      g_autofree gchar* line = g_strdup_printf(_("A saved cookie could not be kept: %s"), error->message);
      std::fprintf(stderr, "%s\n", line);
    }
    import->all_added = false;
  }
  if (--import->pending == 0) finish(std::unique_ptr<Import>(import));
}

}  // namespace

void keep_cookies(WebKitCookieManager* manager, const std::string& directory, std::function<void()> ready) {
  g_autofree gchar* database = g_build_filename(directory.c_str(), kCookieDatabase, nullptr);
  webkit_cookie_manager_set_persistent_storage(manager, database, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  g_autofree gchar* text_file = g_build_filename(directory.c_str(), kCookieTextFile, nullptr);
  g_autofree gchar* marker = g_build_filename(directory.c_str(), kCookieImportDone, nullptr);
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_test(marker, G_FILE_TEST_EXISTS) || !g_file_test(text_file, G_FILE_TEST_IS_REGULAR) ||
      !g_file_get_contents(text_file, &contents, &length, nullptr)) {
    ready();
    return;
  }
  g_autofree gchar* owned = contents;
  const auto cookies = desktop::parse_cookie_text(std::string_view(contents, length), g_get_real_time() / G_USEC_PER_SEC);
  auto import = std::make_unique<Import>(Import{GObjectPtr<WebKitCookieManager>::ref(manager), marker, std::move(ready)});
  if (cookies.empty()) {
    finish(std::move(import));
    return;
  }
  import->pending = cookies.size();
  Import* running = import.release();  // freed by the last answer
  for (const auto& c : cookies) {
    g_autoptr(SoupCookie) cookie = soup_cookie_of(c);
    webkit_cookie_manager_add_cookie(manager, cookie, nullptr, on_added, running);
  }
}

}  // namespace talvo::host
