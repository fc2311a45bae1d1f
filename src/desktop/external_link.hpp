#pragma once
// Links to other applications (mailto:, bitcoin:, web+wallet:, ...). The engine cannot show
// them and would replace the wallet with its error page; instead the wallet stays, and a link
// the user clicked is offered to the desktop after the user agrees.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo::desktop {

enum class LinkAction {
  Proceed,  // the engine shows it (http, https, the program's own schemes, about:, data:, ...)
  Ask,      // another application's: ask whether to hand it to the desktop
  Refuse,   // stays where it is, and nothing asks: no user gesture, or a local file
};

// The scheme of an absolute address, lower case; empty when it has none.
std::string link_scheme(std::string_view uri);

// What a navigation to `uri` gets; `user_gesture` is the engine's word that a click (or a
// key) of the user started it.
LinkAction decide_link(std::string_view uri, bool user_gesture);

// The address as the dialog shows it: at most `max_chars` characters, the middle replaced by
// "…" when it is longer (both ends tell the user where a link goes), control and
// direction-changing characters shown as "?", invalid UTF-8 as U+FFFD.
std::string shortened_address(std::string_view uri, std::size_t max_chars = 72);

}  // namespace talvo::desktop
