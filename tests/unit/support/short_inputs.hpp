#pragma once
// Every text over an alphabet up to a length, for tests that compare two matchers on all
// of them.
#include <cstddef>
#include <string>
#include <vector>

namespace talvo::support::testing {

// The empty text first, then by length.
inline std::vector<std::string> all_inputs(const std::string& alphabet, std::size_t max_length) {
  std::vector<std::string> inputs = {""};
  for (std::size_t begin = 0, length = 0; length < max_length; ++length) {
    std::size_t end = inputs.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char ch : alphabet) inputs.push_back(inputs[i] + ch);
    begin = end;
  }
  return inputs;
}

}  // namespace talvo::support::testing
