#pragma once
// Cookies live in the engine's SQLite database in the data directory, where every change is
// a transaction: a program ended at any moment (all its processes at once, as an out-of-memory
// kill of the session does) leaves it whole. Earlier versions kept them in a text file that
// the engine rewrote in place, which such an end could leave empty, the login with it.
//
// On the first start that finds that text file, its cookies move into the database once (as
// far as cookie_text.hpp reads it; a cookie the engine refuses is left out with one line);
// the file itself is left as it was.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace talvo::host {

inline constexpr const char* kCookieDatabase = "cookies.sqlite";
inline constexpr const char* kCookieTextFile = "cookies";
// Written once the engine has answered for every cookie of the text file, whatever it kept.
// Until then a start imports again: an import cut short by the program's end is redone whole,
// and no page has loaded to change a cookie since.
inline constexpr const char* kCookieImportDone = "cookies.imported";

// Stores the manager's cookies in the database in `directory`, then imports the text file if
// that is still to do; `ready` runs once the imported cookies are in (at once when there are
// none), on the main thread.
void keep_cookies(WebKitCookieManager* manager, const std::string& directory, std::function<void()> ready);

}  // namespace talvo::host
