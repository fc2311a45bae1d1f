/*
 * Pins down the built-in permission catalogue: its manifests, the records generated for each
 * command, and the default lists. The tests read the same data from two sides, the catalogue keyed
 * by manifest and the command lists of core_group_commands, and check that they agree. A command
 * added to a group therefore shifts the counts, needs its allow and deny records, and may change
 * the set of shared names. The last test checks that the shipped capability data holds the
 * catalogue but no grants.
 */
#include "access/permission_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "access/capability_table.hpp"

namespace talvo::access {
namespace {

TEST(PermissionCatalogue, TenManifestsWithTheirCounts) {
  auto catalogue = core_permission_catalogue();
  struct Row {
    const char* key;
    std::size_t records;
    std::size_t defaults;
  } rows[] = {
      {"core", 0, 9},          {"core:app", 30, 8},       {"core:event", 8, 4},   {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},      {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28},
  };
  // Asserted before the walk because rows and manifests are compared pairwise through one
  // iterator.
  ASSERT_EQ(catalogue.size(), 10u);
  auto it = catalogue.begin();
  std::size_t total = 0;
  for (const auto& row : rows) {
    ASSERT_NE(it, catalogue.end());
    EXPECT_EQ(it->first, row.key) << "manifests in key order";
    const auto& m = it->second;
    EXPECT_EQ(m.permissions.size(), row.records) << row.key;
    ASSERT_TRUE(m.default_set.has_value()) << row.key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), row.defaults) << row.key;
    EXPECT_TRUE(m.sets.empty()) << row.key;
    EXPECT_FALSE(m.global_scope_schema.has_value()) << row.key;
    total += m.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 326u);

  std::size_t commands = 0;
  // Each command yields one allow and one deny record, so 163 commands account for the 326 records
  // above. The core manifest adds none, since it holds only a default list.
  for (const auto& g : core_group_commands()) commands += g.commands.size();
  EXPECT_EQ(commands, 163u);
}

TEST(PermissionCatalogue, RecordsFollowTheNamingRules) {
  auto catalogue = core_permission_catalogue();
  for (const auto& group : core_group_commands()) {
    const auto& m = catalogue.at(std::string(group.key));
    EXPECT_TRUE(std::is_sorted(group.commands.begin(), group.commands.end())) << group.key;
    for (auto command : group.commands) {
      std::string kebab(command);
      // Only the identifier is written with hyphens. The record for set_webview_zoom is
      // allow-set-webview-zoom, but the command it lists keeps its underscores, because that is
      // the name compared below.
      std::replace(kebab.begin(), kebab.end(), '_', '-');
      const auto& allow = m.permissions.at("allow-" + kebab);
      EXPECT_EQ(allow.identifier, "allow-" + kebab);
      EXPECT_EQ(allow.allow, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(allow.deny.empty());
      const auto& deny = m.permissions.at("deny-" + kebab);
      EXPECT_EQ(deny.deny, std::vector<std::string>{std::string(command)});
      EXPECT_TRUE(deny.allow.empty());
    }
    // Each default names an allow-permission of a command of the same group.
    for (const auto& id : m.default_set->permissions) {
      ASSERT_TRUE(m.permissions.count(id)) << id;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(id.rfind("allow-", 0), 0u) << id;
    }
  }
  EXPECT_EQ(allow_permission_id("set_webview_zoom"), "allow-set-webview-zoom");
  EXPECT_EQ(deny_permission_id("set_webview_zoom"), "deny-set-webview-zoom");
  EXPECT_TRUE(catalogue.at("core:webview").permissions.count("deny-set-webview-zoom"));
}

TEST(PermissionCatalogue, SharedNamesHaveRecordsInEachOfTheirGroups) {
  // Turns the group lists around, from command name to the groups that have it, so that a name
  // found in two or more groups stands out.
  std::map<std::string, std::set<std::string>> groups_of;
  for (const auto& g : core_group_commands())
    for (auto c : g.commands) groups_of[std::string(c)].insert(std::string(g.key));
  std::map<std::string, std::set<std::string>> shared;
  for (const auto& [name, keys] : groups_of)
    if (keys.size() > 1) shared[name] = keys;
  const std::map<std::string, std::set<std::string>> expected = {
      {"close", {"core:resources", "core:window"}},
      {"is_enabled", {"core:menu", "core:window"}},
      {"new", {"core:image", "core:menu", "core:tray"}},
      {"set_enabled", {"core:menu", "core:window"}},
      {"set_icon", {"core:menu", "core:tray", "core:window"}},
      {"set_title", {"core:tray", "core:window"}},
  };
  // Compares the whole map, so a newly shared name fails here just as a lost one does.
  EXPECT_EQ(shared, expected);
  auto catalogue = core_permission_catalogue();
  for (const auto& [name, keys] : expected)
    for (const auto& key : keys) {
      // Each group keeps its own record under the same identifier: allow-new exists separately in
      // core:image, core:menu and core:tray.
      std::string kebab = name;
      std::replace(kebab.begin(), kebab.end(), '_', '-');
      EXPECT_TRUE(catalogue.at(key).permissions.count("allow-" + kebab)) << key << " " << name;
      EXPECT_TRUE(catalogue.at(key).permissions.count("deny-" + kebab)) << key << " " << name;
    }
}

TEST(PermissionCatalogue, DefaultListsInStoredOrder) {
  auto catalogue = core_permission_catalogue();
  // Compared as vectors, so order counts. These entries name the default sets of other manifests,
  // not allow records, which is why core cannot be among the groups whose defaults are checked for
  // the allow- prefix.
  EXPECT_EQ(catalogue.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const auto& window = catalogue.at("core:window").default_set->permissions;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(catalogue.at("core:webview").default_set->permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                      "allow-internal-toggle-devtools"}));
  EXPECT_EQ(catalogue.at("core:app").default_set->permissions.front(), "allow-version");
  EXPECT_EQ(catalogue.at("core:path").default_set->permissions.front(), "allow-resolve-directory");

  // Partial defaults for app, webview and window; full coverage everywhere else.
  for (const auto& g : core_group_commands()) {
    // By the counts in the first test, core:webview has 36 / 2 = 18 commands and 4 defaults, so it
    // is partial, while core:menu has 44 / 2 = 22 commands and 22 defaults, so it is full.
    bool partial = g.default_allows.size() < g.commands.size();
    bool expected_partial = g.key == "core:app" || g.key == "core:webview" || g.key == "core:window";
    EXPECT_EQ(partial, expected_partial) << g.key;
    std::set<std::string_view> all(g.commands.begin(), g.commands.end());
    for (auto d : g.default_allows) EXPECT_TRUE(all.count(d)) << g.key << " " << d;
    // A set drops repeats, so equal sizes mean that no default is listed twice. Without this, a
    // repeated entry could hide a missing one in the size comparison above.
    EXPECT_EQ(std::set<std::string_view>(g.default_allows.begin(), g.default_allows.end()).size(),
              g.default_allows.size()) << g.key;
  }
}

TEST(PermissionCatalogue, ShippedTableCarriesItAndGrantsNothing) {
  auto data = shipped_capability_data();
  EXPECT_EQ(data.catalogue.size(), 10u);
  EXPECT_TRUE(data.allowed.empty());
  EXPECT_TRUE(data.denied.empty());
  EXPECT_TRUE(data.command_scopes.empty());
  EXPECT_TRUE(data.global_scopes.empty());
  EXPECT_FALSE(data.app_manifest);
  // The data is moved into the table, so the checks on it have to come before this line.
  CapabilityTable table(std::move(data));
  EXPECT_EQ(table.catalogue().size(), 10u);
}

}  // namespace
}  // namespace talvo::access
