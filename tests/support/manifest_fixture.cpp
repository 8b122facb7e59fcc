/*
 * Builds the test permission manifests from fixed rows of command, allow identifier and deny
 * identifier. Each row yields two entries keyed by their identifiers: one naming the command under
 * commands.allow, the other under commands.deny. fixture_manifests puts three such manifests under
 * their names. Only "window-state" gets a default set, which lists its three allow entries.
 */
#include "manifest_fixture.hpp"

#include <span>
#include <string_view>

namespace tarp::testing {
namespace {

struct Row {
  std::string_view command;
  std::string_view allow;
  std::string_view deny;
};

constexpr Row kWindowRows[] = {
    {"close", "allow-close", "deny-close"},
    {"internal_toggle_maximize", "allow-internal-toggle-maximize", "deny-internal-toggle-maximize"},
    {"set_background_color", "allow-set-background-color", "deny-set-background-color"},
    {"start_dragging", "allow-start-dragging", "deny-start-dragging"},
};
constexpr Row kDialogRows[] = {
    {"confirm", "allow-confirm", "deny-confirm"},
    {"message", "allow-message", "deny-message"},
};
constexpr Row kWindowStateRows[] = {
    {"filename", "allow-filename", "deny-filename"},
    {"restore_state", "allow-restore-state", "deny-restore-state"},
    {"save_window_state", "allow-save-window-state", "deny-save-window-state"},
};
constexpr std::string_view kWindowStateDefaults[] = {"allow-filename", "allow-restore-state",
                                                     "allow-save-window-state"};

PermissionManifest manifest_of(std::span<const Row> rows) {
  PermissionManifest manifest;
  for (const Row& row : rows) {
    // Built from the row's command with a count of one, so each entry names that command alone.
    const NameList command(&row.command, 1);
    PermissionEntry allow;
    allow.identifier = row.allow;
    allow.commands.allow = command;
    // insert_or_assign means a repeated identifier in the rows replaces the earlier entry instead
    // of failing.
    manifest.permissions.insert_or_assign(row.allow, allow);
    PermissionEntry deny;
    deny.identifier = row.deny;
    deny.commands.deny = command;
    manifest.permissions.insert_or_assign(row.deny, deny);
  }
  return manifest;
}

}  // namespace

ManifestMap fixture_manifests() {
  ManifestMap manifests;
  manifests.emplace("core:window", manifest_of(kWindowRows));
  manifests.emplace("dialog", manifest_of(kDialogRows));
  PermissionManifest window_state = manifest_of(kWindowStateRows);
  // The default set holds only allow identifiers, none of the deny ones.
  window_state.default_set = PermissionGroup{"default", "", kWindowStateDefaults};
  manifests.emplace("window-state", std::move(window_state));
  return manifests;
}

}  // namespace tarp::testing
