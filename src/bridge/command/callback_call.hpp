#pragma once
// How native code writes a value into a script it evaluates in a page. Everything that goes
// into such a script passes through script_json_value(), so a reply can only ever be data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::bridge {

// JSON objects and arrays longer than this are handed to JSON.parse: the engine parses a
// JSON string much faster than it compiles the same text as a literal.
inline constexpr std::size_t kJsonParseFormThreshold = 10240;
// A JSON.parse form this long or longer would exceed the engine's longest string, so such
// texts are written as they are.
inline constexpr std::size_t kJsonParseFormBound = 1073741822;

// Length of the JSON.parse('...') form of a JSON text.
std::size_t json_parse_form_length(std::string_view json_text);

// Whether a JSON text goes into a script in the JSON.parse form: an object or array longer
// than the threshold whose form stays under the bound. Split out so the bound can be
// checked without a gigabyte of text.
bool prefers_json_parse_form(char first, std::size_t length, std::size_t form_length);

// A script expression whose value is the given JSON text's value. Text that is not valid
// JSON is always written in the JSON.parse form, where at worst it makes JSON.parse throw.
std::string script_json_value(std::string_view json_text);

// __SHELL_INTERNALS__.runCallback(<id>, <value>) for a JSON text.
std::string callback_call(std::uint32_t callback_id, std::string_view json_text);

// The same call for a value expression the program built itself (never page text).
std::string run_callback_script(std::uint32_t callback_id, std::string_view value_expression);

// Raw bytes as a JSON array of their numbers: "[0,7,255]".
std::string bytes_json_array(const std::vector<std::uint8_t>& bytes);

// console.error(<message as a JSON string>).
std::string console_error_call(std::string_view message);

}  // namespace talvo::bridge
