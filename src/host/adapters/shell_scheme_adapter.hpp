#pragma once
// WebKit glue of the application scheme: turns a scheme request into a call of the
// pure handler and its answer into the engine's response.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "context/asset_table.hpp"
#include "context/security_config.hpp"

namespace talvo::host {

// The load fails with this text when the engine gives the request no URI.
inline constexpr const char* kNoUriText = "Could not get uri.";

// A handler for one web context. The settings and the table are referred to, not
// copied: both live as long as the process.
std::function<void(WebKitURISchemeRequest*)> make_shell_scheme_handler(std::string origin,
                                                                       const context::SecurityConfig& security,
                                                                       const context::AssetTable& assets);

}  // namespace talvo::host
