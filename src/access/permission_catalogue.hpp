#pragma once
// The permission manifests of the core command groups: for every command one permission
// that allows it and one that denies it, plus each group's default permission set.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace talvo::access {

struct PermissionRecord {
  std::string identifier;
  std::vector<std::string> allow;  // command names within the group
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // "allow-x" in the own manifest, or "key:identifier"
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, PermissionRecord, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::optional<support::json::Value> global_scope_schema;
};

// Keys compared byte by byte: "core" and "core:<group>".
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// One group's command list and default list, as the catalogue is generated from them.
struct CoreGroupCommands {
  std::string_view key;                          // "core:<group>"
  std::vector<std::string_view> commands;        // in byte order
  std::vector<std::string_view> default_allows;  // in stored order
};

const std::vector<CoreGroupCommands>& core_group_commands();

// "allow-" / "deny-" followed by the command name with "_" written "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// The ten manifests of this program.
PermissionCatalogue core_permission_catalogue();

}  // namespace talvo::access
