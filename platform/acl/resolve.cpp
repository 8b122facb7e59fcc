// Resolution of permission identifiers against the manifests.
#include <algorithm>
#include <string>
#include <vector>

#include "tarp/acl.hpp"

namespace tarp {
namespace {

// Checked before entries in resolve_name, so "default" always names the default set even if an
// entry has that name.
constexpr std::string_view kDefaultSetName = "default";

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out.push_back('"');
  return out;
}

bool runs_here(const PermissionEntry& entry) {
  // An absent platform list means every platform.
  if (!entry.platforms) return true;
  return std::find(entry.platforms->begin(), entry.platforms->end(), kRunningPlatform) !=
         entry.platforms->end();
}

class Resolver {
 public:
  explicit Resolver(const ManifestMap& manifests) : manifests_(manifests) {}

  Result<Unit, AclError> resolve(std::string_view identifier) {
    // The last ":" divides the manifest key from the name.
    const std::size_t colon = identifier.rfind(':');
    // Example: "core:window:allow-start-dragging" gives key "core:window" and name
    // "allow-start-dragging"; no colon, or one at either end, is refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size()) {
      return AclError{AclErrorKind::kInvalidIdentifier,
                      "invalid permission identifier " + in_quotes(identifier)};
    }
    const std::string_view key = identifier.substr(0, colon);
    const std::string_view name = identifier.substr(colon + 1);
    const auto manifest = manifests_.find(key);
    if (manifest == manifests_.end()) {
      return AclError{AclErrorKind::kManifestNotFound,
                      "permission manifest " + in_quotes(key) + " not found"};
    }
    // Passes the map's own key string, so the manifest_key views in the entries point at storage
    // in the manifest map.
    auto found = resolve_name(manifest->first, manifest->second, name);
    if (!found) return found.error();
    // false means the name is neither "default", an entry nor a set of that manifest.
    if (!*found) {
      return AclError{AclErrorKind::kPermissionNotFound,
                      "permission " + in_quotes(name) + " not found in manifest " + in_quotes(key)};
    }
    return Unit{};
  }

  // Moves the entries out; resolve_permission calls it once, after a successful resolve.
  std::vector<ResolvedEntry> take() { return std::move(entries_); }

 private:
  // Adds what `name` stands for in `manifest`. Gives false when it names nothing there.
  Result<bool, AclError> resolve_name(const std::string& key, const PermissionManifest& manifest,
                                      std::string_view name) {
    if (name == kDefaultSetName) {
      // A manifest without a default set resolves "default" to no entries, without an error.
      if (manifest.default_set) {
        auto expanded = resolve_group(key, manifest, *manifest.default_set);
        if (!expanded) return expanded.error();
      }
      return true;
    }
    // An entry wins over a permission set of the same name.
    if (const auto entry = manifest.permissions.find(name); entry != manifest.permissions.end()) {
      // An entry for another platform still counts as found, so it adds nothing and raises no
      // error.
      if (runs_here(entry->second)) entries_.push_back(ResolvedEntry{key, &entry->second});
      return true;
    }
    if (const auto set = manifest.permission_sets.find(name);
        set != manifest.permission_sets.end()) {
      auto expanded = resolve_group(key, manifest, set->second);
      if (!expanded) return expanded.error();
      return true;
    }
    return false;
  }

  Result<Unit, AclError> resolve_group(const std::string& key, const PermissionManifest& manifest,
                                       const PermissionGroup& group) {
    // A set that (indirectly) holds itself adds nothing more the second time.
    if (std::find(open_groups_.begin(), open_groups_.end(), &group) != open_groups_.end()) {
      return Unit{};
    }
    open_groups_.push_back(&group);
    for (const std::string_view member : group.members) {
      // A member whose key part names a manifest is resolved there ("core:window:default"
      // inside the "core" default set); any other member in the set's own manifest.
      const std::string* member_key = &key;
      const PermissionManifest* member_manifest = &manifest;
      std::string_view member_name = member;
      // "core:window:default" splits into manifest "core:window" and name "default"; if the part
      // before the last colon names no manifest, the whole member is looked up as a name in the
      // set's own manifest.
      if (const std::size_t colon = member.rfind(':'); colon != std::string_view::npos) {
        const auto other = manifests_.find(member.substr(0, colon));
        if (other != manifests_.end()) {
          member_key = &other->first;
          member_manifest = &other->second;
          member_name = member.substr(colon + 1);
        }
      }
      auto found = resolve_name(*member_key, *member_manifest, member_name);
      // An error returns at once; resolve_permission then discards the resolver, so the unpopped
      // open_groups_ is never reused.
      if (!found) return found.error();
      if (!*found) {
        return AclError{AclErrorKind::kSetMemberNotFound,
                        "member " + in_quotes(member) + " of permission set " +
                            in_quotes(key + ":" + std::string(group.identifier)) + " not found"};
      }
    }
    // Popping lets a later sibling member expand this set again.
    open_groups_.pop_back();
    return Unit{};
  }

  const ManifestMap& manifests_;
  std::vector<ResolvedEntry> entries_;
  std::vector<const PermissionGroup*> open_groups_;
};

}  // namespace

Result<std::vector<ResolvedEntry>, AclError> resolve_permission(const ManifestMap& manifests,
                                                                std::string_view identifier) {
  // A fresh resolver for each identifier, so no entries or open sets carry over between calls.
  Resolver resolver(manifests);
  auto resolved = resolver.resolve(identifier);
  if (!resolved) return resolved.error();
  return resolver.take();
}

}  // namespace tarp
