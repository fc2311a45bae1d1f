/*
 * Builds the application context from a wallet address and an empty asset table, then checks the
 * fixed identity, the main window's settings and the base address for content. The build returns a
 * result object, so the tests check ok() before reading the context, and a bad address shows up as
 * an error text.
 */
#include <gtest/gtest.h>

#include "context/app_context.hpp"

namespace talvo::context {
namespace {

// Lives at namespace scope so that its address stays valid; the context is expected to point at
// this very object.
const AssetTable kNoAssets{std::span<const AssetEntry>{}};

TEST(AppContext, ShippedIdentityAndPackage) {
  auto ctx = build_app_context("https://wallet.talvo.app/", kNoAssets);
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.identity.product_name, "TALVO Wallet");
  EXPECT_EQ(ctx->config.identity.identifier, "com.talvo.wallet");
  EXPECT_EQ(ctx->package.name, "TALVO Wallet");
  EXPECT_EQ(ctx->package.version.to_string(), "1.0.0");
  EXPECT_EQ(ctx->package.authors, "TALVO");
  EXPECT_EQ(ctx->package.description, "TALVO Wallet");
  EXPECT_EQ(ctx->package.package_name, "talvo-wallet");
  EXPECT_EQ(ctx->assets, &kNoAssets);
  ASSERT_NE(ctx->default_window_icon, nullptr);
  EXPECT_EQ(ctx->config.packaging.icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico"}));
  EXPECT_FALSE(ctx->config.app.use_gtk_application_id);
  EXPECT_FALSE(ctx->config.app.security.csp.has_value());
  EXPECT_FALSE(ctx->config.app.security.headers.has_value());
}

TEST(AppContext, MainWindowRecord) {
  auto ctx = build_app_context("https://wallet.talvo.app/", kNoAssets);
  ASSERT_TRUE(ctx.ok());
  // Fatal because the next line takes a reference to the first window, which would not exist in an
  // empty list.
  ASSERT_EQ(ctx->config.app.windows.size(), 1u);
  const WindowRecord& w = ctx->config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create_at_start);
  // Checked first because std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<ExternalUrl>(w.initial_address));
  EXPECT_EQ(std::get<ExternalUrl>(w.initial_address).url.href(), "https://wallet.talvo.app/");
  EXPECT_EQ(w.title, "TALVO Wallet");
  EXPECT_TRUE(w.centre);
  EXPECT_FALSE(w.x || w.y);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_TRUE(w.resizable && w.closable && w.decorations && w.visible && w.focused && w.drag_drop);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.private_browsing || w.zoom_hotkeys);
  EXPECT_FALSE(w.data_directory.has_value());
}

// By default the base is the shell scheme, without a trailing slash. Storing a URL in
// frontend_dist makes that URL the base, which shows content_base() reads the configuration anew
// on each call.
TEST(AppContext, ContentBaseIsTheApplicationSchemeForADirectorySource) {
  auto ctx = build_app_context("https://wallet.talvo.app/", kNoAssets);
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(content_base(ctx->config).href(), "shell://localhost");
  ctx->config.build.frontend_dist = *support::parse_url("https://example.com/app/");
  EXPECT_EQ(content_base(ctx->config).href(), "https://example.com/app/");
}

// The space inside the host name makes the address unparsable. The failure must arrive as an error
// that says what was invalid.
TEST(AppContext, AnAddressThatDoesNotParseFailsTheBuild) {
  auto ctx = build_app_context("https://exa mple.com/", kNoAssets);
  ASSERT_FALSE(ctx.ok());
  EXPECT_NE(ctx.error().find("invalid wallet address"), std::string::npos) << ctx.error();
}

}  // namespace
}  // namespace talvo::context
