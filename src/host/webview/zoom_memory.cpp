#include "host/webview/zoom_memory.hpp"

#include <cstdio>
#include <map>
#include <memory>

namespace talvo::host {
namespace {

constexpr guint kWriteAfterMs = 1000;

}  // namespace

ZoomMemory& ZoomMemory::of(const std::string& directory) {
  // Never destroyed, as the web contexts of these directories are not (a timer may refer to one).
  static auto* stores = new std::map<std::string, std::unique_ptr<ZoomMemory>>;
  auto& slot = (*stores)[directory];
  if (!slot) slot.reset(new ZoomMemory(directory));
  return *slot;
}

ZoomMemory::ZoomMemory(std::string directory) : directory_(std::move(directory)) {
  auto read = desktop::read_zoom_file(directory_);
  if (read) {
    levels_ = std::move(read.value());
  } else {
    std::fprintf(stderr, "TALVO Wallet: the kept zoom levels in %s/%s are ignored (%s)\n", directory_.c_str(),
                 desktop::kZoomFileName, read.error().c_str());
  }
}

void ZoomMemory::chose(const std::string& origin, int percent) {
  if (levels_.set(origin, percent)) changed();
}

void ZoomMemory::forget(const std::string& origin) {
  if (levels_.forget(origin)) changed();
}

// The first change starts the wait and later ones join it, so steady zooming still writes
// once a second and no more.
void ZoomMemory::changed() {
  unwritten_ = true;
  if (!timer_) timer_ = g_timeout_add(kWriteAfterMs, on_timer, this);
}

gboolean ZoomMemory::on_timer(gpointer self) {
  auto* memory = static_cast<ZoomMemory*>(self);
  memory->timer_ = 0;
  memory->flush();
  return G_SOURCE_REMOVE;
}

void ZoomMemory::flush() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
  if (!unwritten_) return;
  unwritten_ = false;
  if (auto written = desktop::write_zoom_file(directory_, levels_); !written) {
    // Once until a write works again: a full disk must not fill standard error as well.
    if (!told_write_failed_)
      std::fprintf(stderr, "TALVO Wallet: the zoom levels cannot be kept in %s: %s\n", directory_.c_str(),
                   written.error().c_str());
    told_write_failed_ = true;
  } else {
    told_write_failed_ = false;
  }
}

}  // namespace talvo::host
