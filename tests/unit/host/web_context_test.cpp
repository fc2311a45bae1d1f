#include "host/webview/web_context.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/url.hpp"

namespace talvo::host {
namespace {

TEST(AutomationSwitch, OnlyExactlyTrue) {
  EXPECT_TRUE(automation_requested("true"));
  // Streaming a null char pointer is undefined behaviour, hence the "(unset)" fallback.
  for (const char* v : {"TRUE", "True", "1", "yes", "true ", "", static_cast<const char*>(nullptr)})
    EXPECT_FALSE(automation_requested(v)) << (v ? v : "(unset)");
}

TEST(ProxyAddress, SchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"http://proxy.example", "http://proxy.example:80"},
      {"socks5://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
      {"socks5://127.0.0.1", "socks5://127.0.0.1:1080"},
      {"https://proxy.example:443", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = support::parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(proxy_address(*url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace talvo::host
