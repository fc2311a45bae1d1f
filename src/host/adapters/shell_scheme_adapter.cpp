/*
 * Answers a scheme request on the main thread by passing its URI to handle_shell_request and the
 * result to finish_scheme_request. A request without a URI ends in an error instead.
 */
#include "host/adapters/shell_scheme_adapter.hpp"

#include <utility>

#include "bridge/scheme/shell_scheme.hpp"
#include "host/adapters/scheme_response.hpp"
#include "support/main_thread.hpp"

namespace talvo::host {

std::function<void(WebKitURISchemeRequest*)> make_shell_scheme_handler(std::string origin,
                                                                       const context::SecurityConfig& security,
                                                                       const context::AssetTable& assets) {
  // The closure owns its copy of origin but only refers to security and assets, so both must
  // outlive the handler.
  return [origin = std::move(origin), &security, &assets](WebKitURISchemeRequest* request) {
    support::assert_main_thread();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
      g_autoptr(GError) error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, kNoUriText);
      webkit_uri_scheme_request_finish_error(request, error);
      return;
    }
    // Method, request headers and body do not change the answer; "Range" is not honoured.
    bridge::ShellResponse response = bridge::handle_shell_request(uri, origin, bridge::ShellSchemeSettings{security, assets});
    // The body moves into a new GBytes whose reference finish_scheme_request takes over and drops,
    // so it must not be released here.
    finish_scheme_request(request, response.status, response.headers, bytes_taking(std::move(response.body)));
  };
}

}  // namespace talvo::host
