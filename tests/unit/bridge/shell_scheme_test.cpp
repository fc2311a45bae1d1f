#include "bridge/scheme/shell_scheme.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "context/variant.hpp"

namespace talvo::bridge {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Passed as the origin by request(), and therefore the value expected in
// Access-Control-Allow-Origin on successful and failed responses alike.
constexpr std::string_view kOrigin = "https://wallet.talvo.app";

// An asset table over test content, compressed the way the build does it.
class TestStore {
 public:
  // Packs the contents first and builds the entries in a second loop, once keys_ and packed_ are
  // complete. The table comes last because it is constructed from the finished entries and hashes.
  TestStore(std::initializer_list<std::pair<std::string, std::string>> assets,
            std::vector<context::CspHash> global_hashes = {}) : global_(std::move(global_hashes)) {
    for (const auto& [key, content] : assets) {
      keys_.push_back(key);
      // `size` goes into the encoder as the buffer capacity and comes out as the number of bytes
      // written, which is why the buffer is shrunk afterwards. The extra 16 bytes are headroom.
      std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
      std::vector<std::uint8_t> packed(size);
      // A constructor cannot use the ASSERT_ macros, since they return from the function; a failed
      // compression is recorded and construction carries on.
      EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const std::uint8_t*>(content.data()), &size, packed.data()));
      packed.resize(size);
      packed_.push_back(std::move(packed));
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], packed_[i]});
    table_.emplace(entries_, global_);
  }
  const context::AssetTable& table() const { return *table_; }

 private:
  // A deque leaves references to existing elements valid when more are appended, which a vector
  // would not guarantee.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> packed_;
  std::vector<context::AssetEntry> entries_;
  std::vector<context::CspHash> global_;
  // Optional so that it can be built in the constructor body, after the entries exist. Being
  // declared last, it is destroyed before the containers it was built from.
  std::optional<context::AssetTable> table_;
};

// The counter is shared by the whole test program and never restarts: the first call gives 1001,
// and later values depend on which tests ran before. Expectations must match such nonces by
// pattern, not by number.
std::uint64_t counting_nonce() {
  static std::uint64_t n = 1000;
  return ++n;
}

// The default arguments give a configuration without policy or extra headers and the operating
// system's random nonces; tests that need predictable nonces pass their own source.
ShellResponse request(std::string_view uri, const context::AssetTable& assets, const context::SecurityConfig& security = {},
                      NonceSource nonce = os_random_nonce) {
  return handle_shell_request(uri, kOrigin, ShellSchemeSettings{security, assets, std::move(nonce)});
}

// Names are compared with exact case and the first match wins. "<absent>" keeps a header that was
// not sent apart from one sent with an empty value.
std::string header(const ShellResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

// Yields an empty string if the table has no /index.html; the size assertion in the calling test
// then stops it before any comparison.
std::string fallback_page() {
  const auto page = variant::asset_table().get("/index.html");
  return page ? std::string(page->begin(), page->end()) : std::string();
}

// The cases fix the order of the steps: query and fragment are cut, one leading and one trailing
// slash are dropped, and only then is the rest percent-decoded. So `/docs//` keeps one slash and
// `/%2F` decodes to "/". The key gains a leading slash only if the decoded text lacks one, which
// is why `//x` gives "/x". An empty path or a host other than exactly `localhost` means
// index.html, and an undecodable byte such as %FF becomes U+FFFD.
TEST(ShellSchemeTest, UriToAssetPath) {
  const struct {
    const char* uri;
    std::string requested;
    std::string key;
  } cases[] = {
      {"shell://localhost", "index.html", "/index.html"},
      {"shell://localhost/", "index.html", "/index.html"},
      {"shell://localhost/index.html", "index.html", "/index.html"},
      {"shell://localhost/wallet?x=1#top", "wallet", "/wallet"},
      {"shell://localhost/a#b?c", "a", "/a"},
      {"shell://localhost/docs/", "docs", "/docs"},
      {"shell://localhost/docs//", "docs/", "/docs/"},
      {"shell://localhost/assets/app.js", "assets/app.js", "/assets/app.js"},
      {"shell://localhost/a%20b.html", "a b.html", "/a b.html"},
      {"shell://localhost/caf%C3%A9", "caf\xC3\xA9", "/caf\xC3\xA9"},
      {"shell://localhost/bad%FF", "bad\xEF\xBF\xBD", "/bad\xEF\xBF\xBD"},
      {"shell://localhost/%2F", "/", "/"},
      {"shell://localhost//x", "/x", "/x"},
      {"shell://elsewhere/anything", "index.html", "/index.html"},
      {"shell://LOCALHOST/x", "index.html", "/index.html"},
      {"shell://localhost?x=/y", "index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    const AssetPath p = asset_path_for_uri(c.uri);
    EXPECT_EQ(p.requested, c.requested) << c.uri;
    EXPECT_EQ(p.key, c.key) << c.uri;
  }
  // The order is exact name, name with .html, directory index, then the root document that catches
  // the rest.
  EXPECT_EQ(lookup_keys(asset_path_for_uri("shell://localhost/docs/")),
            (std::array<std::string, 4>{"/docs", "/docs.html", "/docs/index.html", "/index.html"}));
}

// Each store drops the best remaining candidate of the one before, so the same address moves one
// step down the lookup list each time.
TEST(ShellSchemeTest, LookupTakesTheFirstKeyPresent) {
  const TestStore all({{"/docs", "plain docs"}, {"/docs.html", "<p>docs.html</p>"},
                       {"/docs/index.html", "<p>docs index</p>"}, {"/index.html", "<p>root</p>"}});
  const TestStore no_exact({{"/docs.html", "<p>docs.html</p>"}, {"/docs/index.html", "<p>docs index</p>"},
                            {"/index.html", "<p>root</p>"}});
  const TestStore only_dir({{"/docs/index.html", "<p>docs index</p>"}, {"/index.html", "<p>root</p>"}});
  const TestStore only_root({{"/index.html", "<p>root</p>"}});
  EXPECT_EQ(request("shell://localhost/docs/", all.table()).body, "plain docs");
  EXPECT_EQ(request("shell://localhost/docs/", no_exact.table()).body, "<p>docs.html</p>");
  EXPECT_EQ(request("shell://localhost/docs", only_dir.table()).body, "<p>docs index</p>");
  EXPECT_EQ(request("shell://localhost/docs/", only_root.table()).body, "<p>root</p>");
  // Keys are case-sensitive.
  EXPECT_EQ(request("shell://localhost/DOCS", all.table()).body, "<p>root</p>");
}

TEST(ShellSchemeTest, EveryAddressGetsTheFallbackPageWithTheShippedSettings) {
  const std::string page = fallback_page();
  // Pins the decoded length of the built-in page, so an empty or altered page fails here and not
  // as seven confusing body mismatches.
  ASSERT_EQ(page.size(), 423u);
  for (const char* uri : {"shell://localhost", "shell://localhost/", "shell://localhost/index.html",
                          "shell://localhost/wallet?x=1#top", "shell://localhost/logo.png",
                          "shell://elsewhere/anything", "shell://localhost/a%20b.html"}) {
    const ShellResponse r = request(uri, variant::asset_table());
    EXPECT_EQ(r.status, 200) << uri;
    // Comparing the full list also proves that no policy or other optional header is sent with a
    // default configuration.
    EXPECT_EQ(r.headers, (Headers{{"Access-Control-Allow-Origin", std::string(kOrigin)}, {"Content-Type", "text/html"}}))
        << uri;
    EXPECT_EQ(r.body, page) << uri;
  }
}

// Content is judged first, but the extension still matters for XML and plain text: the same bytes
// are image/svg+xml as .svg and text/xml as .xml, while PNG data named .bin is still image/png. A
// shebang line outranks .js. A name without a dot is looked up whole, so `css` is text/css, and an
// unknown one such as `readme` ends up as text/html.
TEST(ShellSchemeTest, MediaTypeFromContentThenExtension) {
  std::ifstream png_in(std::string(TALVO_TEST_DATA_DIR) + "/sniff/sample.png", std::ios::binary);
  const std::string png(std::istreambuf_iterator<char>(png_in), {});
  // A file that fails to open simply reads as empty, so without this check the PNG case would run
  // on no data.
  ASSERT_FALSE(png.empty());
  const std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  const TestStore store({{"/image.svg", svg}, {"/feed.xml", svg}, {"/pic.bin", png}, {"/readme", "just words"},
                         {"/css", "body{}"}, {"/style.css", "body{}"}, {"/Style.CSS", "body{}"},
                         {"/data.json", "{\"a\":1}"}, {"/cli.js", "#!/usr/bin/env node\n"}, {"/lib.mjs", "export {}"},
                         {"/index.html", "<!DOCTYPE html><p>root</p>"}});
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"logo.png", "text/html"},  // falls back to the HTML root, typed by its content
      {"image.svg", "image/svg+xml"},
      {"feed.xml", "text/xml"},
      {"pic.bin", "image/png"},
      {"readme", "text/html"},
      {"css", "text/css"},
      {"style.css", "text/css"},
      {"Style.CSS", "text/html"},
      {"data.json", "application/json"},
      {"cli.js", "text/x-shellscript"},
      {"lib.mjs", "text/javascript"},
  };
  for (const auto& c : cases) {
    const ShellResponse r = request(std::string("shell://localhost/") + c.path, store.table());
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.path;
  }
  EXPECT_EQ(request("shell://localhost/pic.bin", store.table()).body, png);
}

// Only the part after the last dot counts, with exact case: `a.tar.gz` is looked up as gz and
// `a.JS` does not match js. Unlisted extensions, png among them, and the empty path give
// text/html.
TEST(ShellSchemeTest, ExtensionTable) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"}, {"a.less", "text/css"},
      {"a.sass", "text/css"}, {"a.styl", "text/css"}, {"a.csv", "text/csv"}, {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"}, {"a.js", "text/javascript"}, {"a.mjs", "text/javascript"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"}, {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"}, {"a.svg", "image/svg+xml"}, {"a.txt", "text/plain"},
      {"a.png", "text/html"}, {"a.tar.gz", "text/html"}, {"a.JS", "text/html"}, {"txt", "text/plain"},
      {"dir.v2/file", "text/html"}, {"", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_for_extension(c.path), c.type) << c.path;
}

TEST(ShellSchemeTest, HtmlIsRepairedOtherAssetsAreServedByteForByte) {
  // Holds a lone 0xE9, a valid two-byte é and a four-byte sequence cut off after two bytes. Repair
  // replaces each broken sequence with a single U+FFFD and leaves the valid é alone.
  const std::string broken = "<p>caf\xE9 \xC3\xA9 \xF0\x9F</p>";
  const TestStore store({{"/page.html", broken}, {"/raw.txt", broken}, {"/index.html", "<p>x</p>"}});
  EXPECT_EQ(request("shell://localhost/page.html", store.table()).body, "<p>caf\xEF\xBF\xBD \xC3\xA9 \xEF\xBF\xBD</p>");
  // Reached through the ".html" fallback, the served key decides.
  EXPECT_EQ(request("shell://localhost/page", store.table()).body, "<p>caf\xEF\xBF\xBD \xC3\xA9 \xEF\xBF\xBD</p>");
  EXPECT_EQ(request("shell://localhost/raw.txt", store.table()).body, broken);
}

// Even the last candidate, /index.html, is absent here. The configured nosniff header must not
// appear on the error, and the message names the requested path without its slash or query.
TEST(ShellSchemeTest, MissingRootDocumentIsA500WithTwoHeaders) {
  const TestStore store({{"/other.html", "<p>x</p>"}});
  context::SecurityConfig security;
  security.headers = context::ResponseHeaders{};
  security.headers->x_content_type_options = std::string("nosniff");
  const ShellResponse r = request("shell://localhost/wallet?x=1", store.table(), security);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(kOrigin)}}));
  EXPECT_EQ(r.body, "asset not found: wallet");
}

TEST(ShellSchemeTest, ConfiguredHeadersComeFirstInFixedOrder) {
  context::SecurityConfig security;
  context::ResponseHeaders h;
  // The fields are set in a different order from the one expected below, so the output order
  // cannot come from the order of assignment.
  h.custom_header = std::string("custom");
  h.x_content_type_options = std::string("nosniff");
  h.access_control_allow_methods = std::vector<std::string>{"GET", "POST"};
  // Pairs are written as name, space, value and joined with "; ", whereas the method list above is
  // joined with ", ".
  h.permission_policy = std::vector<std::pair<std::string, std::string>>{{"camera", "()"}, {"geolocation", "(self)"}};
  h.access_control_max_age = std::string("600");
  security.headers = h;
  const ShellResponse r = request("shell://localhost/", variant::asset_table(), security);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers, (Headers{{"Access-Control-Allow-Methods", "GET, POST"},
                                {"Access-Control-Max-Age", "600"},
                                {"Permission-Policy", "camera (); geolocation (self)"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Shell-Custom-Header", "custom"},
                                {"Access-Control-Allow-Origin", std::string(kOrigin)},
                                {"Content-Type", "text/html"}}));
}

// Control characters have to be refused because a CR LF inside a value would start a new header
// line. The whole request fails with the two plain error headers, and the message names the header
// without echoing its value.
TEST(ShellSchemeTest, InvalidHeaderValueIsA500) {
  for (const char* bad : {"a\r\nSet-Cookie: x=1", "nul\x01", "del\x7F"}) {
    context::SecurityConfig security;
    security.headers = context::ResponseHeaders{};
    security.headers->timing_allow_origin = std::string(bad);
    const ShellResponse r = request("shell://localhost/", variant::asset_table(), security);
    EXPECT_EQ(r.status, 500) << bad;
    EXPECT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.body, "invalid value for response header Timing-Allow-Origin");
  }
  // A tab is allowed.
  context::SecurityConfig security;
  security.headers = context::ResponseHeaders{};
  security.headers->timing_allow_origin = std::string("a\tb");
  EXPECT_EQ(request("shell://localhost/", variant::asset_table(), security).status, 200);
}

// Two markers in one page must receive two different nonces, and both must be listed in script-src
// in the order they occur in the body. As the policy has no script-src of its own, one is appended
// starting with 'self'.
TEST(ShellSchemeTest, ScriptPlaceholdersGetFreshNoncesAndAScriptSrcDirective) {
  const TestStore store({{"/index.html", "<script nonce=\"__SHELL_SCRIPT_NONCE__\">a()</script>"
                                         "<script nonce=\"__SHELL_SCRIPT_NONCE__\">b()</script>"}});
  context::SecurityConfig security;
  security.csp = std::string("default-src 'self'");
  const ShellResponse r = request("shell://localhost/", store.table(), security);  // real random source

  const std::regex in_body("nonce=\"([0-9]+)\"");
  std::vector<std::string> body_nonces;
  for (std::sregex_iterator it(r.body.begin(), r.body.end(), in_body), end; it != end; ++it) {
    body_nonces.push_back((*it)[1]);
  }
  // Must stop the test on a mismatch, because the lines below index both elements.
  ASSERT_EQ(body_nonces.size(), 2u);
  EXPECT_NE(body_nonces[0], body_nonces[1]);
  EXPECT_EQ(r.body.find("__SHELL_SCRIPT_NONCE__"), std::string::npos);
  EXPECT_EQ(header(r, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'nonce-" + body_nonces[0] + "' 'nonce-" + body_nonces[1] + "'");
  EXPECT_EQ(r.headers.back().first, "Content-Security-Policy");
}

// Shows the normal form of a policy: directives are trimmed, runs of spaces collapse, and empty
// directives vanish. A repeated directive keeps its first position but takes the last value, so
// `img-src a; default-src 'none'; img-src b` starts with `img-src b`. The structured form gives
// the same kind of text, with source lists joined by spaces.
TEST(ShellSchemeTest, PolicyWithoutPlaceholdersOrHashesIsOnlyReserialised) {
  const TestStore store({{"/index.html", "<p>no placeholders</p>"}});
  const struct {
    context::ContentSecurityPolicy policy;
    std::string header;
  } cases[] = {
      {std::string("default-src 'self'"), "default-src 'self'"},
      {std::string("  default-src 'none' ;img-src  https: data:;; "), "default-src 'none'; img-src https: data:"},
      {std::string("img-src a; default-src 'none'; img-src b"), "img-src b; default-src 'none'"},
      {context::CspDirectives{{"default-src", std::string("'none'")},
                              {"connect-src", std::vector<std::string>{"https://wallet.talvo.app", "wss:"}}},
       "default-src 'none'; connect-src https://wallet.talvo.app wss:"},
  };
  for (const auto& c : cases) {
    context::SecurityConfig security;
    security.csp = c.policy;
    const ShellResponse r = request("shell://localhost/", store.table(), security, counting_nonce);
    EXPECT_EQ(r.body, "<p>no placeholders</p>");
    EXPECT_EQ(header(r, "Content-Security-Policy"), c.header);
  }
}

TEST(ShellSchemeTest, ModificationSettingLocksDirectives) {
  const std::string page = "<script nonce=\"__SHELL_SCRIPT_NONCE__\"></script><style nonce=\"__SHELL_STYLE_NONCE__\"></style>";
  const TestStore store({{"/index.html", page}});
  context::SecurityConfig security;
  security.csp = std::string("default-src 'self'");

  // A list locks just the named directives: the style marker stays in the page and no style-src is
  // added, while scripts are still given a nonce.
  security.asset_csp_modification.value = std::vector<std::string>{"style-src"};
  ShellResponse r = request("shell://localhost/", store.table(), security, counting_nonce);
  EXPECT_NE(r.body.find("__SHELL_STYLE_NONCE__"), std::string::npos);
  EXPECT_EQ(r.body.find("__SHELL_SCRIPT_NONCE__"), std::string::npos);
  // The pattern is anchored at both ends, so it tolerates the unpredictable number but not an
  // extra directive.
  EXPECT_TRUE(std::regex_search(header(r, "Content-Security-Policy"),
                                std::regex("^default-src 'self'; script-src 'self' 'nonce-[0-9]+'$")));

  // `true` locks both directives, so the page keeps its markers and the policy goes out unchanged.
  security.asset_csp_modification.value = true;
  r = request("shell://localhost/", store.table(), security, counting_nonce);
  EXPECT_EQ(r.body, page);
  EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'self'");

  // Without a policy nothing is rewritten and no header is sent.
  r = request("shell://localhost/", store.table(), {}, counting_nonce);
  EXPECT_EQ(r.body, page);
  EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
}

// Hashes are sorted by kind into script-src and style-src, keeping their table order and following
// any nonce. The script hashes alone are enough to create script-src, although the page has no
// script marker. 'self' is added only where it is not already listed: `https:` becomes `https:
// 'self'`, but `https: 'self'` gains no second one.
TEST(ShellSchemeTest, HashesAndExistingSelfSources) {
  const std::vector<context::CspHash> hashes = {{context::CspHashKind::Script, "'sha256-AAA='"},
                                                {context::CspHashKind::Style, "'sha256-SSS='"},
                                                {context::CspHashKind::Script, "'sha256-BBB='"}};
  const TestStore store({{"/index.html", "<style nonce=\"__SHELL_STYLE_NONCE__\"></style>"}, {"/app.js", "__SHELL_SCRIPT_NONCE__"}},
                        hashes);
  std::uint64_t next = 41;
  // Captures `next` by reference, so resetting it to 41 before a request makes that page's single
  // style nonce 42.
  const NonceSource fixed = [&] { return ++next; };
  const struct {
    context::ContentSecurityPolicy policy;
    std::string header;
  } cases[] = {
      {std::string("default-src 'none'"),
       "default-src 'none'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'nonce-42' 'sha256-SSS='"},
      {std::string("script-src 'self' https:; style-src https: 'self'"),
       "script-src 'self' https: 'sha256-AAA=' 'sha256-BBB='; style-src https: 'self' 'nonce-42' 'sha256-SSS='"},
      {context::CspDirectives{{"script-src", std::string("'self'")}, {"style-src", std::vector<std::string>{"'self'"}}},
       "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'nonce-42' 'sha256-SSS='"},
      {context::CspDirectives{{"script-src", std::string("https:")}},
       "script-src https: 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'nonce-42' 'sha256-SSS='"},
  };
  for (const auto& c : cases) {
    next = 41;
    context::SecurityConfig security;
    security.csp = c.policy;
    const ShellResponse r = request("shell://localhost/", store.table(), security, fixed);
    EXPECT_EQ(r.body, "<style nonce=\"42\"></style>");
    EXPECT_EQ(header(r, "Content-Security-Policy"), c.header);
  }

  // Non-HTML assets are never rewritten and carry no policy.
  context::SecurityConfig security;
  security.csp = std::string("default-src 'none'");
  const ShellResponse js = request("shell://localhost/app.js", store.table(), security, fixed);
  // The file holds a marker on purpose: it must come through untouched even though a policy is
  // configured.
  EXPECT_EQ(js.body, "__SHELL_SCRIPT_NONCE__");
  EXPECT_EQ(header(js, "Content-Security-Policy"), "<absent>");
  EXPECT_EQ(header(js, "Content-Type"), "text/javascript");
}

TEST(ShellSchemeTest, OsRandomNoncesDiffer) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(os_random_nonce());
  // Allows one repeat among the 16 draws, so a lone coincidence does not fail the test.
  EXPECT_GT(seen.size(), 14u);
}

}  // namespace
}  // namespace talvo::bridge
