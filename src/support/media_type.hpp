#pragma once
// Media types ("type/subtype;name=value") parsed the way browsers parse MIME types:
// type, subtype and parameter names are lower-cased, invalid parameters are skipped,
// and only a missing or malformed type/subtype makes the whole text unparsable.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::support {

struct MediaType {
  std::string type;     // lower case
  std::string subtype;  // lower case
  std::vector<std::pair<std::string, std::string>> parameters;  // names lower case, first of a name kept

  // "type/subtype", without parameters.
  std::string essence() const { return type + "/" + subtype; }
  // The canonical text: essence, then ";name=value" for each parameter (quoted where needed).
  std::string serialize() const;
  const std::string* parameter(std::string_view name) const;
};

// nullopt when the text is not a media type.
std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace talvo::support
