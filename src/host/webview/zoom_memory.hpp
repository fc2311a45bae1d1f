#pragma once
// The zoom the user chose, kept per site in the data directory (desktop/zoom_levels.hpp):
// one store per data directory, for the process's life, read when the first view of that
// directory is made. A damaged or foreign file gives no kept levels and one line on standard
// error; it is replaced the next time the user zooms. Only the user's zoom keys change the
// store (frame_keys.hpp), and a change is written at most once a second, however fast the keys
// come, and at once when the view goes.
#include <glib.h>

#include <optional>
#include <string>

#include "desktop/zoom_levels.hpp"

namespace talvo::host {

class ZoomMemory {
 public:
  // The store of `directory` (main thread).
  static ZoomMemory& of(const std::string& directory);

  std::optional<int> level_for(const std::string& origin) const { return levels_.level_for(origin); }
  // The user zoomed the site to `percent` (the default forgets it).
  void chose(const std::string& origin, int percent);
  // Ctrl+0: the site's level goes.
  void forget(const std::string& origin);
  // Writes a change not written yet, now.
  void flush();

  ZoomMemory(const ZoomMemory&) = delete;
  ZoomMemory& operator=(const ZoomMemory&) = delete;

 private:
  explicit ZoomMemory(std::string directory);
  void changed();
  static gboolean on_timer(gpointer self);

  std::string directory_;
  desktop::ZoomLevels levels_;
  bool unwritten_ = false;
  bool told_write_failed_ = false;
  guint timer_ = 0;
};

}  // namespace talvo::host
