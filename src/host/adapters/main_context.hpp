#pragma once
// The one door to the main thread, where everything in this program runs. A command's answer
// goes through on_main_context before it touches a request or a web view, so that a handler
// could answer from elsewhere; this program's handlers answer on the main thread, where the
// call costs nothing more than the call.
#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace talvo::host {

// Whether the caller owns the default main context (the loop is dispatching there).
bool owns_main_context();

// Queues fn for the main loop.
void post_to_main_context(std::function<void()> fn);

// Runs fn on the main thread: at once when the caller owns the default main context,
// otherwise from the main loop. Only a queued fn is wrapped (and allocated) as a function
// object: the usual call, from the loop itself, costs nothing more than the call.
template <typename F>
void on_main_context(F&& fn) {
  if (owns_main_context()) {
    std::forward<F>(fn)();
    return;
  }
  post_to_main_context(std::function<void()>(std::forward<F>(fn)));
}

// A new reference to a GObject for an answer that may come later, given back through
// on_main_context when the last copy goes: only the main thread may finalize a WebKit object.
template <typename T>
std::shared_ptr<T> main_thread_ref(T* object) {
  g_object_ref(object);
  return std::shared_ptr<T>(object, [](T* p) { on_main_context([p] { g_object_unref(p); }); });
}

}  // namespace talvo::host
