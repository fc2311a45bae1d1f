/* Prints the colours a window shows in a rectangle, as the X server has them: one RRGGBB
 * hex word per pixel, row by row. Usage: window_pixels WINDOW-ID X Y WIDTH HEIGHT. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

static int number(const char *text, unsigned long *out) {
  char *end = NULL;
  *out = strtoul(text, &end, 0);
  return end && !*end;
}

int main(int argc, char **argv) {
  unsigned long window, x, y, width, height;
  if (argc != 6 || !number(argv[1], &window) || !number(argv[2], &x) || !number(argv[3], &y) ||
      !number(argv[4], &width) || !number(argv[5], &height) || width == 0 || height == 0) {
    fprintf(stderr, "usage: %s WINDOW-ID X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "window_pixels: cannot open display\n");
    return 1;
  }
  XImage *image = XGetImage(display, (Window)window, (int)x, (int)y, (unsigned)width, (unsigned)height,
                            AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "window_pixels: cannot read the window's pixels\n");
    XCloseDisplay(display);
    return 1;
  }
  for (unsigned long row = 0; row < height; ++row) {
    for (unsigned long col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, (int)col, (int)row);
      /* A TrueColor visual of depth 24: the masks give each channel's place. */
      unsigned r = (unsigned)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      unsigned g = (unsigned)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      unsigned b = (unsigned)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
      printf("%02x%02x%02x%c", r & 0xff, g & 0xff, b & 0xff, col + 1 == width ? '\n' : ' ');
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
