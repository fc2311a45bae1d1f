#pragma once
// The program's own page for a wallet page that keeps ending: a few words and a button (a
// plain link, so it needs neither scripts nor the network) that loads the wallet again. The
// markup is src/desktop/pages/stopped_page.html, embedded by the build; its words come in
// the user's language from the caller.
#include <string>
#include <string_view>

namespace talvo::desktop {

struct StoppedPageTexts {
  std::string language;     // BCP 47 tag of the words below ("de", "pt-BR"): lang and dir
  std::string heading;
  std::string explanation;
  std::string button;
};

// The page with its button pointing at `wallet_address`; every value is escaped for HTML.
std::string render_stopped_page(std::string_view wallet_address, const StoppedPageTexts& texts);

}  // namespace talvo::desktop
