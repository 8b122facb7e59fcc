// The fifteen permission manifests: sizes, key and row order, the default sets and the
// entries that do not follow the allow/deny pair rule.
#include "tolvaren/manifests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Built on the first call and kept in a function-local static, so every test in this file reads
// the same map without rebuilding it.
const tarp::ManifestMap& manifests() {
  static const tarp::ManifestMap built = tolvaren::build_permission_manifests();
  return built;
}

// A mistyped key throws instead of dereferencing end(), so the test stops at the bad key.
const tarp::PermissionManifest& manifest(const std::string& key) {
  const auto found = manifests().find(key);
  if (found == manifests().end()) throw std::runtime_error("no manifest " + key);
  return found->second;
}

// Keys come out in the map's iteration order, which RowOrder and WindowRowPositions treat as the
// stored row order.
Strings row_ids(const tarp::PermissionManifest& m) {
  Strings ids;
  for (const auto& [key, entry] : m.permissions) ids.emplace_back(key);
  return ids;
}

// Copies the list into owned strings so EXPECT_EQ can compare it with a Strings literal.
Strings strings(tarp::NameList names) {
  return Strings(names.begin(), names.end());
}

// substr clamps the length, so a text shorter than the prefix gives a shorter piece that cannot
// compare equal, and nothing throws.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Command names occurring in a manifest's entries, without repeats.
std::size_t command_count(const tarp::PermissionManifest& m) {
  // A command shared by several rows is counted once. For dialog, the five allow rows and five
  // deny rows give ten names (message six times, open and save twice each), and sort plus unique
  // leaves three.
  std::vector<std::string_view> names;
  for (const auto& [key, entry] : m.permissions) {
    names.insert(names.end(), entry.commands.allow.begin(), entry.commands.allow.end());
    names.insert(names.end(), entry.commands.deny.begin(), entry.commands.deny.end());
  }
  // std::unique only drops adjacent repeats, so the names must be sorted first.
  std::sort(names.begin(), names.end());
  return std::distance(names.begin(), std::unique(names.begin(), names.end()));
}

// The expected list is byte order: "core" precedes "core:app" because a prefix sorts first, and
// "core:window" precedes "deep-link" because 'c' < 'd'.
TEST(Manifests, KeysAreTheFifteenInByteOrder) {
  Strings keys;
  for (const auto& [key, m] : manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                           "core:resources", "core:tray", "core:webview", "core:window",
                           "deep-link", "dialog", "opener", "updater", "window-state"}));
}

TEST(Manifests, SizesPerManifest) {
  struct Row {
    const char* key;
    std::size_t commands, allow, deny, defaults;
  };
  // Columns are distinct commands, allow- rows, deny- rows and default-set members. Most manifests
  // pair one allow and one deny row per command. dialog has 5 rows each way over 3 commands
  // because ask and confirm reuse message. opener has 4 allow rows but 3 deny rows, since
  // allow-default-urls has no deny twin. core has no rows of its own, only a default set.
  const Row rows[] = {
      {"core", 0, 0, 0, 9},
      {"core:app", 16, 16, 16, 8},
      {"core:event", 4, 4, 4, 4},
      {"core:image", 5, 5, 5, 5},
      {"core:menu", 22, 22, 22, 22},
      {"core:path", 8, 8, 8, 8},
      {"core:resources", 1, 1, 1, 1},
      {"core:tray", 12, 12, 12, 12},
      {"core:webview", 18, 18, 18, 4},
      {"core:window", 79, 79, 79, 28},
      {"deep-link", 4, 4, 4, 1},
      {"dialog", 3, 5, 5, 3},
      {"opener", 3, 4, 3, 3},
      {"updater", 4, 4, 4, 4},
      {"window-state", 3, 3, 3, 3},
  };
  std::size_t total_commands = 0, total_allow = 0, total_deny = 0, total_defaults = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const auto& m = manifest(row.key);
    std::size_t allow = 0, deny = 0;
    for (const auto& [id, entry] : m.permissions) {
      if (starts_with(id, "allow-")) ++allow;
      if (starts_with(id, "deny-")) ++deny;
    }
    // A row with neither prefix would make the sum fall short of the row count.
    EXPECT_EQ(allow + deny, m.permissions.size()) << "every row is allow- or deny-";
    EXPECT_EQ(command_count(m), row.commands);
    EXPECT_EQ(allow, row.allow);
    EXPECT_EQ(deny, row.deny);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), row.defaults);
    // Apart from the default set, no manifest carries named sets or a global scope schema.
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    total_commands += row.commands;
    total_allow += allow;
    total_deny += deny;
    total_defaults += m.default_set->members.size();
  }
  // The sums of the table columns: 185 allow and 184 deny rows give 369, the extra allow being
  // opener's allow-default-urls. Defaults total 115, made up of core's 9 plus the other fourteen
  // sets.
  EXPECT_EQ(total_commands, 182u);
  EXPECT_EQ(total_allow + total_deny, 369u);
  EXPECT_EQ(total_allow, 185u);
  EXPECT_EQ(total_deny, 184u);
  EXPECT_EQ(total_defaults, 115u);
}

// Every row but the six written-out ones holds one command, its identifier being
// "allow-"/"deny-" and the command with "-" for "_"; no row has a description, a
// platform list, or (but one) a scope.
TEST(Manifests, RowsFollowThePairRuleExceptTheSixListed) {
  // Entries are written as "manifest:id" because a bare row id could occur in more than one
  // manifest.
  const Strings exceptions{"dialog:allow-ask", "dialog:allow-confirm", "dialog:deny-ask",
                           "dialog:deny-confirm", "opener:allow-default-urls"};
  std::size_t rows = 0;
  for (const auto& [key, m] : manifests()) {
    for (const auto& [view, entry] : m.permissions) {
      // Copied out of the view so it can be joined with the key and passed to std::string
      // comparisons.
      const std::string id(view);
      SCOPED_TRACE(key + ":" + id);
      ++rows;
      EXPECT_EQ(id, entry.identifier);
      EXPECT_FALSE(entry.description.has_value());
      EXPECT_FALSE(entry.platforms.has_value());
      // Every row, exceptions included, must keep this field at zero.
      EXPECT_EQ(entry.reserved, 0u);
      // Underscores belong only to command names; identifiers always use hyphens.
      EXPECT_EQ(id.find('_'), std::string::npos);
      const std::string full = key + ":" + id;
      // The exceptions still go through the common checks above; only the scope and pair checks
      // below are skipped for them.
      if (std::find(exceptions.begin(), exceptions.end(), full) != exceptions.end()) continue;
      EXPECT_FALSE(entry.scope.allow.has_value());
      EXPECT_FALSE(entry.scope.deny.has_value());
      const bool allow = starts_with(id, "allow-");
      // The prefix picks the list: "deny-set-size" must hold exactly one deny command and no allow
      // command. SizesPerManifest already shows every row is allow- or deny-, so false here means
      // deny-.
      const auto& named = allow ? entry.commands.allow : entry.commands.deny;
      const auto& other = allow ? entry.commands.deny : entry.commands.allow;
      // ASSERT rather than EXPECT, so named[0] below is never read from an empty list.
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string expected(named[0]);
      // For example, command "start_dragging" becomes "start-dragging", and the row id must then
      // be "allow-start-dragging" or "deny-start-dragging".
      std::replace(expected.begin(), expected.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + expected);
    }
  }
  // Matches the 369 counted in SizesPerManifest, so no manifest or row escaped the loop.
  EXPECT_EQ(rows, 369u);
}

TEST(Manifests, ExceptionRows) {
  struct Row {
    const char* key;
    const char* id;
    Strings allow, deny;
  };
  // ask and confirm rows carry the message command under their own names; allow-default-urls
  // carries no command at all, only a scope.
  const Row rows[] = {
      {"dialog", "allow-ask", {"message"}, {}}, {"dialog", "allow-confirm", {"message"}, {}},
      {"dialog", "deny-ask", {}, {"message"}},  {"dialog", "deny-confirm", {}, {"message"}},
      {"opener", "allow-default-urls", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const auto& entries = manifest(row.key).permissions;
    const auto found = entries.find(std::string_view(row.id));
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(strings(found->second.commands.allow), row.allow);
    EXPECT_EQ(strings(found->second.commands.deny), row.deny);
  }
  // at() throws if the row is absent; the lookup above already required it to exist.
  const auto& urls = manifest("opener").permissions.at("allow-default-urls");
  ASSERT_TRUE(urls.scope.allow.has_value());
  EXPECT_FALSE(urls.scope.deny.has_value());
  // Comparing as JSON ignores text layout but not array order, so the four URL patterns must
  // appear in exactly this order.
  EXPECT_EQ(nlohmann::json(*urls.scope.allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},)"
                                  R"({"url":"https://*"}])"));
  // The missing deny twin is why resolve_test expects "opener:deny-default-urls" to fail with
  // permission-not-found.
  EXPECT_EQ(manifest("opener").permissions.count("deny-default-urls"), 0u);
  // Rows are in byte order: all five allow rows, then the five deny rows.
  EXPECT_EQ(row_ids(manifest("dialog")),
            (Strings{"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save",
                     "deny-ask", "deny-confirm", "deny-message", "deny-open", "deny-save"}));
  // It sorts first because 'd' < 'o' < 'r' among opener's allow- rows.
  EXPECT_EQ(row_ids(manifest("opener")).front(), "allow-default-urls");
}

// Each default-set member (except the "core" set's) is an allow- row of its own manifest.
TEST(Manifests, DefaultMembersAreAllowRowsOfTheirManifest) {
  for (const auto& [key, m] : manifests()) {
    // core's members are full identifiers such as "core:path:default" that point into other
    // manifests, not rows of core itself.
    if (key == "core") continue;
    for (const std::string_view member : m.default_set->members) {
      SCOPED_TRACE(key + ":" + std::string(member));
      EXPECT_TRUE(starts_with(member, "allow-"));
      // Exactly one matching row, checked by the member's own name within the same manifest.
      EXPECT_EQ(m.permissions.count(member), 1u);
    }
  }
}

TEST(Manifests, DefaultSetsInTheirStoredOrder) {
  struct Row {
    const char* key;
    Strings members;
  };
  // Stored order is not byte order: core:app starts with allow-version and then allow-name.
  // resolve_test expects command keys in this same order.
  const Row rows[] = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-tarp-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"deep-link", {"allow-get-current"}},
      {"dialog", {"allow-message", "allow-save", "allow-open"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"updater", {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(strings(manifest(row.key).default_set->members), row.members);
  }
  // core:window's 28 members are not listed in full; the test checks only the last one and two
  // rows that exist but must be absent.
  const Strings window = strings(manifest("core:window").default_set->members);
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  for (const char* absent : {"allow-start-dragging", "allow-set-background-color"}) {
    EXPECT_EQ(std::count(window.begin(), window.end(), absent), 0) << absent;
  }
}

// Rows are stored in byte order: "-" sorts before every letter, all allow- rows come
// before all deny- rows.
TEST(Manifests, RowOrder) {
  struct Row {
    const char* key;
    const char* before;
    const char* after;
  };
  // Each pair shows a case of byte order: a prefix precedes its longer forms ("allow-remove"
  // before "allow-remove-at"), and '-' precedes letters, so "allow-set-max-size" comes before
  // "allow-set-maximizable".
  const Row rows[] = {
      {"core:menu", "allow-remove", "allow-remove-at"},
      {"core:menu", "allow-set-as-help-menu-for-nsapp", "allow-set-as-window-menu"},
      {"core:menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
      {"core:window", "allow-set-size", "allow-set-size-constraints"},
      {"core:window", "allow-set-max-size", "allow-set-maximizable"},
      {"core:app", "allow-supports-multiple-windows", "allow-tarp-version"},
      {"core:app", "allow-tarp-version", "allow-version"},
      {"opener", "allow-default-urls", "allow-open-path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.before) + " < " + row.after);
    const Strings ids = row_ids(manifest(row.key));
    const auto before = std::find(ids.begin(), ids.end(), row.before);
    const auto after = std::find(ids.begin(), ids.end(), row.after);
    ASSERT_NE(before, ids.end());
    ASSERT_NE(after, ids.end());
    // Iterators into one vector compare by position, so this checks that before sits earlier in
    // ids.
    EXPECT_LT(before, after);
  }
  for (const auto& [key, m] : manifests()) {
    const Strings ids = row_ids(m);
    // Every id starts with "allow-" or "deny-", so the first 'd' marks the first deny- row. With
    // no deny rows this is end(), and all_of over an empty range is true.
    const auto first_deny =
        std::find_if(ids.begin(), ids.end(), [](const std::string& id) { return id[0] == 'd'; });
    // Fails if any allow- row appears after the first deny- row.
    EXPECT_TRUE(std::all_of(first_deny, ids.end(), [](const std::string& id) {
      return starts_with(id, "deny-");
    })) << key;
  }
}

TEST(Manifests, WindowRowPositions) {
  const Strings ids = row_ids(manifest("core:window"));
  // 79 allow rows plus 79 deny rows. This ASSERT also keeps the index 157 used below in range.
  ASSERT_EQ(ids.size(), 158u);
  struct Row {
    std::size_t position;  // Counted from 1.
    const char* id;
  };
  // Position 80 is the first deny- row, because the 79 allow- rows fill positions 1 to 79.
  const Row rows[] = {{1, "allow-activity-name"},         {13, "allow-internal-toggle-maximize"},
                      {37, "allow-set-background-color"}, {73, "allow-start-dragging"},
                      {80, "deny-activity-name"},         {158, "deny-unminimize"}};
  for (const Row& row : rows) EXPECT_EQ(ids[row.position - 1], row.id) << row.position;
  // The menu module's longest identifier, 35 bytes.
  const Strings menu = row_ids(manifest("core:menu"));
  // Among identifiers of equal length, max_element returns the first, so a tie would resolve to
  // the earlier row in byte order.
  const auto longest = std::max_element(
      menu.begin(), menu.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  EXPECT_EQ(*longest, "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(longest->size(), 35u);
}

}  // namespace
