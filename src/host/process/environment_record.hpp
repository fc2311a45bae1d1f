#pragma once
// Shared state of the shell, read once at start: where an application image runs from,
// and the arguments exactly as the process received them (before GTK took its options).
#include <optional>
#include <string>
#include <vector>

namespace talvo::host {

struct EnvironmentRecord {
  std::optional<std::string> appimage;  // $APPIMAGE, raw bytes
  std::optional<std::string> appdir;    // $APPDIR, raw bytes
  std::vector<std::string> args;        // program name first
};

EnvironmentRecord read_environment_record(const std::vector<std::string>& args);

}  // namespace talvo::host
