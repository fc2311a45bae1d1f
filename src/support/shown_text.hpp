#pragma once
// Text from a page (an address, a file name) as the program shows it to the user: nothing in
// it may hide, reorder or fake what the user reads. One list of such characters for every
// place that shows page text: the link question, download names and notices.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo::support {

// How a character changes what a person reads.
enum class ShownClass {
  Plain,       // shown as it is
  Space,       // white space of any width, or the blank braille pattern: reads as a space
  Control,     // C0 and C1 controls: breaks the line, or shows nothing
  Reordering,  // direction marks, embeddings, overrides and isolates: reorders what follows
  Invisible,   // takes no room: zero-width and other format characters, fillers, tag characters,
               // variation selectors, line and paragraph separators
};

ShownClass shown_class(char32_t code_point);

struct ShownTextRules {
  std::string_view mark;   // what a control or reordering character becomes
  bool drop_invisible;     // invisible characters dropped (else marked as well)
  bool plain_spaces;       // every space one plain " ", and a run of them one
};

// Each hidden character as a visible "?", spaces as they are: the reader sees that something
// is there. The link question and the notices use these.
inline constexpr ShownTextRules kMarkHidden{"?", false, false};

// `text` made safe to show under `rules`: valid UTF-8 (each ill-formed sequence one U+FFFD),
// no control, reordering or (by the rules) invisible character left.
std::string text_to_show(std::string_view text, const ShownTextRules& rules);

// At most `max_chars` code points of valid UTF-8 `text`: when longer, its start and its end
// with "…" between (two thirds of the room for the start). `max_chars` is at least 3.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

// The number of code points of valid UTF-8 `text`.
std::size_t code_point_count(std::string_view text);

}  // namespace talvo::support
