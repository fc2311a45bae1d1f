#include "support/wildcard.hpp"

#include <cstddef>
#include <optional>

namespace talvo::support {
namespace {

// Matches the class starting at pattern[i] ("[") against c. Returns the index just past
// the class and whether c is in it, or nothing when the class is not closed.
std::optional<std::pair<std::size_t, bool>> match_class(std::string_view pattern, std::size_t i,
                                                        unsigned char c) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
    negate = true;
    ++j;
  }
  bool matched = false;
  bool first = true;
  while (j < pattern.size()) {
    if (pattern[j] == ']' && !first) return std::pair{j + 1, matched != negate};
    first = false;
    unsigned char lo = static_cast<unsigned char>(pattern[j]);
    if (lo == '\\' && j + 1 < pattern.size()) lo = static_cast<unsigned char>(pattern[++j]);
    ++j;
    unsigned char hi = lo;
    if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
      hi = static_cast<unsigned char>(pattern[j + 1]);
      j += 2;
      if (hi == '\\' && j < pattern.size()) hi = static_cast<unsigned char>(pattern[j++]);
    }
    if (lo <= c && c <= hi) matched = true;
  }
  return std::nullopt;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*": linear in practice and
  // never recursive, so a hostile pattern cannot exhaust the stack.
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        advanced = true;
      } else if (pc == '[') {
        if (auto cls = match_class(pattern, p, static_cast<unsigned char>(text[t]))) {
          if (cls->second) {
            p = cls->first;
            ++t;
            advanced = true;
          }
        } else if (text[t] == '[') {  // unclosed: a literal "["
          ++p;
          ++t;
          advanced = true;
        }
      } else {
        if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[p + 1];
        if (pc == text[t]) {
          p += (pattern[p] == '\\' && p + 1 < pattern.size()) ? 2 : 1;
          ++t;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace talvo::support
