#include "desktop/stopped_page.hpp"

#include "desktop/pages/desktop_pages.hpp"

namespace talvo::desktop {
namespace {

constexpr std::string_view kAddressSlot = "@WALLET_ADDRESS@";

std::string attribute_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string render_stopped_page(std::string_view wallet_address) {
  std::string_view page = pages::stopped_page;
  std::string out;
  for (std::size_t at; (at = page.find(kAddressSlot)) != std::string_view::npos;) {
    out.append(page.substr(0, at));
    out += attribute_text(wallet_address);
    page.remove_prefix(at + kAddressSlot.size());
  }
  out.append(page);
  return out;
}

}  // namespace talvo::desktop
