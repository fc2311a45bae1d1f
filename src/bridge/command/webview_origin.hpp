#pragma once
// The origin a web view's local-content answers name in Access-Control-Allow-Origin.
#include <string>

#include "support/url.hpp"

namespace talvo::bridge {

// scheme "://" host, plus ":" port when the address names a non-default port;
// "null" for a data address or an address without a host.
std::string webview_origin(const support::Url& initial_address);

}  // namespace talvo::bridge
