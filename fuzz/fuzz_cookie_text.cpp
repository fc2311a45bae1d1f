// The text cookie file of earlier versions, read piece by piece under small limits.
// Fields: limits (max bytes, max lines, max line bytes, piece size: one byte each) \0 file text.
#include <string>

#include "desktop/cookie_text.hpp"
#include "fuzz_input.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::split_fields(data, size, 2);
  const std::string_view knobs = f[0];
  const std::string_view text = f[1];
  auto knob = [&](std::size_t i, std::size_t fallback) {
    return i < knobs.size() ? static_cast<unsigned char>(knobs[i]) * 16 + 1 : fallback;
  };
  const desktop::CookieTextLimits limits{knob(0, 4096), knob(1, 64) / 16 + 1, knob(2, 512)};
  const std::size_t piece = knob(3, 4096) / 16 + 1;
  constexpr std::int64_t kNow = 1'800'000'000;

  desktop::CookieTextReader whole(kNow, limits);
  whole.feed(text);
  whole.finish();
  desktop::CookieTextReader pieces(kNow, limits);
  for (std::size_t at = 0; at < text.size() && pieces.feed(text.substr(at, piece)); at += piece) {
  }
  pieces.finish();

  // How the file is cut into reads changes nothing.
  TALVO_FUZZ_CHECK(whole.cookies() == pieces.cookies());
  TALVO_FUZZ_CHECK(whole.cut_short() == pieces.cut_short());
  // Never more than the limits let through, and never cut short where they were kept.
  TALVO_FUZZ_CHECK(whole.cookies().size() <= limits.max_lines);
  if (!whole.cut_short()) TALVO_FUZZ_CHECK(text.size() <= limits.max_bytes);
  for (const auto& c : whole.cookies()) {
    TALVO_FUZZ_CHECK(!c.domain.empty() && c.expires > kNow);
    TALVO_FUZZ_CHECK(c.domain.size() + c.path.size() + c.name.size() + c.value.size() <= limits.max_line_bytes);
    for (const std::string* field : {&c.domain, &c.path, &c.name, &c.value})
      TALVO_FUZZ_CHECK(field->find_first_of("\t\n") == std::string::npos);
  }
  return 0;
}
