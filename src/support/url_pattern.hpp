#pragma once
// URL patterns in the constructor-string form of the WHATWG URL Pattern standard
// ("https://*.example.com/items/:id(\\d+)?x=*"), with the standard's default options.
//
// Each component compiles to a regular expression in the standard's form, run by
// support::Regexp: ECMAScript syntax on bytes, matched in time bounded by the program size
// times the component's length, whatever the pattern. Differences from a JavaScript engine
// follow from that: no "u"/"v" flag semantics; back-references, look-ahead, look-behind and
// named groups inside regexp groups are refused when the pattern is compiled.
//
// A component longer than kMaxComponentLength is not matched at all: the outcome is
// Undecided, and callers that decide access must treat that as the safe answer. It bounds
// what one match may cost (time and the memory of the tried-state table).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/regexp.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace talvo::support {

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name (or its number for unnamed groups) and the matched text; nothing for a
  // group that took no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  const std::optional<std::string>* group(std::string_view name) const {
    for (const auto& g : groups)
      if (g.first == name) return &g.second;
    return nullptr;
  }
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

enum class PatternMatch { Yes, No, Undecided };

class UrlPattern {
 public:
  static constexpr std::size_t kMaxComponentLength = 4096;

  enum Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, kComponentCount };

  // Compiles a constructor string. A relative pattern ("/items/*") needs base_url.
  static Result<UrlPattern> create(std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});

  bool test(const Url& url) const { return match(url) == PatternMatch::Yes; }
  // Parses input (against base_url when given); an unparsable input does not match.
  bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  PatternMatch match(const Url& url) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;

  // The normalised pattern text of one component ("/books/:id", "*").
  const std::string& pattern_string(Component c) const { return components_[c].pattern_string; }
  // The regular expression generated for one component (for diagnostics and tests).
  const std::string& regexp_source(Component c) const { return components_[c].regexp_source; }
  bool has_regexp_groups() const;

 private:
  struct CompiledComponent {
    std::string pattern_string;
    std::string regexp_source;
    Regexp regexp;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
  };
  friend struct UrlPatternCompiler;
  std::array<CompiledComponent, kComponentCount> components_;
};

}  // namespace talvo::support
