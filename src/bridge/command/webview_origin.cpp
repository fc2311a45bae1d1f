#include "bridge/command/webview_origin.hpp"

namespace talvo::bridge {

std::string webview_origin(const support::Url& url) {
  if (url.scheme() == "data" || !url.host() || url.host()->empty()) return "null";
  std::string origin = url.scheme() + "://" + *url.host();
  if (url.port()) origin += ":" + std::to_string(*url.port());
  return origin;
}

}  // namespace talvo::bridge
