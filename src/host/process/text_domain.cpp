#include "host/process/text_domain.hpp"

#include <glib/gi18n-lib.h>

#include "desktop/directories.hpp"
#include "desktop/locale_directory.hpp"

namespace talvo::host {

void bind_text_domain() {
  const auto env = desktop::system_directory_environment();
  if (auto exe = env.executable_path ? env.executable_path() : std::nullopt)
    if (auto dir = desktop::locale_directory(*exe)) bindtextdomain(GETTEXT_PACKAGE, dir->c_str());
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
  textdomain(GETTEXT_PACKAGE);
}

std::string text_language() {
  // TRANSLATORS: the BCP 47 tag of this translation's language, as an HTML lang attribute
  // takes it: "de", "pt-BR", "zh-CN". It also sets the writing direction of the program's
  // own pages.
  return C_("language tag", "en");
}

}  // namespace talvo::host
