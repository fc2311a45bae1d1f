/*
 * Turns the kept text back into entries, then filters them for an opened program. The parser goes
 * character by character and rejects the whole text on a fault, so a caller gets no partial list.
 * The filter keeps the order of what remains.
 */
#include "desktop/launch_environment.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace talvo::desktop {
namespace {

// Set for the wallet's own start, never the opened program's.
constexpr std::array<std::string_view, 7> kWalletsOwn = {
    "APPIMAGE", "APPDIR", "ARGV0", "OWD", kKeptEnvironmentVariable, "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN",
};

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::optional<std::vector<std::string>> parse_kept_environment(std::string_view text) {
  if (text.size() > kMaxKeptEnvironmentBytes) return std::nullopt;
  std::vector<std::string> entries;
  std::string entry;
  bool escaped = false;
  for (const char c : text) {
    if (escaped) {
      if (c == '\\') entry += '\\';
      else if (c == 'n') entry += '\n';
      else return std::nullopt;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '\n') {
      // The first = ends the name, so a value may hold more of them.
      const auto equals = entry.find('=');
      if (equals == 0 || equals == std::string::npos) return std::nullopt;
      if (entries.size() == kMaxKeptEnvironmentEntries) return std::nullopt;
      entries.push_back(std::move(entry));
      // A moved-from string holds an unspecified value, so it is emptied before the next entry
      // builds on it.
      entry.clear();
    } else {
      entry += c;
    }
  }
  // Every entry ends with its line feed: anything after the last one is a cut form.
  if (escaped || !entry.empty()) return std::nullopt;
  return entries;
}

std::vector<std::string> opened_program_environment(const std::vector<std::string>& kept) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const auto& entry : kept) {
    const std::string_view name = name_of(entry);
    if (std::find(kWalletsOwn.begin(), kWalletsOwn.end(), name) != kWalletsOwn.end()) continue;
    // The views in the set point into kept, which outlives them; of A=1 and then A=2 only A=1
    // stays.
    if (!seen.insert(name).second) continue;
    out.push_back(entry);
  }
  return out;
}

}  // namespace talvo::desktop
