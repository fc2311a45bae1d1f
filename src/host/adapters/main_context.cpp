#include "host/adapters/main_context.hpp"

#include <glib.h>

#include <utility>

namespace talvo::host {

bool owns_main_context() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main_context(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  // Not g_main_context_invoke: between two loop iterations nobody owns the context, and
  // it would then let another thread take it and run fn there.
  g_autoptr(GSource) source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
}

}  // namespace talvo::host
