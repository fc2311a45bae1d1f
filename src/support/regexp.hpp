#pragma once
// Regular expressions in the ECMAScript grammar, matched against a whole input with the
// answer and the captures a backtracking engine gives, in time bounded by program size ×
// input length: every (instruction, position) pair is tried at most once, so no pattern
// can take exponential or polynomial time in its input, and no match recurses.
//
// Characters are bytes (ASCII semantics for classes, case folding and \b); no "u"/"v" flag
// features. Refused with an error, because they cannot be matched in that bound or need
// Unicode semantics: back-references, look-ahead and look-behind, named groups, \p{..},
// escapes of non-ASCII characters, legacy octal escapes. A counted repetition ("a{3,9}")
// is expanded, and a program larger than kMaxProgramSize instructions is refused.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace talvo::support {

class Regexp {
 public:
  static constexpr std::size_t kMaxProgramSize = 10000;

  // Matches the empty input only.
  Regexp();

  static Result<Regexp> compile(std::string_view source, bool ignore_case = false);

  // Whether the whole input matches.
  bool matches(std::string_view input) const { return run(input, false).has_value(); }
  // The captures of a whole-input match, one per capturing group in order: the text it
  // took, or nothing for a group that took no part. Nothing at all when there is no match.
  std::optional<std::vector<std::optional<std::string_view>>> match(std::string_view input) const;
  std::size_t group_count() const { return group_count_; }
  std::size_t program_size() const { return program_.size(); }

  enum class Op : std::uint8_t { Byte, Class, Split, Jump, Save, Clear, Begin, End, WordBoundary, NotWordBoundary, Match };
  struct Instruction {
    Op op;
    std::uint32_t x = 0;  // Byte: the byte; Class: class index; Split: preferred; Jump: target; Save, Clear: slot
    std::uint32_t y = 0;  // Split: the other branch; Clear: one past the last slot
  };

 private:
  friend class RegexpCompiler;
  // Capture slots (start and end of each group) of the first match in priority order.
  std::optional<std::vector<int>> run(std::string_view input, bool captures) const;

  std::vector<Instruction> program_;
  std::vector<std::bitset<256>> classes_;
  std::size_t group_count_ = 0;
};

}  // namespace talvo::support
