/*
 * Runs a callable on a new thread with a chosen stack size and blocks until it ends.
 */
#include "host/process/context_thread.hpp"

#include <algorithm>
#include <cstring>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include "support/fatal.hpp"

namespace talvo::host {

namespace {

void* thread_main(void* arg) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

void run_on_context_thread(std::function<void()> work) {
  std::size_t stack = kContextThreadStack;
  long minimum = ::sysconf(_SC_THREAD_STACK_MIN);
  // sysconf gives -1 when it has no value; the default size then stands.
  if (minimum > 0) stack = std::max(stack, static_cast<std::size_t>(minimum));

  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  pthread_t thread;
  if (err == 0) {
    err = pthread_attr_setstacksize(&attr, stack);
    // The thread gets the address of the local work, which stays valid because the join below
    // waits for it.
    if (err == 0) err = pthread_create(&thread, &attr, thread_main, &work);
    pthread_attr_destroy(&attr);  // only an initialised attribute object may be destroyed
  }
  // These calls return their error code, so strerror takes err, not errno.
  if (err != 0) support::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
}

}  // namespace talvo::host
