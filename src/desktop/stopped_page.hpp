#pragma once
// The program's own page for a wallet page that keeps ending: a few words and a button (a
// plain link, so it needs neither scripts nor the network) that loads the wallet again. The
// text is src/desktop/pages/stopped_page.html, embedded by the build.
#include <string>
#include <string_view>

namespace talvo::desktop {

// The page with its button pointing at `wallet_address` (escaped for an HTML attribute).
std::string render_stopped_page(std::string_view wallet_address);

}  // namespace talvo::desktop
