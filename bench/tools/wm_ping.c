/* A heartbeat of a window's main loop, seen from outside: sends the window the
 * _NET_WM_PING client message a window manager uses to find hung clients, waits for the
 * toolkit's answer (sent back to the root window from its event loop), waits INTERVAL-MS
 * and pings again, until its standard input closes. Then prints one JSON line:
 *   {"pings": N, "answered": N, "max_ms": M, "median_ms": M}
 * max_ms is the longest time the window's loop took to answer (a ping still open at the end
 * counts with its age so far): the longest stall of that loop, give or take a round trip.
 * Usage: wm_ping WINDOW-ID [INTERVAL-MS] (window id decimal or 0x..; interval default 5). */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s WINDOW-ID [INTERVAL-MS]\n", argv[0]);
    return 2;
  }
  char *end = NULL;
  unsigned long window = strtoul(argv[1], &end, 0);
  if (!end || *end || window == 0) {
    fprintf(stderr, "wm_ping: bad window id %s\n", argv[1]);
    return 2;
  }
  double interval = argc == 3 ? atof(argv[2]) : 5.0;
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "wm_ping: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  /* The answer is sent to the root window for substructure listeners. */
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  size_t capacity = 1024, count = 0;
  double *latencies = malloc(capacity * sizeof *latencies);
  long sequence = 0, pings = 0;
  int waiting = 0, input_open = 1;
  double sent_at = 0, next_at = now_ms();
  double open_age = 0;

  while (input_open) {
    double now = now_ms();
    if (!waiting && now >= next_at) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = (Window)window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = ++sequence; /* the timestamp field: ours to match answers by */
      event.xclient.data.l[2] = (long)window;
      XSendEvent(display, (Window)window, False, NoEventMask, &event);
      XFlush(display);
      sent_at = now_ms();
      waiting = 1;
      ++pings;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols &&
          (Atom)event.xclient.data.l[0] == ping && event.xclient.data.l[1] == sequence && waiting) {
        double latency = now_ms() - sent_at;
        if (count == capacity) latencies = realloc(latencies, (capacity *= 2) * sizeof *latencies);
        latencies[count++] = latency;
        waiting = 0;
        next_at = now_ms() + interval;
      }
    }
    struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    double wait = waiting ? 50 : next_at - now_ms();
    if (wait < 0) wait = 0;
    poll(fds, 2, (int)wait + 1);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) input_open = 0;
    }
  }
  if (waiting) open_age = now_ms() - sent_at;

  double max = open_age, median = 0;
  for (size_t i = 0; i < count; ++i)
    if (latencies[i] > max) max = latencies[i];
  if (count) {
    qsort(latencies, count, sizeof *latencies, compare);
    median = latencies[count / 2];
  }
  printf("{\"pings\": %ld, \"answered\": %zu, \"max_ms\": %.1f, \"median_ms\": %.2f}\n", pings, count, max, median);
  free(latencies);
  XCloseDisplay(display);
  return 0;
}
