#include "support/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvo::support {
namespace {

struct HrefCase {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;  // nullptr: must fail
};

class UrlHref : public ::testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, SerializesOrFails) {
  const auto& c = GetParam();
  std::optional<Url> base;
  if (c.base) {
    auto b = parse_url(c.base);
    ASSERT_TRUE(b.ok()) << c.base << ": " << b.error();
    base = *b;
  }
  auto url = parse_url(c.input, base ? &*base : nullptr);
  if (!c.href) {
    EXPECT_FALSE(url.ok()) << c.input << " parsed as " << (url.ok() ? url->href() : "");
    if (!url.ok()) {
      EXPECT_FALSE(url.error().empty());
    }
    return;
  }
  ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
  EXPECT_EQ(url->href(), c.href) << c.input;
  // Serializing and parsing again is stable.
  auto again = parse_url(url->href());
  ASSERT_TRUE(again.ok()) << url->href();
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlHref,
    ::testing::Values(
        // The addresses this program meets.
        HrefCase{"https://wallet.talvo.app/", nullptr, "https://wallet.talvo.app/"},
        HrefCase{"https://127.0.0.1:48443/", nullptr, "https://127.0.0.1:48443/"},
        HrefCase{"shell://localhost/index.html", nullptr, "shell://localhost/index.html"},
        HrefCase{"shell://localhost", nullptr, "shell://localhost"},
        HrefCase{"ipc://localhost/plugin%3Awindow%7Cclose", nullptr, "ipc://localhost/plugin%3Awindow%7Cclose"},
        // Special schemes: case, default port, empty path, backslashes, whitespace.
        HrefCase{"HTTPS://Wallet.TALVO.app:443", nullptr, "https://wallet.talvo.app/"},
        HrefCase{"http://example.com:80/a", nullptr, "http://example.com/a"},
        HrefCase{"http://example.com:0080/", nullptr, "http://example.com/"},
        HrefCase{"http://example.com:8080/", nullptr, "http://example.com:8080/"},
        HrefCase{"ws://example.com:443/", nullptr, "ws://example.com:443/"},
        HrefCase{"  \t http://ex\nample.com/\r ", nullptr, "http://example.com/"},
        HrefCase{"http:\\\\example.com\\a\\b", nullptr, "http://example.com/a/b"},
        HrefCase{"http:example.com/", nullptr, "http://example.com/"},
        HrefCase{"http:////example.com/", nullptr, "http://example.com/"},
        HrefCase{"http://example.com:65535/", nullptr, "http://example.com:65535/"},
        HrefCase{"http://example.com:65536/", nullptr, nullptr},
        HrefCase{"http://example.com:8a/", nullptr, nullptr},
        HrefCase{"http://example.com:/", nullptr, "http://example.com/"},
        HrefCase{"http://", nullptr, nullptr},
        HrefCase{"http:///", nullptr, nullptr},
        HrefCase{"https://ex ample.com/", nullptr, nullptr},
        HrefCase{"http://a<b/", nullptr, nullptr},
        HrefCase{"http://ex%41mple.com/", nullptr, "http://example.com/"},
        HrefCase{"http://%25/", nullptr, nullptr},
        // Credentials.
        HrefCase{"https://user:pa ss@example.com/", nullptr, "https://user:pa%20ss@example.com/"},
        HrefCase{"https://user:@example.com/", nullptr, "https://user@example.com/"},
        HrefCase{"https://a@b@example.com/", nullptr, "https://a%40b@example.com/"},
        HrefCase{"https://:pw@example.com/", nullptr, "https://:pw@example.com/"},
        HrefCase{"https://@/", nullptr, nullptr},
        HrefCase{"http://user@/", nullptr, nullptr},
        // Percent-encode sets of path, query and fragment.
        HrefCase{"http://example.com/a b\"<>`{}^", nullptr, "http://example.com/a%20b%22%3C%3E%60%7B%7D%5E"},
        HrefCase{"http://example.com/?q=a b'\"#f g`", nullptr, "http://example.com/?q=a%20b%27%22#f%20g%60"},
        HrefCase{"foo://host/?a'b", nullptr, "foo://host/?a'b"},
        HrefCase{"http://example.com/\xC3\xA9", nullptr, "http://example.com/%C3%A9"},
        HrefCase{"http://example.com/%zz%41", nullptr, "http://example.com/%zz%41"},
        // Dot segments.
        HrefCase{"http://example.com/a/./b/../c", nullptr, "http://example.com/a/c"},
        HrefCase{"http://example.com/a/%2e%2E/b", nullptr, "http://example.com/b"},
        HrefCase{"http://example.com/a/..", nullptr, "http://example.com/"},
        HrefCase{"http://example.com/a/.", nullptr, "http://example.com/a/"},
        HrefCase{"http://example.com/../../x", nullptr, "http://example.com/x"},
        HrefCase{"http://example.com/.../", nullptr, "http://example.com/.../"},
        // IPv4.
        HrefCase{"http://192.168.0.257/", nullptr, nullptr},
        HrefCase{"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
        HrefCase{"http://0177.0.0.1/", nullptr, "http://127.0.0.1/"},
        HrefCase{"http://2130706433/", nullptr, "http://127.0.0.1/"},
        HrefCase{"http://127.1./", nullptr, "http://127.0.0.1/"},
        HrefCase{"http://4294967295/", nullptr, "http://255.255.255.255/"},
        HrefCase{"http://4294967296/", nullptr, nullptr},
        HrefCase{"http://1.2.3.4.5/", nullptr, nullptr},
        HrefCase{"http://1.2.3.09/", nullptr, nullptr},
        HrefCase{"http://example.1/", nullptr, nullptr},
        HrefCase{"http://1.example/", nullptr, "http://1.example/"},
        HrefCase{"http://0x/", nullptr, "http://0.0.0.0/"},
        // IPv6.
        HrefCase{"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
        HrefCase{"http://[0:0:0:0:0:0:0:1]/", nullptr, "http://[::1]/"},
        HrefCase{"http://[2001:DB8:0:0:1:0:0:1]/", nullptr, "http://[2001:db8::1:0:0:1]/"},
        HrefCase{"http://[1:0:0:2::3:0]/", nullptr, "http://[1::2:0:0:3:0]/"},
        HrefCase{"http://[1:2:3:4:5:6:7:8]/", nullptr, "http://[1:2:3:4:5:6:7:8]/"},
        HrefCase{"http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/"},
        HrefCase{"http://[::]/", nullptr, "http://[::]/"},
        HrefCase{"http://[1:0::]/", nullptr, "http://[1::]/"},
        HrefCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr, nullptr},
        HrefCase{"http://[1::2::3]/", nullptr, nullptr},
        HrefCase{"http://[:1]/", nullptr, nullptr},
        HrefCase{"http://[1:]/", nullptr, nullptr},
        HrefCase{"http://[::1.2.3]/", nullptr, nullptr},
        HrefCase{"http://[::1.2.3.04]/", nullptr, nullptr},
        HrefCase{"http://[::1/", nullptr, nullptr},
        HrefCase{"http://[g::1]/", nullptr, nullptr},
        HrefCase{"foo://[::1]/", nullptr, "foo://[::1]/"},
        // Domains: xn-- labels must be well-formed Punycode of valid text. A label whose
        // Punycode is empty or decodes to ASCII alone is refused, in any case and wherever the
        // label stands.
        HrefCase{"http://xn--nxasmq6b.com/", nullptr, "http://xn--nxasmq6b.com/"},
        HrefCase{"http://XN--NXASMQ6B.com/", nullptr, "http://xn--nxasmq6b.com/"},
        HrefCase{"http://xn--ls8h/", nullptr, "http://xn--ls8h/"},
        HrefCase{"http://xn--a.com/", nullptr, nullptr},
        HrefCase{"http://xn--/", nullptr, nullptr},
        HrefCase{"http://XN--/", nullptr, nullptr},
        HrefCase{"http://xn--./", nullptr, nullptr},
        HrefCase{"http://xn--.example/", nullptr, nullptr},
        HrefCase{"http://a.xn--/", nullptr, nullptr},
        HrefCase{"http://xn%2D%2D.example/", nullptr, nullptr},
        HrefCase{"http://xn---/", nullptr, nullptr},
        HrefCase{"http://xn--ascii-/", nullptr, nullptr},
        HrefCase{"http://axn--.example/", nullptr, "http://axn--.example/"},
        HrefCase{"foo://xn--/", nullptr, "foo://xn--/"},  // opaque hosts are not domains
        HrefCase{"http://a.b.c.xn--pokxncvks", nullptr, nullptr},  // decodes to mapped, not valid, text
        HrefCase{"http://10.0.0.XN--pokxncvks", nullptr, nullptr},
        HrefCase{"file://xn--/p", nullptr, nullptr},
        // Non-ASCII domains (UTS 46, non-transitional), raw or percent-encoded: mapped,
        // normalised and written in Punycode; what maps to a forbidden character fails.
        HrefCase{"http://\xC3\xA9xample.com/", nullptr, "http://xn--xample-9ua.com/"},
        HrefCase{"http://ex%C3%A9mple.com/", nullptr, "http://xn--exmple-cva.com/"},
        HrefCase{"http://GOO\xE2\x80\x8B\xE2\x81\xA0\xEF\xBB\xBFgoo.com", "http://other.com/", "http://googoo.com/"},
        HrefCase{"http://GOO\xC2\xA0\xE3\x80\x80goo.com", "http://other.com/", nullptr},
        HrefCase{"http://www.foo\xE3\x80\x82" "bar.com", "http://other.com/", "http://www.foo.bar.com/"},
        HrefCase{"http://\xEF\xB7\x90zyx.com", "http://other.com/", nullptr},  // a noncharacter
        HrefCase{"http://%ef%b7%90zyx.com", "http://other.com/", nullptr},
        HrefCase{"https://\xEF\xBF\xBD", nullptr, nullptr},
        HrefCase{"https://%EF%BF%BD", nullptr, nullptr},
        HrefCase{"http://\xEF\xBC\xA7\xEF\xBD\x8F.com", "http://other.com/", "http://go.com/"},
        HrefCase{"http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", "http://other.com/", nullptr},  // maps to %41
        HrefCase{"http://%ef%bc%85%ef%bc%94%ef%bc%91.com", "http://other.com/", nullptr},
        HrefCase{"http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", "http://other.com/", "http://xn--6qqa088eba/"},
        HrefCase{"https://fa\xC3\x9F.ExAmPlE/", nullptr, "https://xn--fa-hia.example/"},  // not "fass"
        HrefCase{"sc://fa\xC3\x9F.ExAmPlE/", nullptr, "sc://fa%C3%9F.ExAmPlE/"},
        HrefCase{"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92"
                 "\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
                 "http://other.com/", "http://192.168.0.1/"},  // full-width IPv4
        HrefCase{"ftp://%e2%98%83", nullptr, "ftp://xn--n3h/"},
        HrefCase{"https://%e2%98%83", nullptr, "https://xn--n3h/"},
        HrefCase{"file://a\xC2\xAD" "b/p", nullptr, "file://ab/p"},  // soft hyphen maps to nothing
        HrefCase{"file://a%C2%AD" "b/p", nullptr, "file://ab/p"},
        HrefCase{"file://\xC2\xAD/p", nullptr, nullptr},
        HrefCase{"http://\xF0\x9F\x92\xA9.com/", nullptr, "http://xn--ls8h.com/"},  // symbols are valid here
        HrefCase{"http://\xF0\x9F\x92\xA9.123/", nullptr, nullptr},
        HrefCase{"http://\xCF\x82.com/", nullptr, "http://xn--3xa.com/"},  // final sigma kept
        HrefCase{"http://a\xC2\xB7" "b/", nullptr, "http://xn--ab-0ea/"},  // no IDNA2008 context rule
        HrefCase{"http://\xEF\xBC\xB8\xEF\xBC\xAE\xEF\xBC\x8D\xEF\xBC\x8Dls8h/", nullptr, "http://xn--ls8h/"},
        HrefCase{"http://a\xE2\x80\x8C" "b/", nullptr, nullptr},  // a joiner with no virama before it
        HrefCase{"http://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7/", nullptr, "http://xn--11b2ezcs70k/"},
        // The bidi rule: in a domain with a right-to-left label, every label keeps it.
        HrefCase{"http://\xD9\xA1\xD9\xA2.com/", nullptr, nullptr},  // cannot start with a digit
        HrefCase{"http://ab.\xD7\x90/", nullptr, "http://ab.xn--4db/"},
        HrefCase{"http://xn--4db.com/", nullptr, "http://xn--4db.com/"},
        HrefCase{"http://1a.\xD7\x90/", nullptr, nullptr},
        HrefCase{"http://x-.\xD7\x90/", nullptr, nullptr},
        HrefCase{"http://-\xD7\x90/", nullptr, nullptr},
        HrefCase{"http://\xF0\x9F\x92\xA9.\xD7\x90/", nullptr, nullptr},  // a symbol cannot start a label there
        // Hyphens are not checked, in ASCII labels, non-ASCII ones and A-labels alike; nor
        // the STD3 rules.
        HrefCase{"http://-x.\xE4\xBD\xA0/", nullptr, "http://-x.xn--6qq/"},
        HrefCase{"http://x-.\xC3\x9F/", nullptr, "http://x-.xn--zca/"},
        HrefCase{"http://ab--\xE4\xBD\xA0/", nullptr, "http://xn--ab---yo6f/"},
        HrefCase{"http://a\xE2\x80\xA0--/", nullptr, "http://xn--a---kp0a/"},
        HrefCase{"http://-\xE2\x80\xA0/", nullptr, "http://xn----xhn/"},
        HrefCase{"http://XN----XHN/", nullptr, "http://xn----xhn/"},
        HrefCase{"http://xn----5o0i/", nullptr, nullptr},  // "-" and a full-width A: not valid text
        HrefCase{"http://xn---A-92t/", nullptr, "http://xn---a-92t/"},
        HrefCase{"http://-\xEF\xBC\xA1/", nullptr, "http://-a/"},  // full-width A
        HrefCase{"http://-\xCC\x81/", nullptr, nullptr},  // a piece between hyphens may not start with a mark
        HrefCase{"http://a_b.\xE4\xBD\xA0/", nullptr, "http://a_b.xn--6qq/"},
        HrefCase{"http://a%00b.\xE4\xBD\xA0/", nullptr, nullptr},
        // Non-special schemes: opaque hosts and paths.
        HrefCase{"foo://Host.EXAMPLE/P", nullptr, "foo://Host.EXAMPLE/P"},
        HrefCase{"foo://ho%zzst/", nullptr, "foo://ho%zzst/"},
        HrefCase{"foo://h\xC3\xA9/", nullptr, "foo://h%C3%A9/"},
        HrefCase{"foo://a b/", nullptr, nullptr},
        HrefCase{"foo://", nullptr, "foo://"},
        HrefCase{"foo:///x", nullptr, "foo:///x"},
        HrefCase{"foo:/a/../..//b", nullptr, "foo:/.//b"},
        HrefCase{"mailto:Someone@Example.com", nullptr, "mailto:Someone@Example.com"},
        HrefCase{"data:text/plain,a b", nullptr, "data:text/plain,a b"},
        HrefCase{"javascript:alert(1)\x01", nullptr, "javascript:alert(1)"},
        HrefCase{"sc:\x7f", nullptr, "sc:%7F"},
        // A space right before '?' or '#' in an opaque path is written %20; others stay.
        HrefCase{"non-special:opaque  ?hi", nullptr, "non-special:opaque %20?hi"},
        HrefCase{"non-special:opaque  #hi", nullptr, "non-special:opaque %20#hi"},
        HrefCase{"sc:a ?b #c", nullptr, "sc:a%20?b%20#c"},
        HrefCase{"sc:a \t?", nullptr, "sc:a%20?"},
        HrefCase{"sc:a b ", nullptr, "sc:a b"},
        HrefCase{"sc:a? b", nullptr, "sc:a?%20b"},
        HrefCase{"#x", "sc:a%20?q", "sc:a%20?q#x"},
        HrefCase{"a+b-c.d:x", nullptr, "a+b-c.d:x"},
        HrefCase{"1http://x/", nullptr, nullptr},
        HrefCase{"", nullptr, nullptr},
        HrefCase{"no-scheme", nullptr, nullptr},
        // File URLs.
        HrefCase{"file:///home/u/a.txt", nullptr, "file:///home/u/a.txt"},
        HrefCase{"file://localhost/etc", nullptr, "file:///etc"},
        HrefCase{"file://Server/share", nullptr, "file://server/share"},
        HrefCase{"file:c:\\x\\..\\y", nullptr, "file:///c:/y"},
        HrefCase{"file:///C|/a/../../b", nullptr, "file:///C:/b"},
        HrefCase{"file:", nullptr, "file:///"},
        // Relative references.
        HrefCase{"index.html", "shell://localhost", "shell://localhost/index.html"},
        HrefCase{"/a?b#c", "https://wallet.talvo.app/x/y", "https://wallet.talvo.app/a?b#c"},
        HrefCase{"../z", "https://wallet.talvo.app/x/y/", "https://wallet.talvo.app/x/z"},
        HrefCase{"?q", "https://h/p?old#f", "https://h/p?q"},
        HrefCase{"#frag", "https://h/p?old#f", "https://h/p?old#frag"},
        HrefCase{"", "https://h/p?old#f", "https://h/p?old"},
        HrefCase{"//other.example/x", "https://h/p", "https://other.example/x"},
        HrefCase{"\\\\other.example\\x", "https://h/p", "https://other.example/x"},
        HrefCase{"http:rel", "http://h/dir/file", "http://h/dir/rel"},
        HrefCase{"https:rel", "http://h/dir/file", "https://rel/"},
        HrefCase{"#x", "mailto:a@b", "mailto:a@b#x"},
        HrefCase{"x", "mailto:a@b", nullptr},
        HrefCase{"b", "foo://h/a/", "foo://h/a/b"},
        HrefCase{"d", "file:///c:/a/b", "file:///c:/a/d"},
        HrefCase{"/d", "file:///c:/a/b", "file:///c:/d"},
        HrefCase{"..", "file:///c:/", "file:///c:/"},
        HrefCase{"//host/p", "file:///x", "file://host/p"},
        HrefCase{"file:..", "http://www.example.com/test", "file:///"},
        HrefCase{"\\\\x\\hello", "http://example.org/foo/bar", "http://x/hello"},
        HrefCase{"::", "http://example.org/foo/bar", "http://example.org/foo/::"},
        HrefCase{"  :foo.com   \n", "http://example.org/foo/bar", "http://example.org/foo/:foo.com"},
        HrefCase{"http://f:b/c", "http://example.org/foo/bar", nullptr},
        HrefCase{"http://f:00000000000000000000080/c", nullptr, "http://f/c"},
        HrefCase{"http://f:00000000000000/c", nullptr, "http://f:0/c"},
        HrefCase{"http://example.com////../..", nullptr, "http://example.com//"},
        HrefCase{"http://example.com/foo/%2e%2", nullptr, "http://example.com/foo/%2e%2"},
        HrefCase{"http://[::127.0.0.1]", nullptr, "http://[::7f00:1]/"},
        HrefCase{"non-special://test:@test/x", nullptr, "non-special://test@test/x"},
        HrefCase{"sc://\xC3\xB1", nullptr, "sc://%C3%B1"},
        HrefCase{"http://192.168.0.1 hello", nullptr, nullptr},
        HrefCase{"http://0..0x300/", nullptr, nullptr},
        HrefCase{"http://foo.09", nullptr, nullptr},
        HrefCase{"http://foo.0x4", nullptr, nullptr},
        HrefCase{"http://09.com", nullptr, "http://09.com/"},
        HrefCase{"http://www.google.com/foo?bar=baz# \xC2\xBB", nullptr, "http://www.google.com/foo?bar=baz#%20%C2%BB"}));

TEST(Url, ComponentsOfTheAddressesWeUse) {
  auto wallet = parse_url("https://wallet.talvo.app/");
  ASSERT_TRUE(wallet.ok());
  EXPECT_EQ(wallet->scheme(), "https");
  EXPECT_EQ(wallet->host(), std::optional<std::string>("wallet.talvo.app"));
  EXPECT_EQ(wallet->port(), std::nullopt);
  EXPECT_EQ(wallet->path(), "/");
  EXPECT_EQ(wallet->query(), std::nullopt);
  EXPECT_EQ(wallet->fragment(), std::nullopt);
  EXPECT_TRUE(wallet->is_special());
  EXPECT_FALSE(wallet->has_opaque_path());
  EXPECT_EQ(wallet->origin(), "https://wallet.talvo.app");

  auto local = parse_url("https://127.0.0.1:48443/");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->port(), std::optional<std::uint16_t>(48443));
  EXPECT_EQ(local->origin(), "https://127.0.0.1:48443");

  auto shell = parse_url("shell://localhost/index.html?x#y");
  ASSERT_TRUE(shell.ok());
  EXPECT_EQ(shell->scheme(), "shell");
  EXPECT_EQ(shell->host(), std::optional<std::string>("localhost"));
  EXPECT_EQ(shell->path(), "/index.html");
  EXPECT_EQ(shell->query(), std::optional<std::string>("x"));
  EXPECT_EQ(shell->fragment(), std::optional<std::string>("y"));
  EXPECT_FALSE(shell->is_special());
  EXPECT_EQ(shell->origin(), "null");

  auto creds = parse_url("https://u:p@[::1]:8443/a?");
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->username(), "u");
  EXPECT_EQ(creds->password(), "p");
  EXPECT_EQ(creds->host(), std::optional<std::string>("[::1]"));
  EXPECT_EQ(creds->query(), std::optional<std::string>(""));  // empty, not absent
  EXPECT_EQ(creds->origin(), "https://[::1]:8443");

  auto opaque = parse_url("mailto:x@y");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->host(), std::nullopt);
  EXPECT_EQ(opaque->path(), "x@y");

  auto spaced = parse_url("non-special:opaque  ?hi");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced->path(), "opaque %20");
  EXPECT_EQ(spaced->query(), std::optional<std::string>("hi"));

  auto file = parse_url("file:///tmp/x");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->host(), std::optional<std::string>(""));
  EXPECT_EQ(file->origin(), "null");
}

TEST(Url, Origins) {
  struct Case {
    const char* input;
    const char* origin;
  } cases[] = {
      {"http://example.com:80/x", "http://example.com"},
      {"wss://example.com:444/", "wss://example.com:444"},
      {"ftp://example.com/", "ftp://example.com"},
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:ftp://example.com/uuid", "null"},
      {"blob:nonsense", "null"},
      {"foo://example.com/", "null"},
      {"data:text/html,x", "null"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, EqualityComparesTheWholeSerialization) {
  EXPECT_EQ(parse_url("HTTPS://A.example:443/%7e").value(), parse_url("https://a.example/%7e").value());
  EXPECT_FALSE(parse_url("https://a.example/#x").value() == parse_url("https://a.example/").value());
  EXPECT_FALSE(parse_url("https://a.example/%7e").value() == parse_url("https://a.example/~").value());
}

TEST(Url, DefaultPorts) {
  EXPECT_EQ(default_port("http"), std::optional<std::uint16_t>(80));
  EXPECT_EQ(default_port("https"), std::optional<std::uint16_t>(443));
  EXPECT_EQ(default_port("ws"), std::optional<std::uint16_t>(80));
  EXPECT_EQ(default_port("wss"), std::optional<std::uint16_t>(443));
  EXPECT_EQ(default_port("ftp"), std::optional<std::uint16_t>(21));
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("shell"), std::nullopt);
  EXPECT_EQ(default_port("HTTP"), std::nullopt);  // schemes arrive lower-cased
}

TEST(Url, RefusedDomainSaysWhy) {
  auto url = parse_url("https://a\xE2\x80\x8C" "b.example/");
  ASSERT_FALSE(url.ok());
  EXPECT_NE(url.error().find("invalid domain"), std::string::npos) << url.error();
  EXPECT_EQ(parse_url("https://b\xC3\xBC" "cher.example/").value().host(), std::optional<std::string>("xn--bcher-kva.example"));
}

TEST(Url, ComponentCanonicalisation) {
  struct Case {
    const char* base;
    const char* input;
    UrlState state;
    const char* href;  // nullptr: must fail
  } cases[] = {
      {"http://h/", "HTTPS", UrlState::SchemeStart, nullptr},  // no ':' terminator: not a scheme
      {"http://h/", "HTTPS:", UrlState::SchemeStart, "https://h/"},
      {"http://h/", "foo:", UrlState::SchemeStart, "http://h/"},  // special cannot become non-special
      {"http://h:443/", "https:", UrlState::SchemeStart, "https://h/"},
      {"http://h/", "Example.COM", UrlState::Hostname, "http://example.com/"},
      {"http://h/", "example.com:8080", UrlState::Hostname, nullptr},
      {"http://h/", "[::1]", UrlState::Hostname, "http://[::1]/"},
      {"http://h/", "a b", UrlState::Hostname, nullptr},
      {"http://h/", "8080", UrlState::Port, "http://h:8080/"},
      {"http://h:81/", "80", UrlState::Port, "http://h/"},
      {"http://h/", "99999", UrlState::Port, nullptr},
      {"http://h/", "x", UrlState::Port, nullptr},
      {"http://h/", "a b#c", UrlState::Query, "http://h/?a%20b%23c"},
      {"http://h/", "a b#c", UrlState::Fragment, "http://h/#a%20b#c"},
  };
  for (const auto& c : cases) {
    Url url = parse_url(c.base).value();
    if (c.state == UrlState::Query) url = parse_url(std::string(c.base) + "?").value();
    if (c.state == UrlState::Fragment) url = parse_url(std::string(c.base) + "#").value();
    auto status = parse_url_component(c.input, url, c.state);
    if (!c.href) {
      EXPECT_FALSE(status.ok()) << c.input;
      continue;
    }
    ASSERT_TRUE(status.ok()) << c.input << ": " << status.error();
    EXPECT_EQ(url.href(), c.href) << c.input;
  }
}

TEST(Url, PathCanonicalisationOnAnEmptyRecord) {
  Url url;
  ASSERT_TRUE(parse_url_component("/a/./../b c/%2e%2e/d", url, UrlState::PathStart).ok());
  EXPECT_EQ(url.path(), "/d");
  Url opaque;
  ASSERT_TRUE(parse_url_component("a b\x01", opaque, UrlState::Path).ok());
  EXPECT_EQ(opaque.path(), "/a%20b%01");
}

TEST(Url, HostParserAndEncoder) {
  EXPECT_FALSE(parse_url(std::string_view("sc://\0/", 7)).ok());  // NUL is a forbidden host character
  EXPECT_EQ(parse_url(std::string_view("https://x/\0y", 12)).value().path(), "/%00y");
  EXPECT_EQ(parse_host("EXAMPLE.com", false).value(), "example.com");
  EXPECT_EQ(parse_host("EXAMPLE.com", true).value(), "EXAMPLE.com");
  EXPECT_EQ(parse_host("0x7f000001", false).value(), "127.0.0.1");
  EXPECT_FALSE(parse_host("", false).ok());
  EXPECT_EQ(parse_host("", true).value(), "");
  EXPECT_EQ(percent_encode("a b/:@%", PercentEncodeSet::Userinfo), "a%20b%2F%3A%40%");
  EXPECT_EQ(percent_encode("a&b+c", PercentEncodeSet::Component), "a%26b%2Bc");
  EXPECT_EQ(percent_encode("~!", PercentEncodeSet::FormUrlencoded), "%7E%21");
  Url url;
  url.set_username("a:b");
  url.set_password("c@d");
  EXPECT_EQ(url.username(), "a%3Ab");
  EXPECT_EQ(url.password(), "c%40d");
}

}  // namespace
}  // namespace talvo::support
