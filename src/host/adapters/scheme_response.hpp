#pragma once
// The one way both custom schemes (shell: and ipc:) hand an answer to the engine: status,
// headers in sending order, and a body the response keeps alive until the engine has read it.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace talvo::host {

using SchemeHeaders = std::vector<std::pair<std::string, std::string>>;

// Finishes `request`. Header names are sent in lower case (HTTP names are case-blind, and
// the page's Headers object shows them so anyway); a Content-Type of printable text also
// becomes the response's content type.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const SchemeHeaders& headers,
                           GBytes* body);

// The body as GBytes without a copy: the container moves into the bytes' owner.
template <class Container>
GBytes* bytes_taking(Container&& body) {
  auto* owner = new Container(std::forward<Container>(body));
  return g_bytes_new_with_free_func(owner->data(), owner->size(),
                                    [](gpointer p) { delete static_cast<Container*>(p); }, owner);
}

}  // namespace talvo::host
