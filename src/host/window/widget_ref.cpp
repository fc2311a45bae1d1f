/*
 * Moves one "destroy" handler from the old widget to the new; when it fires, both fields are
 * cleared, so a later reset disconnects nothing.
 */
#include "host/window/widget_ref.hpp"

namespace talvo::host {

void WidgetRef::reset(GtkWidget* widget) {
  if (widget_ && handler_) g_signal_handler_disconnect(widget_, handler_);
  widget_ = widget;
  handler_ = widget ? g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this) : 0;
}

void WidgetRef::on_destroy(GtkWidget*, gpointer self) {
  auto* ref = static_cast<WidgetRef*>(self);
  ref->widget_ = nullptr;  // the handler goes with the widget
  ref->handler_ = 0;
}

}  // namespace talvo::host
