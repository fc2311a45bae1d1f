#pragma once
// A pointer to a widget that does not own it and becomes null the moment the widget is
// destroyed (its window may take it first). The watch on the widget ends with the ref, so a
// widget that outlives its holder calls into nothing.
#include <gtk/gtk.h>

namespace talvo::host {

class WidgetRef {
 public:
  WidgetRef() = default;
  WidgetRef(const WidgetRef&) = delete;
  WidgetRef& operator=(const WidgetRef&) = delete;
  ~WidgetRef() { reset(); }

  // Watches `widget` instead of the one before (null: none).
  void reset(GtkWidget* widget = nullptr);
  GtkWidget* get() const { return widget_; }
  explicit operator bool() const { return widget_ != nullptr; }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  GtkWidget* widget_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace talvo::host
