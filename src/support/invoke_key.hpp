#pragma once
// The per-process key every page command must carry: 16 random bytes in Z85 (20 characters).
#include <string>

#include "support/result.hpp"

namespace talvo::support {

inline constexpr std::size_t kInvokeKeyLength = 20;

Result<std::string> generate_invoke_key();

}  // namespace talvo::support
