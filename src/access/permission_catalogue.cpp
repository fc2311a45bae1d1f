/*
 * Generates the permission manifests from one table of groups, so that identifiers, records and
 * default sets come from the same command names. Each row becomes a manifest keyed by its group,
 * with an allow and a deny record per command and a default set that names some or all of the
 * allow records. One more manifest, "core", has no records of its own and only gathers the groups'
 * default sets.
 */
#include "access/permission_catalogue.hpp"

namespace talvo::access {

namespace {

// Replaces every underscore: "set_dock_visibility" becomes "set-dock-visibility", and a name
// without one is unchanged.
std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Every default set carries this identifier, and the references in the "core" set, such as
// "core:path:default", end in it, so the two must change together.
constexpr std::string_view kDefaultSetId = "default";

}  // namespace

// The command "app_hide" gives "allow-app-hide". Two names in one group that differ only in "_"
// against "-" would share an identifier, so such a pair must not be added.
std::string allow_permission_id(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + kebab(command); }

// Built on the first call and shared by reference afterwards; the views point at string literals,
// so they stay valid for the whole run. Nothing checks a default against the command list, so a
// default must appear in both, or the set would refer to a permission that has no record. Commands
// left out of the defaults, such as "close" in core:window, still get their two records.
const std::vector<CoreGroupCommands>& core_group_commands() {
  static const std::vector<CoreGroupCommands> groups = {
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers", "identifier",
        "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "supports_multiple_windows", "version"},
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {"listen", "unlisten", "emit", "emit_to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"core:menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"},
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"core:resources", {"close"}, {"close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
        "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
        "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
        "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
        "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
        "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
  };
  return groups;
}

PermissionCatalogue core_permission_catalogue() {
  PermissionCatalogue catalogue;

  PermissionManifest core;
  // References into other manifests need the full "key:identifier" form. This list is written by
  // hand, not derived from the table, so a group added to the table joins the core defaults only
  // when it is named here too.
  core.default_set = PermissionSet{std::string(kDefaultSetId), "",
                                   {"core:path:default", "core:event:default", "core:window:default",
                                    "core:webview:default", "core:app:default", "core:image:default",
                                    "core:resources:default", "core:menu:default", "core:tray:default"}};
  catalogue.emplace("core", std::move(core));

  for (const auto& group : core_group_commands()) {
    PermissionManifest manifest;
    for (auto command : group.commands) {
      auto allow = allow_permission_id(command);
      auto deny = deny_permission_id(command);
      // The identifier has hyphens but the record keeps the command's own spelling: under
      // "allow-emit-to" the allow list holds "emit_to". The map key and the record's identifier
      // field hold the same text.
      manifest.permissions.emplace(allow, PermissionRecord{allow, {std::string(command)}, {}});
      manifest.permissions.emplace(deny, PermissionRecord{deny, {}, {std::string(command)}});
    }
    PermissionSet defaults{std::string(kDefaultSetId), "", {}};
    // Short identifiers suffice because the records are in this same manifest.
    for (auto command : group.default_allows) defaults.permissions.push_back(allow_permission_id(command));
    manifest.default_set = std::move(defaults);
    // emplace does not replace an entry, so a second row with the same key would be ignored; keys
    // in the table must be unique.
    catalogue.emplace(std::string(group.key), std::move(manifest));
  }
  return catalogue;
}

}  // namespace talvo::access
