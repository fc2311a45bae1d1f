#pragma once
// The capability table: which page may run which command. Built once on the
// context-creation thread and only read afterwards, on the main thread (the thread join
// orders the two), so it needs no lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/page_origin.hpp"
#include "access/permission_catalogue.hpp"
#include "support/json.hpp"
#include "support/url_pattern.hpp"

namespace talvo::access {

// Where a table entry applies: the application's own pages, or remote pages whose URL
// matches a pattern.
struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  // Shared and immutable, so copying an entry out of the table stays cheap.
  std::shared_ptr<const support::UrlPattern> url_pattern;

  static ExecutionContext local() { return {}; }
  static ExecutionContext remote(support::UrlPattern pattern) {
    return {Kind::Remote, std::make_shared<const support::UrlPattern>(std::move(pattern))};
  }
};

// One entry of the allowed- or denied-command table.
struct ResolvedCommand {
  ExecutionContext context;
  std::vector<std::string> windows;   // wildcard patterns of window labels
  std::vector<std::string> webviews;  // wildcard patterns of web-view labels
  std::optional<std::uint64_t> scope_id;
};

// Scope values are opaque to the access check; commands that use scopes read them.
struct ScopeValues {
  std::vector<support::json::Value> allow;
  std::vector<support::json::Value> deny;
};

using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct CapabilityTableData {
  PermissionCatalogue catalogue;
  CommandTable allowed;  // keyed by full command name
  CommandTable denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;
  bool app_manifest = false;  // the application defines a permission manifest of its own
};

// What the shipped program carries: the core catalogue and no grants at all.
CapabilityTableData shipped_capability_data();

struct AccessCheck {
  // Copies of the entries that grant the command; nothing when it is refused.
  std::optional<std::vector<ResolvedCommand>> matched;
  bool app_manifest = false;

  bool refused() const { return !matched.has_value(); }
};

class CapabilityTable {
 public:
  explicit CapabilityTable(CapabilityTableData data) : data_(std::move(data)) {}
  CapabilityTable(const CapabilityTable&) = delete;
  CapabilityTable& operator=(const CapabilityTable&) = delete;

  // Denials first and blind to labels; then the grants that apply to the origin and match
  // the web-view or the window label.
  AccessCheck check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                    const PageOrigin& origin) const;

  // A copy of the catalogue (the check never reads it).
  PermissionCatalogue catalogue() const;

 private:
  const CapabilityTableData data_;
};

}  // namespace talvo::access
