// Capability records and the matching of windows and pages.
#include <string>
#include <utility>

#include "tarp/acl.hpp"
#include "tarp/url_pattern.hpp"

namespace tarp {
namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Glob match where "*" stands for any run of characters (also none) and every other
// character stands for itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;  // Position of the last "*" seen.
  std::size_t resume = 0;                     // Text position that "*" last matched up to.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last "*" swallow one more character and retry from there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool is_valid_permission_identifier(std::string_view identifier) {
  std::size_t segments = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = identifier.find(':', start);
    const std::string_view segment = identifier.substr(start, end - start);
    if (segment.empty()) return false;
    for (char c : segment) {
      if (!is_identifier_char(c)) return false;
    }
    ++segments;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments >= 2;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_key.substr(0, kCorePrefix.size()) == kCorePrefix) {
    manifest_key.remove_prefix(kCorePrefix.size());
  }
  std::string key = "plugin:";
  key.append(manifest_key);
  key.push_back('|');
  key.append(command);
  return key;
}

CapabilityGrant create_runtime_capability(std::string identifier) {
  CapabilityGrant grant;
  grant.identifier = std::move(identifier);
  return grant;
}

CapabilityGrant& CapabilityGrant::add_remote_url(std::string pattern) {
  remote_urls.push_back(std::move(pattern));
  return *this;
}

CapabilityGrant& CapabilityGrant::set_local(bool covered) {
  local = covered;
  return *this;
}

CapabilityGrant& CapabilityGrant::add_window(std::string label_pattern) {
  windows.push_back(std::move(label_pattern));
  return *this;
}

CapabilityGrant& CapabilityGrant::add_webview(std::string label_pattern) {
  webviews.push_back(std::move(label_pattern));
  return *this;
}

Result<Unit, AclError> CapabilityGrant::add_permission(std::string_view identifier) {
  if (!is_valid_permission_identifier(identifier)) {
    return AclError{AclErrorKind::kInvalidIdentifier,
                    "invalid permission identifier \"" + std::string(identifier) +
                        "\": expected a manifest key and a name joined by \":\""};
  }
  permissions.push_back(CapabilityPermission{std::string(identifier), std::nullopt});
  return Unit{};
}

Result<Unit, AclError> CapabilityGrant::add_permission(std::string_view identifier,
                                                       ScopeLists scope) {
  auto added = add_permission(identifier);
  if (added) permissions.back().scope = std::move(scope);
  return added;
}

bool CapabilityMatcher::matches_window(std::string_view label) const {
  for (const std::string& pattern : windows) {
    if (glob_matches(pattern, label)) return true;
  }
  // A window holds one web view, which carries the window's label.
  for (const std::string& pattern : webviews) {
    if (glob_matches(pattern, label)) return true;
  }
  return false;
}

bool CapabilityMatcher::matches_page(const Url& page, bool is_local_page) const {
  // Local pages are covered by the flag alone; remote patterns never reach them.
  if (is_local_page) return local;
  for (const auto& pattern : remote_patterns) {
    if (pattern->test(page)) return true;
  }
  return false;
}

}  // namespace tarp
