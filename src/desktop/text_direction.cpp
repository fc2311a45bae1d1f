#include "desktop/text_direction.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace talvo::desktop {
namespace {

// Languages whose usual script runs right to left.
constexpr std::array<std::string_view, 14> kRightToLeftLanguages = {
    "ar", "arc", "ckb", "dv", "fa", "he", "iw", "ks", "ps", "sd", "syr", "ug", "ur", "yi"};
// Right-to-left scripts (ISO 15924) a tag may name for any language.
constexpr std::array<std::string_view, 7> kRightToLeftScripts = {
    "arab", "hebr", "nkoo", "rohg", "syrc", "thaa", "adlm"};

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& table, const std::string& s) {
  return std::find(table.begin(), table.end(), s) != table.end();
}

}  // namespace

bool right_to_left(std::string_view language_tag) {
  // language[-extlang][-Script][-REGION]...: a script subtag decides where there is one
  // ("ku-Arab" is, "az-Latn" is not), else the language does.
  std::string language;
  for (std::string_view rest = language_tag; !rest.empty();) {
    const std::size_t end = std::min(rest.find_first_of("-_"), rest.size());
    const std::string subtag = lowered(rest.substr(0, end));
    if (language.empty()) language = subtag;
    else if (subtag.size() == 4 && std::isalpha(static_cast<unsigned char>(subtag[0])))
      return among(kRightToLeftScripts, subtag);
    else if (subtag.size() != 3)  // past an extended language subtag: no script follows
      break;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return among(kRightToLeftLanguages, language);
}

}  // namespace talvo::desktop
