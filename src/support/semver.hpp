#pragma once
// Semantic Versioning 2.0.0 versions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace talvo::support {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;     // dot-separated identifiers after "-"
  std::vector<std::string> build_metadata;  // dot-separated identifiers after "+"

  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace talvo::support
