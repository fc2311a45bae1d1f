// The packaging icons written at build time hold the same picture as the window icon.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "context/window_icon.hpp"
#include "host/gobject_ptr.hpp"

namespace talvo::host {
namespace {

void expect_same_picture(const std::string& path) {
  GError* error = nullptr;
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  ASSERT_TRUE(pixbuf) << path << ": " << (error ? error->message : "");
  const context::WindowIcon& icon = context::default_window_icon();
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 256);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 256);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  int differing = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256 * 4; ++x) {
      if (pixels[y * stride + x] != icon.rgba[static_cast<std::size_t>(y) * 1024 + x]) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << path;
}

TEST(WindowIconFilesTest, PngMatchesTheWindowIcon) { expect_same_picture(std::string(TALVO_ICON_DIR) + "/icon.png"); }

TEST(WindowIconFilesTest, IcoMatchesTheWindowIcon) { expect_same_picture(std::string(TALVO_ICON_DIR) + "/icon.ico"); }

}  // namespace
}  // namespace talvo::host
