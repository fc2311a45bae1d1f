#pragma once
// A file drag over a web view as the shell reports it, independent of the toolkit.
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bridge {

enum class DragEventKind { Enter, Over, Drop, Leave };

struct DragEvent {
  DragEventKind kind = DragEventKind::Enter;
  std::vector<std::string> paths;  // file paths of the dragged URI list (empty for Leave)
  int x = 0, y = 0;                // pointer position within the web view
};

// File paths of a dropped URI list: a leading "file://" removed, then percent-decoded.
std::vector<std::string> paths_from_uris(const std::vector<std::string_view>& uris);

}  // namespace talvo::bridge
