#pragma once
// The writing direction of a language, for the program's own pages.
#include <string_view>

namespace talvo::desktop {

// True for a BCP 47 tag of a language (or script) written right to left: "ar", "he-IL",
// "ur", "az-Arab". Case does not matter; an empty or unknown tag is left to right.
bool right_to_left(std::string_view language_tag);

}  // namespace talvo::desktop
