#pragma once
// Links that leave the program: links to other applications (mailto:, bitcoin:, web+wallet:,
// ...), which the engine cannot show and would replace the wallet with its error page, and
// requests for a new window to a web address, which the program never opens itself. The
// wallet stays; a link the user's own click or key asked for is offered to the desktop (the
// other application, or the user's web browser) after the user agrees.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::desktop {

enum class LinkAction {
  Proceed,  // the engine shows it (http, https, the program's own schemes, about:, data:, ...)
  Ask,      // another application's: ask whether to hand it to the desktop
  Refuse,   // stays where it is, and nothing asks: no user gesture, or a local file
};

// The scheme of an absolute address, lower case; empty when it has none.
std::string link_scheme(std::string_view uri);

// What a navigation to `uri` gets; `user_gesture` is the engine's word that a click (or a
// key) of the user started it.
LinkAction decide_link(std::string_view uri, bool user_gesture);

// Whether an address goes to the user's web browser rather than to another application.
bool is_web_address(std::string_view uri);

// What a request for a new window to `uri` gets: Ask for a web address or another
// application's the user's input asked for, else Refuse (no window either way).
LinkAction decide_new_window(std::string_view uri, bool user_gesture);

// The address as the dialog shows it: at most `max_chars` characters, the middle replaced by
// "…" when it is longer (both ends tell the user where a link goes), every character that
// would hide or reorder what the user reads shown as "?", invalid UTF-8 as U+FFFD.
std::string shortened_address(std::string_view uri, std::size_t max_chars = 72);

// A scheme or an origin as the dialog names it: the same, in less room.
inline constexpr std::size_t kShownSchemeChars = 24;
inline constexpr std::size_t kShownOriginChars = 64;

// The frame the user's latest input went to, as the program's own script in it reports it
// (bridge/scripts/frame_activation.js): "<top 0|1> <depth> <read> <sandboxed 0|1> <origin>".
struct FrameReport {
  bool top = true;
  unsigned depth = 0;       // frames between it and the top document
  unsigned read_up = 0;     // frame elements above it it could read (same origin)
  bool sandboxed = false;   // an opaque origin, or a confining sandbox on what it read
  std::string origin;
};
std::optional<FrameReport> parse_frame_report(std::string_view text);

// The focus from the top document down, as far as the top document can read it:
// "<frame elements read> <complete 0|1> <sandboxed 0|1>".
struct FocusPath {
  unsigned read = 0;        // frame elements on the way to the focused document
  bool complete = true;     // the focused document was reached (else a cross-origin one stops it)
  bool sandboxed = false;   // one of them confines its frame
};
std::optional<FocusPath> parse_focus_path(std::string_view text);

// Who asks to open a link, and whether anyone does.
struct LinkAsker {
  bool refused = false;
  bool frame = false;       // an embedded frame, not the page itself
  std::string origin;       // the frame's
};

// For a navigation the engine says the user's input started: the frame of the latest report
// asks, unless a sandbox confines it (seen from it or from the top document), the two views
// leave part of its ancestry unread, or they disagree on where the input went. No report,
// or a frame of opaque origin (sandboxed without allow-same-origin, or a data: document,
// which cannot be named): refused.
LinkAsker asker_for_navigation(const std::optional<FrameReport>& report, const std::optional<FocusPath>& focus);

// For a new window the engine let through (it keeps sandboxed frames without popups from
// asking for one): the frame of the latest report asks; no report or an opaque origin,
// refused.
LinkAsker asker_for_new_window(const std::optional<FrameReport>& report);

}  // namespace talvo::desktop
