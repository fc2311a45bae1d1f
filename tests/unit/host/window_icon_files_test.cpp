// The packaging icons written at build time hold the same picture as the window icon,
// and the check that the icon's pixels can back a GdkPixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/window_icon.hpp"
#include "host/gobject_ptr.hpp"
#include "host/window/window_icon_pixbuf.hpp"

namespace talvo::host {
namespace {

// The function returns void because the ASSERT macros leave it with a plain return. A wrong size
// or channel count therefore stops here, before the loops could read past the pixels.
void expect_same_picture(const std::string& path) {
  GError* error = nullptr;
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  ASSERT_TRUE(pixbuf) << path << ": " << (error ? error->message : "");
  const context::WindowIcon& icon = context::default_window_icon();
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 256);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 256);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4);
  // A pixbuf may pad its rows, so the file is stepped by its own stride, while the icon is packed
  // at 256 * 4 = 1024 bytes a row. Byte 5 of row 2 is at 2 * stride + 5 in one and 2053 in the
  // other.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  // Counting gives one failure with a total instead of up to 262,144 separate ones.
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

TEST(WindowIconFitTest, PixelDataMustCoverEveryRow) {
  EXPECT_TRUE(icon_fits_pixbuf(context::default_window_icon()));  // 262,144 of 262,144 bytes

  // Each case views a prefix of this buffer, so no case may ask for more than 262,144 bytes.
  const std::vector<std::uint8_t> data(262144);
  const std::span<const std::uint8_t> all(data);
  // A 3x2 icon needs 3 * 2 * 4 = 24 bytes. For the width 0x40000000, a row of four-byte pixels is
  // 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and seem to fit.
  const struct {
    std::uint32_t width, height;
    std::size_t bytes;
    bool fits;
  } cases[] = {
      {256, 256, 262144, true},  {256, 256, 262143, false}, {1, 1, 4, true},    {1, 1, 3, false},
      {3, 2, 24, true},          {3, 2, 23, false},         {0, 1, 16, false},  {1, 0, 16, false},
      {0x40000000u, 1, 262144, false},  // too wide for a pixbuf's int sizes
  };
  for (const auto& c : cases) {
    const context::WindowIcon icon{c.width, c.height, all.first(c.bytes)};
    EXPECT_EQ(icon_fits_pixbuf(icon), c.fits) << c.width << "x" << c.height << ", " << c.bytes << " bytes";
  }
}

}  // namespace
}  // namespace talvo::host
