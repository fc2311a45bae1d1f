#pragma once
// The url_pattern fuzz target's input: pattern \0 base URL (empty: none) \0 address, the
// address field's first byte selecting ignore-case. The benchmark and the unit tests read
// the fuzzer's old findings the same way.
#include <optional>
#include <string_view>

#include "fuzz_input.hpp"
#include "support/url_pattern.hpp"

namespace talvo::fuzz {

struct UrlPatternInput {
  std::string_view pattern;
  std::optional<std::string_view> base;
  support::UrlPatternOptions options;
  std::string_view address;
};

inline UrlPatternInput split_url_pattern_input(const std::uint8_t* data, std::size_t size) {
  const auto f = split_fields(data, size, 3);
  UrlPatternInput in{f[0], std::nullopt, {}, f[2]};
  if (!f[1].empty()) in.base = f[1];
  if (!in.address.empty()) {
    in.options.ignore_case = in.address.front() & 1;
    in.address.remove_prefix(1);
  }
  return in;
}

}  // namespace talvo::fuzz
