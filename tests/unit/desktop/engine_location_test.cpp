#include <gtest/gtest.h>

#include "desktop/engine_location.hpp"

namespace talvo::desktop {
namespace {

TEST(EngineLocation, TellsTheSystemsEngineFromAnImagesAndFromOthers) {
  struct Case {
    const char* library;
    EngineOrigin origin;
    const char* usr;
  } cases[] = {  // TALVO_MULTIARCH: the build machine's library folder (x86_64-linux-gnu, ...)
      {"/usr/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0.18.7", EngineOrigin::System, ""},
      {"/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0", EngineOrigin::System, ""},  // merged /usr
      {"/usr/lib64/libwebkit2gtk-4.1.so.0", EngineOrigin::System, ""},
      {"/usr/lib/libwebkit2gtk-4.1.so.0", EngineOrigin::System, ""},
      {"", EngineOrigin::System, ""},  // unknown
      {"relative/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0", EngineOrigin::System, ""},
      {"/tmp/.mount_talvo-Ab12/usr/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0", EngineOrigin::Image,
       "/tmp/.mount_talvo-Ab12/usr"},
      {"/home/u/squashfs-root/usr/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0", EngineOrigin::Image,
       "/home/u/squashfs-root/usr"},
      // A tree laid out as an image's, wherever it is, finds its helpers as an image's does.
      {"/usr/local/lib/" TALVO_MULTIARCH "/libwebkit2gtk-4.1.so.0", EngineOrigin::Image, "/usr/local"},
      // Below the library folder, or not in one: not an image's layout.
      {"/tmp/x/usr/lib/" TALVO_MULTIARCH "/sub/libwebkit2gtk-4.1.so.0", EngineOrigin::Other, ""},
      {"/opt/webkit/lib/libwebkit2gtk-4.1.so.0", EngineOrigin::Other, ""},
      {"/library/libwebkit2gtk-4.1.so.0", EngineOrigin::Other, ""},
  };
  for (const auto& c : cases) {
    const EngineLocation where = locate_engine(c.library);
    EXPECT_EQ(where.origin, c.origin) << c.library;
    EXPECT_EQ(where.usr, c.usr) << c.library;
  }
}

}  // namespace
}  // namespace talvo::desktop
