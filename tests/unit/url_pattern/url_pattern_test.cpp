// What the application relies on: remote-page patterns of a capability matched against
// page addresses, plus the error kinds and the parsed-URL fast path.
#include "tarp/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarp::UrlPattern;

// Tests tarp::UrlPattern as the application uses it. Remote-page patterns are matched against
// addresses both as text and as already-parsed URLs. Further tests cover agreement between
// test()'s shortcuts and exec()'s regular expression, group reporting, ignore-case, error kinds,
// and the limits on regexp nesting and matching steps. Most patterns are built through make, which
// records a non-fatal failure when creation fails. match() on a parsed URL returns a three-way
// UrlPatternMatch; the limit tests show test() false and exec() empty where match() gives
// kLimitExceeded.
UrlPattern make(std::string_view text) {
  auto pattern = UrlPattern::create(text);
  EXPECT_TRUE(pattern.ok()) << text << ": " << pattern.error().message;
  return std::move(pattern).value();
}

struct AddressCase {
  const char* name;
  const char* pattern;
  const char* address;
  // The expected answer for both the text form and the parsed form of the address.
  bool matches;
};

// The https cases match ":443" because the default port is elided on both sides, and they match
// upper-case hosts because hosts are lower-cased. They ignore credentials because the username and
// password patterns default to "*". The suffixed-host case shows the hostname is matched whole,
// not as a prefix. "loopback default port" fails because an address without a port has no port to
// equal 18707.
const AddressCase kAddressCases[] = {
    {"service root", "https://tolvaren.vn/*", "https://tolvaren.vn/", true},
    {"service page", "https://tolvaren.vn/*", "https://tolvaren.vn/workspace", true},
    {"path, query and fragment", "https://tolvaren.vn/*", "https://tolvaren.vn/a/b?x#y", true},
    {"explicit default port", "https://tolvaren.vn/*", "https://tolvaren.vn:443/x", true},
    {"host letter case", "https://tolvaren.vn/*", "https://TOLVAREN.vn/x", true},
    {"service host as a label of another", "https://tolvaren.vn/*",
     "https://tolvaren.vn.evil.com/x", false},
    {"other scheme", "https://tolvaren.vn/*", "http://tolvaren.vn/x", false},
    {"listed outside host", "https://tolvaren.vn/*", "https://www.youtube.com/x", false},
    {"other port", "https://tolvaren.vn/*", "https://tolvaren.vn:8443/x", false},
    {"sub-domain", "https://tolvaren.vn/*", "https://www.tolvaren.vn/x", false},
    {"credentials do not matter", "https://tolvaren.vn/*", "https://a:b@tolvaren.vn/x", true},
    {"loopback site", "http://127.0.0.1:18707/*", "http://127.0.0.1:18707/workspace?a=1", true},
    {"loopback other port", "http://127.0.0.1:18707/*", "http://127.0.0.1:18708/", false},
    {"loopback default port", "http://127.0.0.1:18707/*", "http://127.0.0.1/", false},
    {"loopback by name", "http://127.0.0.1:18707/*", "http://localhost:18707/", false},
    {"loopback over https", "http://127.0.0.1:18707/*", "https://127.0.0.1:18707/", false},
    {"local pages are not remote", "https://tolvaren.vn/*", "tarp://tarp.localhost/index.html",
     false},
};

TEST(UrlPattern, RemotePagePatternsMatchOnlyTheirOrigin) {
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(c.name);
    const UrlPattern pattern = make(c.pattern);
    EXPECT_EQ(pattern.test(c.address), c.matches) << c.address;
    // The parsed-URL path (used by the access check) must agree with the text path.
    auto url = tarp::parse_url(c.address);
    ASSERT_TRUE(url.ok()) << c.address;
    // The parsed-URL form must give the same answer as the text form in every case.
    EXPECT_EQ(pattern.test(url.value()), c.matches) << c.address;
  }
}

// Each shape of component has its own matching shortcut; each must agree with the
// regular expression that exec() uses.
TEST(UrlPattern, ShortcutsAgreeWithRegularExpressions) {
  struct Case {
    const char* pattern;
    const char* address;
  };
  const Case cases[] = {
      {"https://example.com/books/:id", "https://example.com/books/12"},
      {"https://example.com/books/:id", "https://example.com/books/12/x"},
      {"https://example.com/books/*", "https://example.com/books"},
      {"https://example.com/books/*", "https://example.com/books/"},
      {"https://*.example.com/*", "https://a.b.example.com/x"},
      {"https://*.example.com/*", "https://example.com/x"},
      {"https://example.com/a/b", "https://example.com/a/b"},
      {"https://example.com/a/b", "https://example.com/a/b/"},
      {"https://example.com/a/b", "https://example.com/a/bc"},
      {"https://example.com/a/b", "https://example.com/a"},
      {"https://example.com/a//b", "https://example.com/a//b"},
      {"https://example.com/a/b*", "https://example.com/a/bc/d"},
      {"https://example.com/a?q=1", "https://example.com/a?q=1"},
      {"https://example.com/a?q=1", "https://example.com/a?q=12"},
      {"https://example.com/(\\d+)", "https://example.com/123"},
      {"https://example.com/(\\d+)", "https://example.com/12a"},
      {"data\\:text/plain,*", "data:text/plain,hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.address);
    const UrlPattern pattern = make(c.pattern);
    // Only agreement is checked, whichever way each case goes.
    EXPECT_EQ(pattern.test(c.address), pattern.exec(c.address).has_value());
  }
}

TEST(UrlPattern, ExecReportsGroupsInPatternOrder) {
  // The named groups are keyed by name and the trailing "*" gets the numeric name "0". Each
  // component keeps its own groups in pattern order.
  const UrlPattern pattern = make("https://:sub.example.com/:section/*");
  const auto result = pattern.exec("https://docs.example.com/guide/a/b");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->hostname.groups.size(), 1u);
  EXPECT_EQ(result->hostname.groups[0].first, "sub");
  EXPECT_EQ(result->hostname.groups[0].second, "docs");
  ASSERT_EQ(result->pathname.groups.size(), 2u);
  EXPECT_EQ(result->pathname.groups[0].first, "section");
  EXPECT_EQ(result->pathname.groups[0].second, "guide");
  EXPECT_EQ(result->pathname.groups[1].first, "0");
  // The wildcard group crosses the slash and captures "a/b".
  EXPECT_EQ(result->pathname.groups[1].second, "a/b");
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  tarp::UrlPatternOptions options;
  options.ignore_case = true;
  // After "*" a bare '?' would be read as the optional modifier. The escaped one starts the search
  // component instead, as the later test shows with a search of "q".
  auto pattern = UrlPattern::create("https://example.com/Docs/*\\?Lang=VI", std::nullopt, options);
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->test("https://example.com/docs/x?lang=vi"));
  EXPECT_TRUE(pattern->test(tarp::parse_url("https://example.com/DOCS/x?LANG=vi").value()));
  // Without the option, "Docs" must match exactly and "docs" fails.
  EXPECT_FALSE(make("https://example.com/Docs/*").test("https://example.com/docs/x"));
}

TEST(UrlPattern, ErrorKindsTellInvalidFromUnsupported) {
  struct Case {
    const char* pattern;
    tarp::UrlPatternErrorKind kind;
  };
  // kInvalidPattern covers malformed pattern syntax (duplicate names, an unclosed group, a bad
  // escape) and invalid URL parts (a forbidden host character, an out-of-range port). kUnsupported
  // is kept for valid regexp syntax the matcher cannot run.
  const Case cases[] = {
      {"/relative/without/base", tarp::UrlPatternErrorKind::kInvalidPattern},
      {"https://example.com/:id/:id", tarp::UrlPatternErrorKind::kInvalidPattern},
      {"https://example.com/(a", tarp::UrlPatternErrorKind::kInvalidPattern},
      {"https://example.com/(\\m)", tarp::UrlPatternErrorKind::kInvalidPattern},
      {"https://exa mple.com/", tarp::UrlPatternErrorKind::kInvalidPattern},
      {"https://example.com:99999/", tarp::UrlPatternErrorKind::kInvalidPattern},
      // Valid ECMAScript the matcher lacks: an unbounded lookbehind, a named back reference
      // and a class string disjunction.
      {"https://example.com/((?<=a+)b)", tarp::UrlPatternErrorKind::kUnsupported},
      {"https://example.com/((?<x>a)\\k<x>)", tarp::UrlPatternErrorKind::kUnsupported},
      {"https://example.com/([\\q{ab}])", tarp::UrlPatternErrorKind::kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error().kind, c.kind) << pattern.error().message;
    EXPECT_FALSE(pattern.error().message.empty());
  }
}

// Matching must not recurse per character: a long address is matched, not a crash.
TEST(UrlPattern, LongAddressesMatchWithoutExhaustingTheStack) {
  // 1 << 20 is 1,048,576 letters, one path segment far longer than any recursion depth could
  // handle.
  const std::string long_path(1 << 20, 'a');
  const std::string address = "https://example.com/x/" + long_path + "/y";
  EXPECT_TRUE(make("https://example.com/x/:a/:b").test(address));
  EXPECT_TRUE(make("https://example.com/(x/.*)").test(address));
  const auto result = make("https://example.com/x/:a+").exec(address);
  ASSERT_TRUE(result.has_value());
  // The one-or-more group captures every remaining segment joined by '/', so it is the long
  // segment followed by "/y".
  EXPECT_EQ(result->pathname.groups[0].second, long_path + "/y");
}

TEST(UrlPattern, ReportsComponentPatternsAndRegexpGroups) {
  const UrlPattern pattern = make("https://example.com:8080/a/(\\d+)\\?q#h");
  EXPECT_EQ(pattern.protocol(), "https");
  // The text omits credentials, so username defaults to "*". The non-default port is kept, and the
  // search and hash are reported without their '?' and '#'.
  EXPECT_EQ(pattern.username(), "*");
  EXPECT_EQ(pattern.hostname(), "example.com");
  EXPECT_EQ(pattern.port(), "8080");
  EXPECT_EQ(pattern.pathname(), "/a/(\\d+)");
  EXPECT_EQ(pattern.search(), "q");
  EXPECT_EQ(pattern.hash(), "h");
  EXPECT_TRUE(pattern.has_regexp_groups());
  // A pattern made only of fixed text and "*" has no regexp groups.
  EXPECT_FALSE(make("https://tolvaren.vn/*").has_regexp_groups());
  // Copies match on their own.
  const UrlPattern copy = pattern;
  EXPECT_TRUE(copy.test("https://example.com:8080/a/7?q#h"));
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The regexp translator recurses once per group or class: a deep pattern is refused with
// a clear error instead of running out of stack.
TEST(UrlPatternLimits, RegexpsNestedTooDeeplyAreRefused) {
  // Far past kMaxRegexpNesting. The error message names the limit of 64.
  const int too_deep = 20000;
  const struct {
    const char* name;
    std::string pattern;
  } cases[] = {
      {"groups",
       "https://example.com/(" + repeated("(?:", too_deep) + "a" + repeated(")", too_deep) + ")"},
      {"classes",
       "https://example.com/(" + repeated("[", too_deep) + "a" + repeated("]", too_deep) + ")"},
      {"groups around classes",
       "https://example.com/(" + repeated("(?:", too_deep / 2) + repeated("[", too_deep / 2) + "a" +
           repeated("]", too_deep / 2) + repeated(")", too_deep / 2) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error().kind, tarp::UrlPatternErrorKind::kTooComplex);
    EXPECT_NE(pattern.error().message.find("nested deeper than 64"), std::string::npos)
        << pattern.error().message.substr(pattern.error().message.size() - 80);
  }
  // Up to the limit a pattern is built and matches as usual.
  const int deepest = UrlPattern::kMaxRegexpNesting;
  const UrlPattern deep =
      make("https://example.com/(" + repeated("(?:", deepest) + "a" + repeated(")", deepest) + ")");
  EXPECT_TRUE(deep.test("https://example.com/a"));
  EXPECT_FALSE(deep.test("https://example.com/b"));
}

// Repeated wildcards match in linear form: a failing match on input built to make the
// standard's "((?:.*)*)" backtrack ends without reaching the step limit, and the groups are
// those of the standard's form.
TEST(UrlPatternLimits, RepeatedWildcardsMatchWithoutBacktracking) {
  // 40 slashes and 60 letters give the backtracking form enough room to blow up on a failing
  // match.
  const std::string slashes = repeated("/", 40);
  const std::string labels = repeated("a", 60);
  const struct {
    const char* name;
    const char* pattern;
    std::string address;
    tarp::UrlPatternMatch outcome;
    // Null means the group must be absent or empty.
    const char* group;  // pathname group 0 (hostname group 0 for the host cases); null: none
  } cases[] = {
      {"full wildcard, prefix, fails", "https://example.com/**/x",
       "https://example.com" + slashes + "y", tarp::UrlPatternMatch::kNotMatched, nullptr},
      {"full wildcard, prefix, matches", "https://example.com/**/x", "https://example.com/a/b/x",
       tarp::UrlPatternMatch::kMatched, "a/b"},
      {"full wildcard, prefix, empty", "https://example.com/**/x", "https://example.com/x",
       tarp::UrlPatternMatch::kMatched, nullptr},
      {"full wildcard, one or more, fails", "https://example.com/*+/x",
       "https://example.com" + slashes + "y", tarp::UrlPatternMatch::kNotMatched, nullptr},
      {"full wildcard, one or more, longest", "https://example.com/*+/x",
       "https://example.com/a/x/b/x", tarp::UrlPatternMatch::kMatched, "a/x/b"},
      {"full wildcard written as a group", "https://example.com/(.*)*/x",
       "https://example.com" + slashes + "y", tarp::UrlPatternMatch::kNotMatched, nullptr},
      {"full wildcard, no prefix, fails", "https://example.com/a{*}*b",
       "https://example.com/a" + slashes + "c", tarp::UrlPatternMatch::kNotMatched, nullptr},
      {"full wildcard, no prefix, matches", "https://example.com/a{*}*b",
       "https://example.com/a/b/b", tarp::UrlPatternMatch::kMatched, "/b/"},
      {"segment wildcard in a host, fails", "https://:sub*.example.com/",
       "https://" + labels + ".example.org/", tarp::UrlPatternMatch::kNotMatched, nullptr},
      {"segment wildcard in a host, matches", "https://:sub+.example.com/",
       "https://www.example.com/", tarp::UrlPatternMatch::kMatched, "www"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UrlPattern pattern = make(c.pattern);
    // match() is used on the parsed URL so that kNotMatched can be told apart from kLimitExceeded;
    // exec() must then agree with it.
    EXPECT_EQ(pattern.match(tarp::parse_url(c.address).value()), c.outcome);
    const auto result = pattern.exec(c.address);
    ASSERT_EQ(result.has_value(), c.outcome == tarp::UrlPatternMatch::kMatched);
    if (!result) continue;
    // Host cases are picked out by the word "host" in their names.
    const auto& groups = std::string_view(c.name).find("host") != std::string_view::npos
                             ? result->hostname.groups
                             : result->pathname.groups;
    ASSERT_EQ(groups.size(), 1u);
    if (c.group) {
      EXPECT_EQ(groups[0].second, std::optional<std::string>(c.group));
    } else {
      // On no-group cases both an absent value and an empty value pass; the streamed value is only
      // read when it is present and non-empty.
      EXPECT_FALSE(groups[0].second.has_value() && !groups[0].second->empty()) << *groups[0].second;
    }
  }
}

// A pattern's own regexp may still backtrack exponentially: the step limit ends the match,
// which then does not match, and says so.
TEST(UrlPatternLimits, MatchesThatReachTheStepLimitDoNotMatch) {
  // "(?:a*)*" nests two stars over the same letter, so a run of 'a' with no 'b' has exponentially
  // many ways to fail.
  const UrlPattern pattern = make("https://example.com/((?:a*)*b)");
  const std::string address = "https://example.com/" + repeated("a", 60);
  // Sixty letters reach the step limit, which is reported as kLimitExceeded rather than
  // kNotMatched.
  EXPECT_EQ(pattern.match(tarp::parse_url(address).value()), tarp::UrlPatternMatch::kLimitExceeded);
  EXPECT_FALSE(pattern.test(address));
  EXPECT_FALSE(pattern.exec(address).has_value());
  // The same pattern still matches where it does not backtrack.
  EXPECT_EQ(pattern.match(tarp::parse_url("https://example.com/aab").value()),
            tarp::UrlPatternMatch::kMatched);
}

// Building a pattern matches its protocol against the special schemes; a protocol pattern
// that backtracks without end is refused instead of hanging the caller.
TEST(UrlPatternLimits, CostlyProtocolPatternsAreRefused) {
  // Both strings, with and without a pathname, fail at build time with kTooComplex. The protocol
  // pattern is refused the same way when it is given through a dictionary.
  for (const char* text :
       {"((?:(?:(?:(?:(?:.*)*)*)*)*)*z)://x", "((?:(?:(?:(?:(?:.*)*)*)*)*)*z)://x/*"}) {
    SCOPED_TRACE(text);
    auto pattern = UrlPattern::create(text);
    ASSERT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error().kind, tarp::UrlPatternErrorKind::kTooComplex);
  }
  tarp::UrlPatternInit init;
  init.protocol = "((?:(?:(?:(?:(?:.*)*)*)*)*)*z)";
  auto pattern = UrlPattern::create(init);
  ASSERT_FALSE(pattern.ok());
  EXPECT_EQ(pattern.error().kind, tarp::UrlPatternErrorKind::kTooComplex);
}

}  // namespace
