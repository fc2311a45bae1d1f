#pragma once
// The program's own texts in the user's language: its catalogues, bound at start.
#include <string>

namespace talvo::host {

// Binds the program's text domain to the catalogues beside the program (installed, in an
// application image or in the build tree) and makes it the default domain, so that with no
// catalogue for the user's language every text, GTK's too, stays in English rather than
// mixing two languages. Call before GTK starts.
void bind_text_domain();

// The BCP 47 tag of the language the program's texts are shown in ("en" without a
// catalogue): the lang of its own pages.
std::string text_language();

}  // namespace talvo::host
