/*
 * Checks that an icon's RGBA bytes cover its declared size, then lends them to GTK as the window's
 * icon. The check comes first because GdkPixbuf is given no data length.
 */
#include "host/window/window_icon_pixbuf.hpp"

#include <limits>

#include "host/gobject_ptr.hpp"
#include "support/fatal.hpp"

namespace talvo::host {
namespace {

constexpr const char* kBadIconMessage = "window icon: pixel data does not fit its width and height";

int rowstride_of(const context::WindowIcon& icon) {
  return gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                        static_cast<int>(icon.height));
}

}  // namespace

bool icon_fits_pixbuf(const context::WindowIcon& icon) {
  // Keeps width x 4 within an int, and the casts in rowstride_of lossless.
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  if (icon.width < 1 || icon.height < 1 || icon.width > kMaxSide || icon.height > kMaxSide) return false;
  const int rowstride = rowstride_of(icon);
  // The stride calculation returns -1 on overflow.
  if (rowstride < 1) return false;
  // The last row needs only its pixels, not a full stride. A 2 x 3 icon with stride 8 needs 8 x 2
  // + 8 = 24 bytes.
  const std::size_t needed = static_cast<std::size_t>(rowstride) * (icon.height - 1) +
                             static_cast<std::size_t>(icon.width) * 4;
  return icon.rgba.size() >= needed;
}

void apply_default_window_icon(GtkWindow* window, const context::WindowIcon& icon) {
  if (!icon_fits_pixbuf(icon)) support::fatal(kBadIconMessage);
  // No destroy function: the pixels are not ours to free.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      rowstride_of(icon), nullptr, nullptr));
  // The window takes its own reference, so the local one may go.
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace talvo::host
