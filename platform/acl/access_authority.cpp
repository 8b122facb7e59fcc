// The access authority: granting capabilities and checking page commands.
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "tarp/acl.hpp"
#include "tarp/url_pattern.hpp"

namespace tarp {
namespace {

bool has_values(const ScopeLists& scope) {
  // A list that is present but empty counts as no values, so it never makes add_scopes create a
  // record.
  return (scope.allow && !scope.allow->empty()) || (scope.deny && !scope.deny->empty());
}

// Appends in order, allow to allow and deny to deny; an absent list adds nothing, and values are
// not deduplicated.
void append_scope(ResolvedScope& into, const ScopeLists& scope) {
  if (scope.allow) into.allow.insert(into.allow.end(), scope.allow->begin(), scope.allow->end());
  if (scope.deny) into.deny.insert(into.deny.end(), scope.deny->begin(), scope.deny->end());
}

// Adds the entry's scope values, then the capability's own for that permission, under
// `key`; a key gets a record only when there are values.
void add_scopes(std::map<std::string, ResolvedScope, std::less<>>& scopes, std::string_view key,
                const ScopeLists& entry_scope, const std::optional<ScopeLists>& own_scope) {
  const bool own = own_scope && has_values(*own_scope);
  if (!has_values(entry_scope) && !own) return;
  auto found = scopes.find(key);
  // The record is created only after the early return, so a key with no scope values never enters
  // the map and command_scope gives nullopt for it.
  if (found == scopes.end()) found = scopes.emplace(std::string(key), ResolvedScope{}).first;
  ResolvedScope& into = found->second;
  append_scope(into, entry_scope);
  // The entry's values come before the capability's own: entry allow [a] and own allow [b] give
  // allow [a, b].
  if (own) append_scope(into, *own_scope);
}

bool holds_running_platform(const std::optional<std::vector<PlatformCode>>& platforms) {
  // An absent list means every platform; a present empty list matches none, so grant skips that
  // capability.
  if (!platforms) return true;
  for (PlatformCode code : *platforms) {
    if (code == kRunningPlatform) return true;
  }
  return false;
}

const CapabilityMatcher* find_match(const MatcherList& matchers, std::string_view window_label,
                                    const Url& page, bool is_local_page) {
  // Matchers are tried in grant order and the first one matching both window label and page is
  // returned; check uses the pointer only while it holds the shared lock.
  for (const auto& matcher : matchers) {
    if (matcher->matches_window(window_label) && matcher->matches_page(page, is_local_page)) {
      return matcher.get();
    }
  }
  return nullptr;
}

// Builds the matcher of a capability, compiling its remote URL patterns.
Result<std::shared_ptr<const CapabilityMatcher>, AclError> make_matcher(
    const CapabilityGrant& capability) {
  auto matcher = std::make_shared<CapabilityMatcher>();
  matcher->capability = capability.identifier;
  matcher->windows = capability.windows;
  matcher->webviews = capability.webviews;
  matcher->remote_urls = capability.remote_urls;
  matcher->local = capability.local;
  // Patterns are compiled in the order of remote_urls, so remote_patterns[i] comes from
  // remote_urls[i]; the first text that fails returns kInvalidPattern and the partly built matcher
  // is dropped.
  for (const std::string& text : capability.remote_urls) {
    auto pattern = UrlPattern::create(text);
    if (!pattern) {
      return AclError{AclErrorKind::kInvalidPattern, "capability \"" + capability.identifier +
                                                         "\": invalid URL pattern \"" + text +
                                                         "\": " + pattern.error().message};
    }
    matcher->remote_patterns.push_back(
        std::make_shared<const UrlPattern>(std::move(pattern).value()));
  }
  // One shared matcher serves every command key the capability allows or denies.
  return std::shared_ptr<const CapabilityMatcher>(std::move(matcher));
}

}  // namespace

AccessAuthority::AccessAuthority(ManifestMap manifests, ResolvedAccess resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

AccessAuthority::AccessAuthority(AccessAuthority&& other) noexcept {
  // Only the source is locked: the object under construction is not yet reachable by other
  // threads, and its mutex_ is a fresh one rather than a moved one.
  std::unique_lock lock(other.mutex_);
  manifests_ = std::move(other.manifests_);
  resolved_ = std::move(other.resolved_);
}

AccessAuthority& AccessAuthority::operator=(AccessAuthority&& other) noexcept {
  // Returns before locking, because scoped_lock on the same mutex twice would lock it twice.
  if (this == &other) return *this;
  // scoped_lock takes both mutexes with deadlock avoidance, so two moves in opposite directions
  // cannot deadlock.
  std::scoped_lock lock(mutex_, other.mutex_);
  manifests_ = std::move(other.manifests_);
  resolved_ = std::move(other.resolved_);
  return *this;
}

Result<Unit, AclError> AccessAuthority::grant(const CapabilityGrant& capability) {
  // Success with nothing added.
  if (!holds_running_platform(capability.platforms)) return Unit{};

  // Patterns are compiled before any manifest lookup, so a bad pattern refuses the capability
  // first.
  auto matcher = make_matcher(capability);
  if (!matcher) return matcher.error();

  // Resolve everything first, so that a refused capability adds nothing.
  ResolvedAccess added;
  // Sets remove duplicate keys: two entries that both allow start_dragging push the matcher only
  // once.
  std::set<std::string, std::less<>> allowed_keys;
  std::set<std::string, std::less<>> denied_keys;
  for (const CapabilityPermission& permission : capability.permissions) {
    // Reads manifests_ without the lock, since the manifests never change after construction.
    auto entries = resolve_permission(manifests_, permission.identifier);
    if (!entries) return entries.error();
    for (const ResolvedEntry& resolved : *entries) {
      const PermissionEntry& entry = *resolved.entry;
      const bool names_commands = !entry.commands.allow.empty() || !entry.commands.deny.empty();
      for (const std::string_view command : entry.commands.allow) {
        std::string key = command_key(resolved.manifest_key, command);
        add_scopes(added.command_scopes, key, entry.scope, permission.scope);
        allowed_keys.insert(std::move(key));
      }
      for (const std::string_view command : entry.commands.deny) {
        std::string key = command_key(resolved.manifest_key, command);
        add_scopes(added.command_scopes, key, entry.scope, permission.scope);
        denied_keys.insert(std::move(key));
      }
      if (!names_commands) {
        // Scope values of an entry without commands hold for its whole manifest.
        add_scopes(added.global_scopes, resolved.manifest_key, entry.scope, permission.scope);
      }
    }
  }

  // The exclusive lock covers only the merge, so a concurrent check sees either none or all of
  // this grant.
  std::unique_lock lock(mutex_);
  for (const std::string& key : allowed_keys) resolved_.allowed_commands[key].push_back(*matcher);
  for (const std::string& key : denied_keys) resolved_.denied_commands[key].push_back(*matcher);
  for (auto& [key, scope] : added.command_scopes) {
    // operator[] creates an empty record for a key not yet present.
    ResolvedScope& into = resolved_.command_scopes[key];
    into.allow.insert(into.allow.end(), scope.allow.begin(), scope.allow.end());
    into.deny.insert(into.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  for (auto& [key, scope] : added.global_scopes) {
    ResolvedScope& into = resolved_.global_scopes[key];
    into.allow.insert(into.allow.end(), scope.allow.begin(), scope.allow.end());
    into.deny.insert(into.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  return Unit{};
}

Result<Unit, AclError> AccessAuthority::check(std::string_view command_key,
                                              std::string_view window_label, const Url& page,
                                              bool is_local_page) const {
  // The shared lock lets checks run together while grant waits for the exclusive one.
  std::shared_lock lock(mutex_);
  // A denial for this window and page wins over every allowance.
  if (const auto denied = resolved_.denied_commands.find(command_key);
      denied != resolved_.denied_commands.end()) {
    if (const CapabilityMatcher* by =
            find_match(denied->second, window_label, page, is_local_page)) {
      return AclError{AclErrorKind::kNotAllowed, "command " + std::string(command_key) +
                                                     " denied by capability " + by->capability};
    }
  }
  if (const auto allowed = resolved_.allowed_commands.find(command_key);
      allowed != resolved_.allowed_commands.end()) {
    // Reached only when no denying matcher fits: if A allows and B denies for window "main", the
    // result names B whatever the grant order.
    if (find_match(allowed->second, window_label, page, is_local_page)) return Unit{};
  }
  // An unknown key and a key whose matchers all miss both end here.
  return AclError{AclErrorKind::kNotAllowed,
                  "command " + std::string(command_key) + " not allowed by any capability"};
}

std::optional<ResolvedScope> AccessAuthority::command_scope(std::string_view command_key) const {
  std::shared_lock lock(mutex_);
  const auto found = resolved_.command_scopes.find(command_key);
  if (found == resolved_.command_scopes.end()) return std::nullopt;
  // Returns a copy, so the caller keeps it after the lock is released and later grants do not
  // change it.
  return found->second;
}

std::optional<ResolvedScope> AccessAuthority::global_scope(std::string_view manifest_key) const {
  std::shared_lock lock(mutex_);
  const auto found = resolved_.global_scopes.find(manifest_key);
  if (found == resolved_.global_scopes.end()) return std::nullopt;
  return found->second;
}

ResolvedAccess AccessAuthority::resolved() const {
  std::shared_lock lock(mutex_);
  // Copies every map under the lock; the matcher pointers are shared rather than deep-copied.
  return resolved_;
}

}  // namespace tarp
