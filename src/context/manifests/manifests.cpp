// The permission manifests of the platform's modules and plugins.
//
// Every manifest holds, for each of its commands c, the entry "allow-" + c and the entry
// "deny-" + c (with "-" for "_") allowing or denying c alone. The dialog and opener
// manifests add the few entries that do not follow that rule; they are written out below.
// The tables are constant data: the records built from them only point into it.
#include "tolvaren/manifests.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvaren {
namespace {

using tarp::NameList;

// Commands of each manifest, in the byte order of their entries' identifiers, and the
// members of its default set, in the set's own stored order.
// "core:app"
constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "exit",
                                             "fetch_data_store_identifiers",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "supports_multiple_windows",
                                             "tarp_version",
                                             "version"};
// The app default set allows eight of the sixteen commands. Each member is "allow-" plus a command
// name with "_" turned to "-", so "allow-tarp-version" names the ordinary entry built from
// "tarp_version". Members are kept in the set's stored order, not sorted, so their order here need
// not match kAppCommands.
constexpr std::string_view kAppDefaults[] = {
    "allow-version",         "allow-name",
    "allow-tarp-version",    "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows"};
// "core:event"
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Every one of the four event commands is in the default set, listed in the set's own order rather
// than the commands' byte order.
constexpr std::string_view kEventDefaults[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                               "allow-emit-to"};
// "core:image"
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// The image default set covers all five image commands.
constexpr std::string_view kImageDefaults[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                               "allow-rgba", "allow-size"};
// "core:menu"
constexpr std::string_view kMenuCommands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
// The menu default set names all twenty-two menu commands, in the set's stored order. Adding a
// command to kMenuCommands does not add it here; it must be listed in both places to be allowed by
// default.
constexpr std::string_view kMenuDefaults[] = {"allow-new",
                                              "allow-append",
                                              "allow-prepend",
                                              "allow-insert",
                                              "allow-remove",
                                              "allow-remove-at",
                                              "allow-items",
                                              "allow-get",
                                              "allow-popup",
                                              "allow-create-default",
                                              "allow-set-as-app-menu",
                                              "allow-set-as-window-menu",
                                              "allow-text",
                                              "allow-set-text",
                                              "allow-is-enabled",
                                              "allow-set-enabled",
                                              "allow-set-accelerator",
                                              "allow-set-as-windows-menu-for-nsapp",
                                              "allow-set-as-help-menu-for-nsapp",
                                              "allow-is-checked",
                                              "allow-set-checked",
                                              "allow-set-icon"};
// "core:path"
constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
// All eight path commands are allowed by default, in the set's own order.
constexpr std::string_view kPathDefaults[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};
// "core:resources"
constexpr std::string_view kResourcesCommands[] = {"close"};
// The only resources command, "close", is allowed by default.
constexpr std::string_view kResourcesDefaults[] = {"allow-close"};
// "core:tray"
constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};
// The tray default set covers all twelve tray commands.
constexpr std::string_view kTrayDefaults[] = {"allow-new",
                                              "allow-get-by-id",
                                              "allow-remove-by-id",
                                              "allow-set-icon",
                                              "allow-set-menu",
                                              "allow-set-tooltip",
                                              "allow-set-title",
                                              "allow-set-visible",
                                              "allow-set-temp-dir-path",
                                              "allow-set-icon-as-template",
                                              "allow-set-icon-with-as-template",
                                              "allow-set-show-menu-on-left-click"};
// "core:webview"
constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Only four of the eighteen webview commands are in the default set. None of the create, set,
// show, hide or close commands are among them, so those need an explicit "allow-" entry.
constexpr std::string_view kWebviewDefaults[] = {"allow-get-all-webviews", "allow-webview-position",
                                                 "allow-webview-size",
                                                 "allow-internal-toggle-devtools"};
// "core:window"
constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_fullscreen_on_monitor",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// The twenty-eight window defaults include no "set-" command, and neither create, close, destroy,
// show nor hide. The only entry that is not a query-style name is
// "allow-internal-toggle-maximize".
constexpr std::string_view kWindowDefaults[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize"};
// "deep-link"
constexpr std::string_view kDeepLinkCommands[] = {"get_current", "is_registered", "register",
                                                  "unregister"};
// Only "get_current" of the four deep-link commands is allowed by default; register and unregister
// are not.
constexpr std::string_view kDeepLinkDefaults[] = {"allow-get-current"};
// "dialog"
constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
// The three dialog defaults are ordinary entries. The "allow-ask" and "allow-confirm" entries from
// add_exceptions are not in the default set, although they allow the same "message" command.
constexpr std::string_view kDialogDefaults[] = {"allow-message", "allow-save", "allow-open"};
// "opener"
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// "allow-default-urls" is not built from a command. It is the opener entry that add_exceptions
// adds, carrying only a URL scope. "allow-open-path" is left out, so open_path is not allowed by
// default.
constexpr std::string_view kOpenerDefaults[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                                "allow-default-urls"};
// "updater"
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                                 "install"};
// The updater default set covers all four updater commands.
constexpr std::string_view kUpdaterDefaults[] = {"allow-check", "allow-download", "allow-install",
                                                 "allow-download-and-install"};
// "window-state"
constexpr std::string_view kWindowStateCommands[] = {"filename", "restore_state",
                                                     "save_window_state"};
// The window-state default set covers all three window-state commands.
constexpr std::string_view kWindowStateDefaults[] = {"allow-filename", "allow-restore-state",
                                                     "allow-save-window-state"};

// The "core" manifest's default set names the default sets of the nine modules.
constexpr std::string_view kCoreDefaults[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Both prefixes are used twice: by build_row_texts to write the identifier text, and by
// build_manifest to compute each identifier's length and offset. Because both read the same
// constants, the two walks stay in step.
constexpr std::string_view kAllowPrefix = "allow-";
// Shorter than kAllowPrefix by one byte, so each "deny-" identifier is one byte shorter than its
// "allow-" partner.
constexpr std::string_view kDenyPrefix = "deny-";

// The identifiers of a manifest's ordinary entries, written back to back at compile time:
// "allow-" + c for every command, then "deny-" + c for every command, "_" turned to "-".
template <const auto& kCommands>
constexpr auto build_row_texts() {
  // Computes the exact byte count of the packed text: both prefixes plus the command twice, for
  // every command. For kResourcesCommands {"close"} this gives 6 + 5 + 2 × 5 = 21, the length of
  // "allow-close" (11) and "deny-close" (10) together.
  constexpr std::size_t size = [] {
    std::size_t total = 0;
    for (std::string_view command : kCommands) {
      total += kAllowPrefix.size() + kDenyPrefix.size() + 2 * command.size();
    }
    return total;
  }();
  // The array is filled exactly, with no terminator and no spare byte. Value-initialising it with
  // {} is needed so the array is fully initialised in a constant expression.
  std::array<char, size> text{};
  std::size_t at = 0;
  // All "allow-" identifiers come first, then all "deny-" ones, in command order. build_manifest
  // walks the text in this same order, so changing the order here means changing it there as well.
  for (std::string_view prefix : {kAllowPrefix, kDenyPrefix}) {
    for (std::string_view command : kCommands) {
      for (char c : prefix) text[at++] = c;
      // Turning "_" into "-" keeps the length unchanged, which the length arithmetic in
      // build_manifest relies on. For example, "emit_to" becomes "allow-emit-to".
      for (char c : command) text[at++] = c == '_' ? '-' : c;
    }
  }
  // At this point `at` equals `size`, because the loops write exactly the bytes the lambda
  // counted.
  return text;
}

// A constexpr variable template gives each command table one array with static storage duration.
// The string_views handed out by row_texts therefore stay valid for the whole program, unlike the
// temporary returned by build_row_texts.
template <const auto& kCommands>
constexpr auto kRowTexts = build_row_texts<kCommands>();

// References as template parameters require kCommands to name an object with static storage
// duration, which the namespace-scope constexpr tables are.
template <const auto& kCommands>
constexpr std::string_view row_texts() {
  // Views the whole packed array by its size. There is no terminator, so the view must never be
  // passed on as a C string.
  return {kRowTexts<kCommands>.data(), kRowTexts<kCommands>.size()};
}

// Everything build_manifest needs for one manifest. Each field views constant data: a string
// literal, the two tables, and the packed identifier text.
struct ManifestData {
  std::string_view key;
  // Commands in the byte order of their entries' identifiers. Each one yields two entries, and
  // build_manifest takes one-element subspans of this list.
  NameList commands;
  // The names put into the manifest's default set, passed through unchanged.
  NameList default_members;
  // Must come from the same command table as `commands`, or the offsets computed in build_manifest
  // will cut the wrong identifiers.
  std::string_view row_texts;  // From build_row_texts.
};

// Tying the packed text to kCommands through the template keeps `commands` and `row_texts` from
// the same table, so they cannot be paired wrongly by hand.
template <const auto& kCommands, const auto& kDefaults>
constexpr ManifestData manifest_data(std::string_view key) {
  // `key` views a string literal, so the record keeps pointing at static data only.
  return ManifestData{key, kCommands, kDefaults, row_texts<kCommands>()};
}

// In key order, which is the order of the map.
const ManifestData kManifests[] = {
    manifest_data<kAppCommands, kAppDefaults>("core:app"),
    manifest_data<kEventCommands, kEventDefaults>("core:event"),
    manifest_data<kImageCommands, kImageDefaults>("core:image"),
    manifest_data<kMenuCommands, kMenuDefaults>("core:menu"),
    manifest_data<kPathCommands, kPathDefaults>("core:path"),
    manifest_data<kResourcesCommands, kResourcesDefaults>("core:resources"),
    manifest_data<kTrayCommands, kTrayDefaults>("core:tray"),
    manifest_data<kWebviewCommands, kWebviewDefaults>("core:webview"),
    manifest_data<kWindowCommands, kWindowDefaults>("core:window"),
    manifest_data<kDeepLinkCommands, kDeepLinkDefaults>("deep-link"),
    manifest_data<kDialogCommands, kDialogDefaults>("dialog"),
    manifest_data<kOpenerCommands, kOpenerDefaults>("opener"),
    manifest_data<kUpdaterCommands, kUpdaterDefaults>("updater"),
    manifest_data<kWindowStateCommands, kWindowStateDefaults>("window-state"),
};

// The dialog kinds "ask" and "confirm" are kinds of the "message" command.
constexpr std::string_view kMessage[] = {"message"};

// The group's first field is "default", matching the ":default" suffix by which the core
// manifest's default set names each module's set. The second field is left empty.
tarp::PermissionGroup default_set(NameList members) {
  return tarp::PermissionGroup{"default", "", members};
}

// Builds one entry that allows the `allow` commands and denies the `deny` commands. Either list
// may be empty; the default-urls entry leaves both empty.
tarp::PermissionEntry entry(std::string_view identifier, NameList allow, NameList deny) {
  tarp::PermissionEntry row;
  row.identifier = identifier;
  row.commands.allow = allow;
  row.commands.deny = deny;
  return row;
}

// insert_or_assign lets a later row replace an earlier one with the same identifier. Since
// exceptions are inserted first, an ordinary entry with the same identifier as an exception would
// replace it.
void insert(tarp::PermissionMap& permissions, tarp::PermissionEntry row) {
  permissions.insert_or_assign(row.identifier, std::move(row));
}

// The entries that the dialog and opener manifests hold beside their ordinary pairs.
void add_exceptions(std::string_view key, tarp::PermissionMap& permissions) {
  // Here "ask" and "confirm" are not commands. Their entries allow or deny the "message" command,
  // so denying "ask" denies "message" as a whole.
  if (key == "dialog") {
    insert(permissions, entry("allow-ask", kMessage, {}));
    insert(permissions, entry("allow-confirm", kMessage, {}));
    insert(permissions, entry("deny-ask", {}, kMessage));
    insert(permissions, entry("deny-confirm", {}, kMessage));
  } else if (key == "opener") {
    // This entry allows and denies no command. Its whole effect is the URL scope set on the next
    // line.
    tarp::PermissionEntry urls = entry("allow-default-urls", {}, {});
    // Four scope objects, each of the form {"url": pattern}, one for each of the mailto, tel, http
    // and https schemes.
    urls.scope.allow = std::vector<nlohmann::json>{
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    insert(permissions, std::move(urls));
  }
}

// Every manifest except "core" is built here. It holds the exceptions, then one allow entry and
// one deny entry for each command, plus the default set.
tarp::PermissionManifest build_manifest(const ManifestData& data) {
  tarp::PermissionManifest manifest;
  manifest.default_set = default_set(data.default_members);
  // Two entries for each command, plus room for up to four exceptions. For dialog, 3 commands give
  // 2 × 3 + 4 = 10 entries, exactly its count; opener adds only one exception.
  manifest.permissions.reserve(2 * data.commands.size() + 4);
  // Exceptions go in before the ordinary pairs, so under insert_or_assign an ordinary entry would
  // win any clash of identifiers.
  add_exceptions(data.key, manifest.permissions);
  // `at` is the byte offset into data.row_texts. It advances by each identifier's length in the
  // same prefix-then-command order as build_row_texts.
  std::size_t at = 0;
  for (std::string_view prefix : {kAllowPrefix, kDenyPrefix}) {
    // The first pass builds allow entries and the second builds deny entries.
    const bool allows = prefix == kAllowPrefix;
    for (std::size_t i = 0; i < data.commands.size(); ++i) {
      // The identifier's length is prefix plus command, since "_" to "-" keeps lengths unchanged.
      // In core:event, "emit" is at offset 0 with length 10, and "emit_to" follows at offset 10
      // with length 13.
      const std::size_t length = prefix.size() + data.commands[i].size();
      // A one-element view into the static command table, so each entry refers to exactly one
      // command.
      const NameList command = data.commands.subspan(i, 1);
      insert(manifest.permissions,
             entry(data.row_texts.substr(at, length), allows ? command : NameList{},
                   allows ? NameList{} : command));
      // After both passes, `at` equals data.row_texts.size(), provided `commands` and `row_texts`
      // come from the same table.
      at += length;
    }
  }
  return manifest;
}

}  // namespace

// Builds all fifteen manifests: "core" with a default set only and no entries, then the fourteen
// from kManifests.
tarp::ManifestMap build_permission_manifests() {
  tarp::ManifestMap manifests;
  tarp::PermissionManifest core;
  core.default_set = default_set(kCoreDefaults);
  // "core" goes in first because it is a prefix of every "core:" key, so it sorts before all of
  // them.
  manifests.emplace("core", std::move(core));
  for (const ManifestData& data : kManifests) {
    // The end() hint fits only because kManifests is sorted ascending by key and every key sorts
    // after "core". A new entry must keep that order.
    manifests.emplace_hint(manifests.end(), std::string(data.key), build_manifest(data));
  }
  return manifests;
}

}  // namespace tolvaren
