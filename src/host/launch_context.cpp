#include "host/launch_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/launch_environment.hpp"
#include "host/gobject_ptr.hpp"

namespace talvo::host {
namespace {

// GTK's own switch for its portals; with it set, GTK hands the address to the portal and the
// environment here does not matter.
constexpr const char* kGtkPortalVariable = "GTK_USE_PORTAL";

std::optional<std::vector<std::string>>& kept() {
  static std::optional<std::vector<std::string>> environment;
  return environment;
}

}  // namespace

void keep_launch_environment(bool from_image) {
  if (!from_image) return;
  const std::string variable(desktop::kKeptEnvironmentVariable);
  const char* text = std::getenv(variable.c_str());
  if (!text) return;  // started without the image's AppRun: the environment is the caller's own
  auto entries = desktop::parse_kept_environment(text);
  if (!entries) {
    std::fprintf(stderr, "TALVO Wallet: %s is not an environment kept by the image's AppRun; programs the wallet "
                 "opens get its own\n", variable.c_str());
    return;
  }
  kept() = desktop::opened_program_environment(*entries);
}

GAppLaunchContext* new_launch_context(GdkDisplay* display) {
  if (!display) display = gdk_display_get_default();
  GAppLaunchContext* context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
  if (!kept()) return context;
  // The context starts from this process's environment: every variable of it goes, then
  // the kept ones come back. GIO adds its own (the display, the start-up token) at launch.
  g_auto(GStrv) current = g_get_environ();
  for (gchar** entry = current; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    g_app_launch_context_unsetenv(context, std::string(text.substr(0, text.find('='))).c_str());
  }
  for (const std::string& entry : *kept()) {
    const auto equals = entry.find('=');
    g_app_launch_context_setenv(context, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
  return context;
}

gboolean show_uri_on_window(GtkWindow* parent, const char* uri, guint32 timestamp, GError** error) {
  const char* portal = std::getenv(kGtkPortalVariable);
  if (!kept() || (portal && portal[0] == '1')) return gtk_show_uri_on_window(parent, uri, timestamp, error);
  auto context = GObjectPtr<GAppLaunchContext>::adopt(
      new_launch_context(parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : nullptr));
  gdk_app_launch_context_set_timestamp(GDK_APP_LAUNCH_CONTEXT(context.get()), timestamp);
  return g_app_info_launch_default_for_uri(uri, context.get(), error);
}

}  // namespace talvo::host
