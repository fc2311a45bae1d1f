#pragma once
// The compiled-in application context: what the program is, its one window, its security
// settings and the resources it carries. Built once at start, read-only afterwards.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/asset_table.hpp"
#include "context/security_config.hpp"
#include "context/window_icon.hpp"
#include "context/window_record.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"

namespace talvo::context {

inline constexpr std::string_view kProductName = "TALVO Wallet";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "com.talvo.wallet";
inline constexpr std::string_view kWindowTitle = "TALVO Wallet";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kAuthors = "TALVO";
inline constexpr std::string_view kDescription = "TALVO Wallet";
inline constexpr std::string_view kPackageName = "talvo-wallet";
inline constexpr std::string_view kFrontendDist = "../dist";
// Where the application's own pages live when the frontend source is not an address.
inline constexpr std::string_view kAppSchemeBase = "shell://localhost";

struct Identity {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
};

// The frontend source: an address, a directory, or a list of files.
struct FrontendDirectory {
  std::string path;
};
struct FrontendFiles {
  std::vector<std::string> paths;
};
using FrontendSource = std::variant<support::Url, FrontendDirectory, FrontendFiles>;

struct AppSettings {
  std::vector<WindowRecord> windows;
  SecurityConfig security;
  bool macos_private_api = false;
  bool with_global_page_api = false;
  bool use_gtk_application_id = false;  // off: every start is an instance of its own
};

struct BuildSettings {
  std::optional<FrontendSource> frontend_dist;
};

// Read by the packaging step only; the running program never consults it.
struct PackagingSettings {
  bool active = true;
  std::vector<std::string> icons;
};

struct ConfigRecord {
  Identity identity;
  AppSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  support::json::Object plugins;
};

struct PackageInfo {
  std::string name;
  support::SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

enum class BridgePattern { Plain };

struct AppContext {
  ConfigRecord config;
  PackageInfo package;
  const AssetTable* assets = nullptr;
  const WindowIcon* default_window_icon = nullptr;
  BridgePattern pattern = BridgePattern::Plain;
};

// Builds the shipped context for the given wallet address; the address and the version are
// parsed here, and either failing to parse is reported as an error.
Result<AppContext> build_app_context(std::string_view wallet_address, const AssetTable& assets);

// The main window's record for the given wallet address (already parsed).
WindowRecord main_window_record(support::Url wallet_address);

// The base of the application's own pages: the frontend source when it is an address,
// otherwise the application scheme's base.
support::Url content_base(const ConfigRecord& config);

}  // namespace talvo::context
