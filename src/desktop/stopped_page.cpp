/*
 * Fills the slots of the embedded page template with the wallet address, the caller's words and
 * the direction derived from their language. Each value passes through append_escaped on its way
 * into the output.
 */
#include "desktop/stopped_page.hpp"

#include <array>
#include <utility>

#include "desktop/pages/desktop_pages.hpp"
#include "desktop/text_direction.hpp"

namespace talvo::desktop {
namespace {

// Escaped for an attribute is escaped for text too.
void append_escaped(std::string& out, std::string_view text) {
  // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above and match no case.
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
}

}  // namespace

std::string render_stopped_page(std::string_view wallet_address, const StoppedPageTexts& texts) {
  const std::array<std::pair<std::string_view, std::string_view>, 6> slots = {{
      {"@WALLET_ADDRESS@", wallet_address},
      {"@LANG@", texts.language},
      {"@DIR@", right_to_left(texts.language) ? "rtl" : "ltr"},
      {"@HEADING@", texts.heading},
      {"@EXPLANATION@", texts.explanation},
      {"@BUTTON@", texts.button},
  }};
  // One pass over the template: a value is never searched for slots itself.
  std::string_view page = pages::stopped_page;
  std::string out;
  out.reserve(page.size() + wallet_address.size() + texts.explanation.size() * 2);
  // Each round copies the text before the next "@", then removes either a whole slot or that one
  // "@", so the loop always ends.
  for (std::size_t at; (at = page.find('@')) != std::string_view::npos;) {
    out.append(page.substr(0, at));
    page.remove_prefix(at);
    bool filled = false;
    for (const auto& [slot, value] : slots) {
      if (page.substr(0, slot.size()) == slot) {
        append_escaped(out, value);
        page.remove_prefix(slot.size());
        filled = true;
        break;
      }
    }
    // An "@" that begins no slot is ordinary template text and is kept.
    if (!filled) {
      out += '@';
      page.remove_prefix(1);
    }
  }
  out.append(page);
  return out;
}

}  // namespace talvo::desktop
