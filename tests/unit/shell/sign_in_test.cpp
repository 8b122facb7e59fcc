// The sign-in hand-off: which deep links carry a ticket, and which window a sign-in or a second
// start brings forward, on the fake desktop backend.
#include "sign_in.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app.hpp"

namespace tolvaren {
namespace {

using tarp::testing::FakeApp;

constexpr const char* kService = "https://tolvaren.vn";
// A valid link yields this prefix plus the decoded ticket, so "%41b%5fc" gives kHandoff + "Ab_c".
constexpr const char* kHandoff = "https://tolvaren.vn/dang-nhap-app/nhan?ve=";

// A text that fails to parse counts as a test failure and is left out, so the result can be
// shorter than the input. The texts after it are still parsed.
std::vector<tarp::Url> parse_all(const std::vector<std::string>& texts) {
  std::vector<tarp::Url> links;
  for (const auto& t : texts) {
    auto parsed = tarp::parse_url(t);
    EXPECT_TRUE(parsed) << t;
    if (parsed) links.push_back(std::move(parsed).value());
  }
  return links;
}

// The hand-off address text for `links`, or "" when there is none.
std::string handoff_of(const std::vector<std::string>& links) {
  const auto parsed = parse_all(links);
  auto found = find_login_handoff_url_for(kService, parsed);
  return found ? found->href() : "";
}

// Within one link only the first "ve" pair counts: if its value is empty or has a refused
// character, a later valid "ve" is not used. Values are percent-decoded before the check. An
// escaped permitted letter passes, while "+" (a space) and escaped spaces, ampersands or non-ASCII
// bytes fail. Names are decoded too, so "v%65" is "ve". The scheme matches in any case, the host
// only in lower case, and a value may be at most 128 bytes.
TEST(FindLoginHandoffUrl, OneLink) {
  const std::string t128(128, 'a');
  const std::string t129(129, 'a');
  struct Case {
    const char* name;
    std::string link;
    std::string ticket;  // "" when the link is refused
  } cases[] = {
      {"letters, digits, - and _", "tolvaren://dang-nhap?ve=abc-DEF_123", "abc-DEF_123"},
      {"128 bytes", "tolvaren://dang-nhap?ve=" + t128, t128},
      {"129 bytes", "tolvaren://dang-nhap?ve=" + t129, ""},
      {"empty ticket", "tolvaren://dang-nhap?ve=", ""},
      {"ve without =", "tolvaren://dang-nhap?ve", ""},
      {"percent-escaped permitted letter", "tolvaren://dang-nhap?ve=%41b%5fc", "Ab_c"},
      {"plus becomes a space", "tolvaren://dang-nhap?ve=a+b", ""},
      {"escaped space", "tolvaren://dang-nhap?ve=a%20b", ""},
      {"non-ASCII letter", "tolvaren://dang-nhap?ve=v%C3%A9", ""},
      {"non-ASCII letter as written", "tolvaren://dang-nhap?ve=vé", ""},
      {"escaped ampersand", "tolvaren://dang-nhap?ve=a%26b", ""},
      {"first ve invalid, second valid", "tolvaren://dang-nhap?ve=a!&ve=good", ""},
      {"first ve empty, second valid", "tolvaren://dang-nhap?ve=&ve=good", ""},
      {"other pairs first", "tolvaren://dang-nhap?x=1&&vee=2&ve=good&ve=later", "good"},
      {"escaped name", "tolvaren://dang-nhap?v%65=good", "good"},
      {"path, port, user and fragment play no part", "tolvaren://u:p@dang-nhap:9/x/y?ve=ok#f",
       "ok"},
      {"host in capitals", "tolvaren://DANG-NHAP?ve=good", ""},
      {"other host", "tolvaren://dang-xuat?ve=good", ""},
      {"scheme in capitals", "TOLVAREN://dang-nhap?ve=good", "good"},
      {"no // after the scheme", "tolvaren:dang-nhap?ve=good", ""},
      {"other scheme", "https://dang-nhap/?ve=good", ""},
      {"no query", "tolvaren://dang-nhap", ""},
      {"ticket in the fragment", "tolvaren://dang-nhap#ve=good", ""},
  };
  for (const auto& c : cases) {
    // An empty expected ticket means no hand-off at all, not a hand-off with an empty ticket.
    EXPECT_EQ(handoff_of({c.link}), c.ticket.empty() ? "" : kHandoff + c.ticket) << c.name;
  }
}

// Across links the search goes on past a refused link, unlike within one link, and stops at the
// first valid ticket.
TEST(FindLoginHandoffUrl, ListsAreReadInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> links;
    std::string ticket;
  } cases[] = {
      {"first invalid, second valid",
       {"tolvaren://dang-nhap?ve=", "tolvaren://dang-nhap?ve=second"},
       "second"},
      {"two valid: the first wins",
       {"tolvaren://dang-nhap?ve=one", "tolvaren://dang-nhap?ve=two"},
       "one"},
      {"other kinds first",
       {"https://tolvaren.vn/", "tolvaren://x", "tolvaren://dang-nhap?ve=z"},
       "z"},
      {"none valid", {"tolvaren://x", "tolvaren://DANG-NHAP?ve=z"}, ""},
      {"empty list", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handoff_of(c.links), c.ticket.empty() ? "" : kHandoff + c.ticket) << c.name;
  }
}

TEST(FindLoginHandoffUrl, HandoffAddressIsParsedAndABrokenServiceAddressYieldsNone) {
  const auto links = parse_all({"tolvaren://dang-nhap?ve=abc"});
  // A service address with a port still gives the fixed path /dang-nhap-app/nhan and the query
  // "ve=abc". An unparsable service address gives no result at all.
  auto found = find_login_handoff_url_for("http://127.0.0.1:18707", links);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pathname(), "/dang-nhap-app/nhan");
  EXPECT_EQ(found->query, "ve=abc");
  EXPECT_FALSE(find_login_handoff_url_for("not an address", links));
  // The program's own service address.
  EXPECT_EQ(find_login_handoff_url(links)->href(), std::string(kHandoff) + "abc");
}

// An application on the fake backend with windows of the given labels (ids 1, 2, ... in this
// order) and the window of id `focused` (0: none) holding the focus.
struct Desk {
  FakeApp app;
  // Window handles in creation order; operations maps recorded calls back to labels through them.
  std::vector<tarp::WebWindow> windows;

  // The focus is set after the windows exist and the call log is cleared last, so the log holds
  // only what the code under test does.
  Desk(const std::vector<std::string>& labels, tarp::WindowId focused) {
    for (const auto& label : labels) {
      auto built = tarp::build_window(
          tarp::new_window_builder(*app, label, tarp::BuiltinPage{"index.html"}));
      EXPECT_TRUE(built);
      if (built) windows.push_back(built.value());
    }
    app.fake->focused = focused;
    app.fake->calls.clear();
  }

  // The window operations done, as "<label> <operation>", focus queries left out.
  std::vector<std::string> operations() const {
    std::vector<std::string> done;
    for (const auto& call : app.fake->calls) {
      // Focus queries are skipped, so the expected lists stay the same however often the code asks
      // which window has the focus.
      if (call.what == "is_focused") continue;
      // A call whose id matches no window in the list, such as a call on a window the code under
      // test created, shows as "?".
      std::string label = "?";
      for (const auto& w : windows) {
        if (w.id() == call.id) label = w.label();
      }
      done.push_back(label + " " + call.what);
    }
    return done;
  }
};

// A deep link picks the window labelled main, even when another window has the focus. Failing that
// it picks the focused window, and failing that it opens a new window on the hand-off address. The
// chosen window is navigated first, then unminimized, shown and focused.
TEST(OnDeepLinkUrls, BringsMainElseTheFocusedWindowElseOpensANewOne) {
  const std::string load = std::string("navigate ") + kHandoff + "t1";
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    tarp::WindowId focused;
    std::vector<std::string> operations;
    bool new_window;
  } cases[] = {
      {"main, another focused",
       {"tolvaren-1", "main"},
       1,
       {"main " + load, "main unminimize", "main show", "main focus"},
       false},
      {"main, none focused",
       {"main"},
       0,
       {"main " + load, "main unminimize", "main show", "main focus"},
       false},
      {"no main, one focused",
       {"tolvaren-1", "tolvaren-2"},
       2,
       {"tolvaren-2 " + load, "tolvaren-2 unminimize", "tolvaren-2 show", "tolvaren-2 focus"},
       false},
      {"no main, none focused", {"tolvaren-1"}, 0, {}, true},
      {"no window at all", {}, 0, {}, true},
  };
  for (const auto& c : cases) {
    Desk desk(c.labels, c.focused);
    // Desk's own windows are already in created, so the check is on the increase.
    const auto created_before = desk.app.fake->created.size();
    // The first link has no ve pair, so the ticket t1 comes from the second.
    on_deep_link_urls(*desk.app, parse_all({"tolvaren://x", "tolvaren://dang-nhap?ve=t1"}));
    EXPECT_EQ(desk.operations(), c.operations) << c.name;
    ASSERT_EQ(desk.app.fake->created.size(), created_before + (c.new_window ? 1 : 0)) << c.name;
    if (c.new_window) {
      EXPECT_EQ(desk.app.fake->created.back().start_url, std::string(kHandoff) + "t1") << c.name;
    }
  }
}

// Neither a refused ticket alongside another kind of link nor an empty list touches a window. The
// single created entry is Desk's main window.
TEST(OnDeepLinkUrls, LinksWithoutAValidTicketDoNothing) {
  Desk desk({"main"}, 1);
  on_deep_link_urls(*desk.app, parse_all({"tolvaren://dang-nhap?ve=", "https://tolvaren.vn/"}));
  on_deep_link_urls(*desk.app, {});
  EXPECT_TRUE(desk.app.fake->calls.empty());
  EXPECT_EQ(desk.app.fake->created.size(), 1u);
}

// A second start prefers the focused window over main, the reverse of the deep-link order. It only
// unminimizes and focuses: there is no show and no navigation, even though an argument carries a
// ticket, and no new window is opened.
TEST(OnSecondInstance, RestoresAndFocusesTheFocusedWindowElseMain) {
  struct Case {
    const char* name;
    std::vector<std::string> labels;
    tarp::WindowId focused;
    std::vector<std::string> operations;
  } cases[] = {
      {"another focused before main",
       {"main", "tolvaren-1"},
       2,
       {"tolvaren-1 unminimize", "tolvaren-1 focus"}},
      {"none focused: main", {"tolvaren-1", "main"}, 0, {"main unminimize", "main focus"}},
      {"none focused and no main", {"tolvaren-1"}, 0, {}},
      {"no window", {}, 0, {}},
  };
  for (const auto& c : cases) {
    Desk desk(c.labels, c.focused);
    on_second_instance(*desk.app, {"/bin/t", "tolvaren://dang-nhap?ve=x"}, "/home/an");
    EXPECT_EQ(desk.operations(), c.operations) << c.name;
    EXPECT_EQ(desk.app.fake->created.size(), c.labels.size()) << c.name;
  }
}

// Accepted are ASCII letters, digits, - and _. Every other printable ASCII character is refused,
// as are space, tab, an embedded NUL and the UTF-8 bytes of an accented letter.
TEST(IsSignInTicket, CharactersAndLength) {
  EXPECT_TRUE(is_sign_in_ticket("a"));
  EXPECT_TRUE(is_sign_in_ticket("AZaz09-_"));
  for (char c : std::string("!\"#$%&'()*+,./:;<=>?@[\\]^`{|}~ \t")) {
    EXPECT_FALSE(is_sign_in_ticket(std::string("a") + c)) << c;
  }
  // The length 3 keeps the NUL inside the string; built from a plain literal, the text would end
  // at "a".
  EXPECT_FALSE(is_sign_in_ticket(std::string("a\0b", 3)));
  EXPECT_FALSE(is_sign_in_ticket("\xC3\xA9"));
}

}  // namespace
}  // namespace tolvaren
