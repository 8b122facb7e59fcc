// Access control for page commands: permission manifests, capabilities and the check
// that decides whether a page may call a command.
//
// A manifest declares what one module or plugin lets a capability grant: entries that
// allow or deny command names, and a default set. A capability grants permissions
// (by full identifier, "core:window:allow-start-dragging") to windows (by label
// pattern) and to pages (by URL pattern, or the local pages). Granting resolves the
// identifiers against the manifests into command keys ("plugin:window|start_dragging")
// that the access check then looks up. Anything not granted is refused.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarp/platform_code.hpp"
#include "tarp/result.hpp"
#include "tarp/running_platform.hpp"
#include "tarp/url.hpp"

namespace tarp {

class UrlPattern;

enum class AclErrorKind {
  kInvalidIdentifier,   // A permission identifier of the wrong form.
  kManifestNotFound,    // No manifest has the identifier's key.
  kPermissionNotFound,  // The manifest has no entry or set of that name.
  kSetMemberNotFound,   // A member of a permission set names nothing.
  kInvalidPattern,      // A capability's remote URL pattern does not compile.
  kNotAllowed,          // The access check refused a command.
};
using AclError = Error<AclErrorKind>;

// The manifest records are static tables: their texts and lists are views of storage that
// must outlive the records (string literals and constant arrays in practice), so building
// the manifests copies no text.
using NameList = std::span<const std::string_view>;

// Command names an entry allows and denies.
struct CommandLists {
  NameList allow;
  NameList deny;
};

// Scope values an entry (or a capability's own permission) adds: each list is optional.
struct ScopeLists {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

// One grantable unit of a manifest.
struct PermissionEntry {
  std::string_view identifier;  // "allow-start-dragging"
  std::optional<std::string_view> description;
  CommandLists commands;
  ScopeLists scope;
  std::optional<std::span<const PlatformCode>> platforms;  // Absent: every platform.
  std::uint64_t reserved = 0;                              // Carried with the entry; unused.
};

// A named list of permission identifiers (a manifest's default set, or a named set).
struct PermissionGroup {
  std::string_view identifier;
  std::string_view description;
  NameList members;  // In stored order.
};

// A map from text to V, sorted by the byte order of its keys, kept as one sorted array:
// manifests are built once and then only read, so one allocation per map beats one per
// entry. Keys are views (of the record's identifier); inserting a present key replaces
// its value.
template <typename V>
class SortedMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  void reserve(std::size_t capacity) { items_.reserve(capacity); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  const_iterator find(std::string_view key) const {
    const auto found = lower_bound(key);
    return found != items_.end() && found->first == key ? const_iterator(found) : end();
  }
  std::size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  const V& at(std::string_view key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("no such key");
    return found->second;
  }
  V& operator[](std::string_view key) {
    auto found = lower_bound(key);
    if (found == items_.end() || found->first != key) found = items_.emplace(found, key, V{});
    return found->second;
  }
  void insert_or_assign(std::string_view key, V value) {
    // Keys usually arrive in order: append without a search.
    if (items_.empty() || items_.back().first < key) {
      items_.emplace_back(key, std::move(value));
    } else {
      (*this)[key] = std::move(value);
    }
  }

 private:
  typename std::vector<value_type>::const_iterator lower_bound(std::string_view key) const {
    return std::lower_bound(
        items_.begin(), items_.end(), key,
        [](const value_type& item, std::string_view k) { return item.first < k; });
  }
  typename std::vector<value_type>::iterator lower_bound(std::string_view key) {
    return std::lower_bound(
        items_.begin(), items_.end(), key,
        [](const value_type& item, std::string_view k) { return item.first < k; });
  }

  std::vector<value_type> items_;
};

using PermissionMap = SortedMap<PermissionEntry>;
using PermissionSetMap = SortedMap<PermissionGroup>;

struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  PermissionMap permissions;
  PermissionSetMap permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifests by key: "core", "core:window", "dialog", ...
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// The windows and pages one capability opens (or closes) a command to.
struct CapabilityMatcher {
  std::string capability;             // The capability's identifier.
  std::vector<std::string> windows;   // Window label patterns ("*" matches any run of text).
  std::vector<std::string> webviews;  // Web-view label patterns; a window's web view has its label.
  std::vector<std::string> remote_urls;  // URL pattern texts, compiled below in the same order.
  std::vector<std::shared_ptr<const UrlPattern>> remote_patterns;
  bool local = false;  // Whether the local pages are covered.

  bool matches_window(std::string_view label) const;
  bool matches_page(const Url& page, bool is_local_page) const;
};

// Scope values gathered for one command (or for all commands of one manifest).
struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

using MatcherList = std::vector<std::shared_ptr<const CapabilityMatcher>>;

// What the granted capabilities add up to.
struct ResolvedAccess {
  std::map<std::string, MatcherList, std::less<>> allowed_commands;  // By command key.
  std::map<std::string, MatcherList, std::less<>> denied_commands;   // By command key.
  std::map<std::string, ResolvedScope, std::less<>> command_scopes;  // By command key.
  // Scope values of entries that name no command hold for every command of their
  // manifest; keyed by manifest key.
  std::map<std::string, ResolvedScope, std::less<>> global_scopes;
};

// A permission named by a capability, with an optional scope of its own.
struct CapabilityPermission {
  std::string identifier;
  std::optional<ScopeLists> scope;
};

// A named grant of permissions to windows and pages.
struct CapabilityGrant {
  std::string identifier;
  std::string description;
  std::vector<std::string> remote_urls;  // URL patterns of the pages covered.
  bool local = false;                    // Whether the local pages are covered.
  std::vector<std::string> windows;      // Window label patterns.
  std::vector<std::string> webviews;     // Web-view label patterns.
  std::vector<CapabilityPermission> permissions;
  std::optional<std::vector<PlatformCode>> platforms;  // Absent: every platform.

  CapabilityGrant& add_remote_url(std::string pattern);
  CapabilityGrant& set_local(bool covered);
  CapabilityGrant& add_window(std::string label_pattern);
  CapabilityGrant& add_webview(std::string label_pattern);
  // Refuses an identifier that is not of the form "key:name" (kInvalidIdentifier).
  [[nodiscard]] Result<Unit, AclError> add_permission(std::string_view identifier);
  [[nodiscard]] Result<Unit, AclError> add_permission(std::string_view identifier,
                                                      ScopeLists scope);
};

// An empty capability with the given identifier, to be filled by the builder calls.
CapabilityGrant create_runtime_capability(std::string identifier);

// Whether `identifier` has the form of a full permission identifier: segments of ASCII
// letters, digits, "-" and "_" joined by ":", at least a key and a name.
bool is_valid_permission_identifier(std::string_view identifier);

// Command key of a command of the manifest `manifest_key`: "plugin:" + key without a
// leading "core:" + "|" + command ("plugin:window|start_dragging").
std::string command_key(std::string_view manifest_key, std::string_view command);

// An entry reached by resolving a permission identifier, with the manifest holding it.
struct ResolvedEntry {
  std::string_view manifest_key;           // Points into the manifest map.
  const PermissionEntry* entry = nullptr;  // Points into the manifest map.
};

// Resolves one full permission identifier against `manifests`, following default sets
// and permission sets, into its entries in resolution order. Entries restricted to
// other platforms than the running one are left out.
[[nodiscard]] Result<std::vector<ResolvedEntry>, AclError> resolve_permission(
    const ManifestMap& manifests, std::string_view identifier);

// The manifests and the access granted so far. Shared between threads: grant and check
// take the authority's lock.
class AccessAuthority {
 public:
  AccessAuthority() = default;
  explicit AccessAuthority(ManifestMap manifests, ResolvedAccess resolved = {});
  AccessAuthority(AccessAuthority&& other) noexcept;
  AccessAuthority& operator=(AccessAuthority&& other) noexcept;
  AccessAuthority(const AccessAuthority&) = delete;
  AccessAuthority& operator=(const AccessAuthority&) = delete;

  // The manifests never change after construction, so reading them needs no lock.
  const ManifestMap& manifests() const { return manifests_; }

  // Resolves every permission of `capability` and adds the result. On an error nothing
  // is added. A capability restricted to other platforms adds nothing.
  [[nodiscard]] Result<Unit, AclError> grant(const CapabilityGrant& capability);

  // Allowed only when some capability allows `command_key` for a window with this label
  // and this page, and none denies it there. The error names the command.
  [[nodiscard]] Result<Unit, AclError> check(std::string_view command_key,
                                             std::string_view window_label, const Url& page,
                                             bool is_local_page) const;

  // Scope values gathered for a command key, and for all commands of a manifest.
  std::optional<ResolvedScope> command_scope(std::string_view command_key) const;
  std::optional<ResolvedScope> global_scope(std::string_view manifest_key) const;

  // A copy of the resolved access (matchers are shared, not copied).
  ResolvedAccess resolved() const;

 private:
  ManifestMap manifests_;
  ResolvedAccess resolved_;
  mutable std::shared_mutex mutex_;  // Guards resolved_.
};

}  // namespace tarp
