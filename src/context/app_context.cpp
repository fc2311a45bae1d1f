/*
 * Fills the application context from compiled-in constants and a given wallet address, and picks
 * the base address for the application's own pages. build_app_context returns an error at the
 * first text that fails to parse, so a caller never receives a half-filled context. The context
 * points at the caller's asset table, which must therefore outlive it.
 */
#include "context/app_context.hpp"

namespace talvo::context {

WindowRecord main_window_record(support::Url wallet_address) {
  WindowRecord w;
  w.label = std::string(kMainWindowLabel);
  w.create_at_start = true;
  w.initial_address = ExternalUrl{std::move(wallet_address)};
  w.title = std::string(kWindowTitle);
  w.centre = true;
  w.width = 1280;
  w.height = 800;
  w.min_width = 360;
  w.min_height = 600;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.focused = true;
  w.focusable = true;
  w.visible = true;
  w.decorations = true;
  w.drag_drop = true;
  return w;
}

Result<AppContext> build_app_context(std::string_view wallet_address, const AssetTable& assets) {
  AppContext ctx;
  ConfigRecord& c = ctx.config;
  c.identity.product_name = std::string(kProductName);
  c.identity.version = std::string(kVersion);
  c.identity.identifier = std::string(kIdentifier);

  auto address = support::parse_url(wallet_address);
  if (!address) return make_error("invalid wallet address \"" + std::string(wallet_address) + "\": " + address.error());
  c.app.windows.push_back(main_window_record(std::move(address.value())));

  c.build.frontend_dist = FrontendDirectory{std::string(kFrontendDist)};
  c.packaging.icons = {"icons/icon.png", "icons/icon.ico"};

  ctx.assets = &assets;

  // Parses the text stored in the identity above, so the record and the package version cannot
  // differ.
  auto version = support::parse_semver(*c.identity.version);
  if (!version) return make_error("invalid version \"" + *c.identity.version + "\": " + version.error());
  ctx.package.name = *c.identity.product_name;
  ctx.package.version = std::move(version.value());
  ctx.package.authors = kAuthors;
  ctx.package.description = kDescription;
  ctx.package.package_name = kPackageName;

  ctx.default_window_icon = &default_window_icon();
  ctx.pattern = BridgePattern::Plain;
  return ctx;
}

support::Url content_base(const ConfigRecord& config) {
  if (config.build.frontend_dist) {
    if (auto* url = std::get_if<support::Url>(&*config.build.frontend_dist)) return *url;
  }
  // Parsed once, on the first call that gets here. The constant must stay parseable, because the
  // result is dereferenced unchecked.
  static const support::Url base = *support::parse_url(kAppSchemeBase);
  return base;
}

}  // namespace talvo::context
